// Entry identifiers as text, and the other hexadecimal helpers.
//
// The entry ID string of a binary entry identifier is its bytes as
// upper-case hexadecimal, two digits per byte, in byte order ("0AFF" for
// the bytes 0x0A 0xFF). Folders and items are kept and compared in this form.
#pragma once

#include <QByteArray>
#include <QString>

#include "mapi/MapiDefs.h"

QString EntryIDToHex(const SBinary& entryID);
QString EntryIDToHex(ULONG size, const void* bytes);
// The bytes of an entry ID string (length/2 bytes).
QByteArray HexToEntryID(const QString& text);

// Hexadecimal text of a string: read as UTF-16LE (four digits a character,
// low byte first) when its digits 3 and 4 are "00", else as 8-bit
// characters of the system code page.
QString HexToWide(const QString& text);
// The same decision; the result in the system code page.
QByteArray HexToAnsi(const QString& text);

// The file path a personal folders store keeps at the end of its entry
// identifier: searching back from the end for two zero bytes, the rest
// decoded with HexToWide, without trailing zero characters. Empty when
// there are no two zero bytes.
QString StoreIDToPath(const QString& text);

// A copy of the text with its terminating zero in a new MAPIAllocateBuffer
// block; the caller frees it.
LPWSTR AllocMAPIWideString(const QString& text);
