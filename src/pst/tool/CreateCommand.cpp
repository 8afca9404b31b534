// orva-pst create FILE [NAME]: a new personal folders file with the
// standard folders of a mail store.
#include "pst/tool/CreateCommand.h"

#include <iostream>

#include "mapi/MapiTags.h"
#include "pst/PstError.h"
#include "pst/PstStore.h"

namespace pst {

int CreateCommand(int argc, char** argv) {
    if (argc < 1 || argc > 2) {
        std::cerr << "usage: orva-pst create FILE [DISPLAY-NAME]\n";
        return 2;
    }
    try {
        // Without a name the store is called as the provider calls new stores.
        TPstStore::Create(argv[0], argc == 2 ? Utf16FromUtf8(argv[1])
                                             : std::u16string(PST_DEFAULT_DISPLAY_NAME_W));
    } catch (const EPstError& e) {
        std::cerr << "orva-pst: " << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
    std::cout << "created " << argv[0] << '\n';
    return 0;
}

}  // namespace pst
