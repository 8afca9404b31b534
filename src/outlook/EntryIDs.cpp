/*
 * Converts between binary entry identifiers and their hexadecimal text, decodes hexadecimal
 * strings as UTF-16LE or code-page text, and takes a file path out of a store identifier;
 * StoreIDToPath builds on HexToWide, which picks its decoding through IsWideHex.
 */
#include "EntryIDs.h"

#include <cstring>

#include "Hex.h"
#include "MAPIError.h"
#include "MAPILoader.h"

QString EntryIDToHex(ULONG size, const void* bytes) {
    // A zero size or a null pointer gives the empty string without reading any bytes.
    if (size == 0 || !bytes) return {};
    return BytesToHex(QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size)));
}

QString EntryIDToHex(const SBinary& entryID) {
    return EntryIDToHex(entryID.cb, entryID.lpb);
}

QByteArray HexToEntryID(const QString& text) {
    return HexToBytes(text);
}

namespace {

bool IsWideHex(const QString& text) {
    return text.mid(2, 2) == QLatin1String("00");
}

QString DecodeWide(const QString& text) {
    QByteArray bytes = HexToBytes(text);
    QString result;
    result.reserve(bytes.size() / 2);
    // Low byte first: the bytes 0x34 0x12 give the character 0x1234; an odd last byte is dropped.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        result.append(QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  (static_cast<uint8_t>(bytes[i + 1]) << 8))));
    return result;
}

}  // namespace

QString HexToWide(const QString& text) {
    if (IsWideHex(text)) return DecodeWide(text);
    return QString::fromLocal8Bit(HexToBytes(text));
}

QByteArray HexToAnsi(const QString& text) {
    if (IsWideHex(text)) return DecodeWide(text).toLocal8Bit();
    return HexToBytes(text);
}

QString StoreIDToPath(const QString& text) {
    // Positions count digits from 1, as the identifier's bytes are pairs of
    // digits: p is the first digit of the candidate path.
    const qsizetype length = text.size();
    // For an even length p stays odd, so each candidate starts on a byte boundary; the first
    // candidate is the last two bytes.
    qsizetype p = length - 3;
    while (true) {
        if (p - 4 < 1) return {};
        if (text.mid(p - 5, 4) == QLatin1String("0000")) break;
        p -= 2;
    }
    QString path = HexToWide(text.mid(p - 1, 1000));
    while (!path.isEmpty() && path.back() == QChar(0)) path.chop(1);
    return path;
}

LPWSTR AllocMAPIWideString(const QString& text) {
    void* block = nullptr;
    // On failure CheckMAPIError raises before anything is copied.
    CheckMAPIError(
        pMAPIAllocateBuffer(static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), &block));
    std::memcpy(block, text.utf16(), text.size() * sizeof(WCHAR));
    static_cast<WCHAR*>(block)[text.size()] = 0;
    return static_cast<LPWSTR>(block);
}
