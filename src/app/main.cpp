// Program start of Orva-Outlook Sync: settings, language texts, then the
// command the user asked for; the settings are written back at the end.
#include "LngConst.h"
#include "Params.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace {
void PrintUsage() {
    std::printf(
        "%s %s - keeps a PIM database and Outlook data in step\n"
        "\n"
        "Usage: orva-outlook-sync [OPTION]\n"
        "\n"
        "Options:\n"
        "  --help      show this text and exit\n"
        "  --version   print the program version and exit\n"
        "\n"
        "Settings are kept in %s\n",
        qPrintable(kAppName), qPrintable(kProgramVersion), qPrintable(SettingsFileName()));
}
}  // namespace

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", qPrintable(kProgramVersion));
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(stderr, "orva-outlook-sync: unknown option '%s' (try --help)\n", argv[i]);
        return 2;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    LoadParams();
    if (!LoadLanguages()) {
        std::fprintf(stderr, "Error: %s\n", kNoLanguageMessage);
        return 1;
    }
    PrintUsage();
    std::printf("\nLanguage: %s\n", qPrintable(Languages()[size_t(CurrentLanguage())].Name));
    if (!SaveParams()) {
        std::fprintf(stderr, "orva-outlook-sync: cannot write %s\n", qPrintable(SettingsFileName()));
        return 1;
    }
    return 0;
}
