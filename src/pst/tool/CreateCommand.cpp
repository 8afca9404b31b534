// orva-pst create FILE [NAME]: a new personal folders file with the
// standard folders of a mail store.
#include "pst/tool/CreateCommand.h"

#include <iostream>

#include "pst/PstError.h"
#include "pst/PstWriter.h"

namespace pst {

int CreateCommand(int argc, char** argv) {
  if (argc < 1 || argc > 2) {
    std::cerr << "usage: orva-pst create FILE [DISPLAY-NAME]\n";
    return 2;
  }
  try {
    const std::string name = argc == 2 ? argv[1] : "Personal Folders";
    TPstStore::Create(argv[0], Utf16FromUtf8(name));
  } catch (const EPstError& e) {
    std::cerr << "orva-pst: " << argv[0] << ": " << e.what() << '\n';
    return 1;
  }
  std::cout << "created " << argv[0] << '\n';
  return 0;
}

}  // namespace pst
