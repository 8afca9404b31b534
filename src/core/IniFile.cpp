/*
 * Holds an INI text as an ordered list of sections, each an ordered list of key/value entries, and
 * writes the whole list back as text. Every read and write finds its section and key by a linear,
 * case-insensitive scan. The constructor keeps the file name that UpdateFile later passes to
 * WritePrivateFile. New sections are created only through GetSection, so each name appears once,
 * spelled as first seen.
 */
#include "IniFile.h"

#include <QFile>

#include "PrivateFiles.h"

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {
    QFile f(fileName);
    // Decoded as UTF-8; a file that cannot be opened leaves no sections.
    if (f.open(QIODevice::ReadOnly)) LoadFromText(QString::fromUtf8(f.readAll()));
}

void TIniFile::LoadFromText(const QString& text) {
    FSections.clear();
    TSection* current = nullptr;
    QString body = text;
    // A leading byte order mark is dropped so it does not become part of the first name.
    if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
    for (QString line : body.split('\n')) {
        // Splitting on '\n' and chopping '\r' reads both LF and CRLF files.
        if (line.endsWith('\r')) line.chop(1);
        QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) continue;
        if (trimmed.startsWith('[')) {
            qsizetype close = trimmed.indexOf(']');
            if (close < 0) {
                current = nullptr;  // broken header: its keys belong nowhere
                continue;
            }
            // Text after ']' is ignored. A repeated header merges into the earlier section through
            // GetSection.
            current = &GetSection(trimmed.mid(1, close - 1).trimmed());
            continue;
        }
        // The '=' is searched in the untrimmed line and the value is kept untrimmed, so spaces
        // after '=' stay part of the value. A line that starts with '=' has no key.
        qsizetype eq = line.indexOf('=');
        if (eq <= 0 || !current) continue;
        QString key = line.left(eq).trimmed();
        if (key.isEmpty()) continue;
        QString value = line.mid(eq + 1);
        bool found = false;
        // A repeated key keeps its first position and spelling and takes the last value.
        for (auto& e : current->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
                e.Value = value;
                found = true;
                break;
            }
        if (!found) current->Entries.push_back({key, value});
    }
}

QString TIniFile::ToText() const {
    QString out;
    for (const auto& s : FSections) {
        out += '[' + s.Name + "]\n";
        for (const auto& e : s.Entries) out += e.Key + '=' + e.Value + '\n';
        // Every section, even an empty one, is written with a blank line after it.
        out += '\n';
    }
    return out;
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const {
    for (const auto& s : FSections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

TIniFile::TSection& TIniFile::GetSection(const QString& name) {
    for (auto& s : FSections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return s;
    // New sections go to the end, so the text keeps file order. A reference from GetSection stays
    // valid only until the next section is added.
    FSections.push_back({name, {}});
    return FSections.back();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    if (const TSection* s = FindSection(section))
        for (const auto& e : s->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0) return e.Value;
    return def;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    if (const TSection* s = FindSection(section))
        for (const auto& e : s->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    QString v = ReadString(section, key).trimmed();
    bool ok = false;
    // "$10" and "0x10" both read as 16, other text as decimal. Text that does not parse, or a
    // missing key, gives def.
    int r = v.startsWith('$')                         ? v.mid(1).toInt(&ok, 16)
            : v.startsWith("0x", Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16)
                                                      : v.toInt(&ok);
    return ok ? r : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // Any non-zero integer is true; words such as "true" do not parse and give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList TIniFile::ReadSectionKeys(const QString& section) const {
    QStringList keys;
    if (const TSection* s = FindSection(section))
        for (const auto& e : s->Entries) keys << e.Key;
    return keys;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A line break would split the value into a second, malformed line.
    QString clean = value;
    clean.replace('\r', ' ').replace('\n', ' ');
    TSection& s = GetSection(section);
    for (auto& e : s.Entries)
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
            e.Value = clean;
            return;
        }
    s.Entries.push_back({key, clean});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const QString& section) {
    // Names are unique because sections are added only by GetSection, so erasing the first match
    // removes the section.
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if (it->Name.compare(section, Qt::CaseInsensitive) == 0) {
            FSections.erase(it);
            return;
        }
}

bool TIniFile::SaveToFile(const QString& fileName) const {
    return WritePrivateFile(fileName, ToText().toUtf8());
}

bool TIniFile::UpdateFile() const {
    return SaveToFile(FFileName);
}
