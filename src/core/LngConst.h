// Language texts: every text the user reads is looked up by number in the
// chosen language file ("*.lng", UTF-8 INI with the sections "Info" and
// "Texts"). Code asks for texts by number; windows name their texts by the
// negative numbers in their controls' tags.
#pragma once

#include <QString>
#include <vector>

struct TLanguage {
    QString Name;
    int ID = 0;  // Windows language identifier (0x0407 German, 9 English)
    QString FileName;
    QString TranslatorName;
    QString TranslatorURL;
};

// The language table, in discovery order.
const std::vector<TLanguage>& Languages();
// Index of the current language in the table, -1 until one is loaded.
int CurrentLanguage();
// Path of the current language file, empty until one is loaded.
QString CurrentLanguageFile();

// Adds a language file to the table: the index of the same path already in
// the table, the new index, or -1 when the file is not a language file.
int AddLanguageFile(const QString& fileName);

// Fills the table and loads the language of the settings, of the user's
// locale, English or the first found, in that order. Returns false when no
// language could be loaded (the caller shows the fixed message and ends).
bool LoadLanguages();
// Folders searched by LoadLanguages; tests point them elsewhere. An empty
// program folder means the folder of the running program.
void SetLanguageFolders(const QString& programFolder, const QString& dataFolder);

// Loads the language at a table index; ignored when outside the table or
// already current.
void SetLanguage(int index);

// The text of a number with every "|" turned into a line break; empty when
// the number is missing or no language is loaded.
QString GetText(int number);
// The part with index `index` (from 0) of the raw text split at "|"; empty when there are
// fewer parts.
QString GetTextPart(int number, int index);

// The Windows language identifier of a POSIX locale name ("de_DE.UTF-8"
// gives 0x0407, "de" gives 0x07); 0 when unknown.
int LocaleToLanguageID(const QString& locale);
// The user's locale from LC_ALL, LC_MESSAGES or LANG.
QString UserLocaleName();

// The message shown when no language file can be loaded.
inline const char kNoLanguageMessage[] = "Language file not found or corrupted";

// Fills the "%s", "%d", "%u", "%x" and "%.Nx" markers of a language text in
// order with the given values ("%%" is a percent sign). Missing values leave
// the marker empty; numbers for "%x" are given already formatted by the
// caller.
QString FormatText(const QString& format, const QStringList& values);
