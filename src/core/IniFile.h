// A UTF-8 INI file held in memory and written as a whole. Section and key
// names compare without regard to case, as Windows INI files do. Sections
// and keys the program does not know are kept, so writing the file back
// loses nothing the user saved; lines that are neither a section, a key nor
// a comment are skipped.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;
    // Reads the file; a missing or unreadable file reads as empty.
    explicit TIniFile(const QString& fileName);

    void LoadFromText(const QString& text);
    QString ToText() const;

    const QString& FileName() const { return FFileName; }

    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSectionKeys(const QString& section) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);

    // Writes owner-only (0600: the settings file holds enciphered secrets)
    // to a temporary file beside the target and renames it over the target,
    // so a failed write leaves the old file. Returns false on failure.
    bool UpdateFile() const;
    bool SaveToFile(const QString& fileName) const;

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    struct TSection {
        QString Name;
        std::vector<TEntry> Entries;
    };

    const TSection* FindSection(const QString& name) const;
    TSection& GetSection(const QString& name);

    QString FFileName;
    std::vector<TSection> FSections;
};
