/*
 * Keeps a process-wide table of language files and the numbered texts of the chosen one, and hands
 * those texts out by number. LoadLanguages fills the table from the first folder that yields
 * files, adds the file named in the settings, and picks a language from the settings, then the
 * user's locale, then identifier 9, then the first entry. SetLanguage reads the chosen file's
 * "Texts" section into a vector sorted by number. GetText and GetTextPart binary-search that
 * vector. FormatText fills printf-like markers in such texts with strings the caller has already
 * formatted.
 */
#include "LngConst.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "Hex.h"
#include "IniFile.h"
#include "Params.h"

namespace {
// Entries are only appended by AddLanguageFile or cleared all at once by LoadLanguages, so an
// index stays valid until the next LoadLanguages.
std::vector<TLanguage> gLanguages;
// -1 means no language is loaded; SetLanguage compares against it to skip reloading the same
// index.
int gCurrent = -1;
QString gCurrentFile;
// Keys of "Texts" sorted by number, and their raw values.
std::vector<std::pair<int, QString>> gTexts;
// Empty means the running program's folder; it is set only through SetLanguageFolders.
QString gProgramFolder;
// Starts as the ORVA_DATA_DIR build definition when there is one, else empty, and LoadLanguages
// skips the data folder while it is empty.
QString gDataFolder =
#ifdef ORVA_DATA_DIR
    QStringLiteral(ORVA_DATA_DIR);
#else
    QString();
#endif

// Before an application object exists, uses the folder of the executable that /proc/self/exe leads
// to; section('/', 0, -2) drops the last path part, so "/usr/bin/orva" gives "/usr/bin".
QString ProgramFolder() {
    if (!gProgramFolder.isEmpty()) return gProgramFolder;
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo("/proc/self/exe").canonicalFilePath().section('/', 0, -2);
}

// Counts files newly added and files already in the table, since AddLanguageFile returns an index
// in both cases. A missing folder lists nothing and gives 0, which LoadLanguages takes as the cue
// to try the next folder. Name order here sets the table's order.
int ScanFolder(const QString& folder) {
    int added = 0;
    QDir dir(folder);
    const QStringList files =
        dir.entryList(QStringList() << "*.lng", QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& f : files)
        if (AddLanguageFile(dir.filePath(f)) >= 0) ++added;
    return added;
}

// Returns the first entry with that identifier, so when two files share an ID the one scanned
// earlier wins.
int FindByID(int id) {
    for (size_t i = 0; i < gLanguages.size(); ++i)
        if (gLanguages[i].ID == id) return int(i);
    return -1;
}

// Windows primary language identifiers of ISO 639-1 codes.
const std::map<QString, int>& PrimaryLanguages() {
    static const std::map<QString, int> m = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
        {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
        {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
        {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
        {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36},
        {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41}, {"gl", 0x56},
    };
    return m;
}

// Full identifiers (sub-language in the high bits) of language_COUNTRY pairs
// whose sub-language is not 1.
const std::map<QString, int>& FullLanguages() {
    // LocaleToLanguageID gives every known country not listed here 0x0400 plus the primary
    // identifier.
    static const std::map<QString, int> m = {
        {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
        {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
        {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"fr_BE", 0x080C},
        {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"es_MX", 0x080A},
        {"es_ES", 0x0C0A}, {"es_AR", 0x2C0A}, {"it_CH", 0x0810}, {"nl_BE", 0x0813},
        {"pt_PT", 0x0816}, {"pt_BR", 0x0416}, {"sv_FI", 0x081D}, {"zh_CN", 0x0804},
        {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"nn_NO", 0x0814}, {"sr_RS", 0x241A},
        {"hr_HR", 0x041A},
    };
    return m;
}
}  // namespace

const std::vector<TLanguage>& Languages() {
    return gLanguages;
}
int CurrentLanguage() {
    return gCurrent;
}
QString CurrentLanguageFile() {
    return gCurrentFile;
}

// Takes effect at the next LoadLanguages; paths already in the table are not changed.
void SetLanguageFolders(const QString& programFolder, const QString& dataFolder) {
    gProgramFolder = programFolder;
    gDataFolder = dataFolder;
}

// Paths are compared case-insensitively as text. A file without a non-empty Info/LanguageName is
// rejected, and LanguageID is read as hexadecimal.
int AddLanguageFile(const QString& fileName) {
    for (size_t i = 0; i < gLanguages.size(); ++i)
        if (gLanguages[i].FileName.compare(fileName, Qt::CaseInsensitive) == 0) return int(i);
    QFileInfo fi(fileName);
    // A missing or unreadable path gives -1 and leaves the table untouched.
    if (!fi.isFile() || !fi.isReadable()) return -1;
    TIniFile ini(fileName);
    TLanguage lang;
    lang.Name = ini.ReadString("Info", "LanguageName").trimmed();
    if (lang.Name.isEmpty()) return -1;
    lang.ID = int(HexToUInt(ini.ReadString("Info", "LanguageID").trimmed()));
    lang.FileName = fileName;
    lang.TranslatorName = ini.ReadString("Info", "TranslatorName");
    lang.TranslatorURL = ini.ReadString("Info", "TranslatorURL");
    gLanguages.push_back(lang);
    return int(gLanguages.size()) - 1;
}

// The first set, non-empty variable wins, so LC_ALL=C overrides LANG=de_DE.UTF-8.
QString UserLocaleName() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return QString::fromLocal8Bit(v);
    }
    return {};
}

// Examples: "de_CH.UTF-8" gives name "de_CH", which is in FullLanguages, so 0x0807. "de_DE" is not
// listed, so it gives 0x0400|0x07 = 0x0407. "de" alone gives 0x07, and an unknown language gives
// 0.
int LocaleToLanguageID(const QString& locale) {
    // "de_DE.UTF-8@euro" -> language "de", country "DE"
    QString name = locale.section('.', 0, 0).section('@', 0, 0);
    // Case is normalised, so "DE_de" finds the same entries as "de_DE".
    QString lang = name.section('_', 0, 0).toLower();
    QString country = name.section('_', 1, 1).toUpper();
    auto p = PrimaryLanguages().find(lang);
    if (p == PrimaryLanguages().end()) return 0;
    if (country.isEmpty()) return p->second;
    auto f = FullLanguages().find(lang + '_' + country);
    if (f != FullLanguages().end()) return f->second;
    return 0x0400 | p->second;  // sub-language 1: the language's home country
}

// Resets all state first, so a second call rebuilds the table and SetLanguage reloads even the
// previously current index.
bool LoadLanguages() {
    gLanguages.clear();
    gCurrent = -1;
    gCurrentFile.clear();
    gTexts.clear();

    const QString program = ProgramFolder();
    const QString langFolder = program + "/Languages/";
    // The folders are fallbacks, not merged: the data folder is scanned only when the program's
    // Languages folder yields nothing, and the program folder only when both yield nothing.
    if (ScanFolder(langFolder) == 0) {
        // An installed program keeps its language files in the data folder.
        if (gDataFolder.isEmpty() || ScanFolder(gDataFolder + "/Languages/") == 0)
            ScanFolder(program);
    }

    int pick = -1;
    // The setting holds a bare file name, so it is tried in the same three places; AddLanguageFile
    // returns the existing index when a scan already found the file.
    if (!Params.LanguageFile.isEmpty()) {
        pick = AddLanguageFile(langFolder + Params.LanguageFile);
        if (pick < 0 && !gDataFolder.isEmpty())
            pick = AddLanguageFile(gDataFolder + "/Languages/" + Params.LanguageFile);
        if (pick < 0) pick = AddLanguageFile(program + '/' + Params.LanguageFile);
    }
    if (pick < 0) {
        int id = LocaleToLanguageID(UserLocaleName());
        if (id != 0) {
            // Tries the exact identifier first, then the low byte alone. So a de_AT locale
            // (0x0C07) falls back to a file whose ID is 0x07, while a file with ID 0x0407 matches
            // neither.
            pick = FindByID(id & 0xFFFF);
            if (pick < 0) pick = FindByID(id & 0xFF);
        }
    }
    // Identifier 9 (English) is tried before falling back to the first table entry.
    if (pick < 0) pick = FindByID(9);
    if (pick < 0 && !gLanguages.empty()) pick = 0;
    // With an empty table pick stays -1 and SetLanguage ignores it, so LoadLanguages returns
    // false.
    SetLanguage(pick);
    return gCurrent >= 0;
}

// Keys that are not integers after trimming are skipped. stable_sort keeps the section's order
// among equal numbers, so FindText's lower_bound returns the first of them. The vector must be
// sorted before it replaces gTexts, because FindText relies on ascending order.
void SetLanguage(int index) {
    if (index < 0 || index >= int(gLanguages.size()) || index == gCurrent) return;
    TIniFile ini(gLanguages[size_t(index)].FileName);
    std::vector<std::pair<int, QString>> texts;
    for (const QString& key : ini.ReadSectionKeys("Texts")) {
        bool ok = false;
        int n = key.trimmed().toInt(&ok);
        if (ok) texts.emplace_back(n, ini.ReadString("Texts", key));
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    gTexts = std::move(texts);
    gCurrent = index;
    gCurrentFile = gLanguages[size_t(index)].FileName;
}

namespace {
// Binary search over gTexts; null when the number is absent or nothing is loaded. The pointer
// stays valid only until SetLanguage next replaces gTexts.
const QString* FindText(int number) {
    auto it = std::lower_bound(gTexts.begin(), gTexts.end(), number,
                               [](const auto& e, int n) { return e.first < n; });
    if (it == gTexts.end() || it->first != number) return nullptr;
    return &it->second;
}
}  // namespace

QString GetText(int number) {
    const QString* t = FindText(number);
    if (!t) return {};
    QString r = *t;
    // For example, "Line one|Line two" becomes two lines.
    r.replace('|', '\n');
    return r;
}

QString GetTextPart(int number, int index) {
    const QString* t = FindText(number);
    if (!t || index < 0) return {};
    // Splits the raw text: for "Yes|No|Cancel", index 1 gives "No" and index 3 gives empty.
    QStringList parts = t->split('|');
    return index < parts.size() ? parts[index] : QString();
}

// Example: "%s has %5d items, 100%%" with {"A", "3"} gives "A has 3 items, 100%". A "%" at the
// very end is copied unchanged.
QString FormatText(const QString& format, const QStringList& values) {
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[-][width][.precision]type
        qsizetype j = i + 1;
        // Flags, width and precision are skipped, not applied, so "%-10s" and "%.4x" insert the
        // value exactly as given.
        while (j < format.size() && (format[j] == '-' || format[j] == '.' || format[j].isDigit()))
            ++j;
        // The type letter is matched case-insensitively, so "%X" is a marker too. Otherwise only
        // the "%" is copied and scanning resumes at the next character, so "%5z" stays "%5z".
        if (j < format.size() && QString("sdux").contains(format[j].toLower())) {
            if (next < values.size()) out += values[next];
            // Advances even when the values have run out, so every later marker also stays empty.
            ++next;
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}
