// Reading returned property values as the program's strings, dates and
// lists. A value of an unexpected type reads as the empty value of the
// reader (empty text, 0, false, no lines), never as an error.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "DateTime.h"
#include "mapi/MapiInterfaces.h"

inline ULONG PropType(ULONG tag) {
    return PROP_TYPE(tag);
}
inline ULONG PropID(ULONG tag) {
    return PROP_ID(tag);
}

// PT_STRING8 as it is, PT_UNICODE in the system code page.
QByteArray PropToAnsi(const SPropValue& value);
// PT_STRING8 or PT_UNICODE without one trailing CR LF.
QString PropToString(const SPropValue& value);
// Long texts such as the body: a PT_ERROR value (too large to come back
// inline) is read whole through a stream of `tag` on `object`, keeping any
// trailing CR LF; otherwise PropToString.
QString PropToText(const SPropValue& value, IMAPIProp* object, ULONG tag);
// Copies the whole stream of `tag` into `stream`; nothing when the property
// does not open. With `maxBytes` (>= 0) it stops once `stream` holds more
// than that, so that a caller can refuse a huge value unread.
void ReadPropStream(IMAPIProp* object, ULONG tag, QByteArray& stream, qsizetype maxBytes = -1);
// Appends the elements of PT_MV_STRING8, PT_MV_UNICODE or PT_MV_BINARY
// (as upper-case hexadecimal).
void PropToStrings(const SPropValue& value, QStringList& list);
// PT_SYSTIME as local time (FileTimeToLocal).
TDateTime PropToDateTime(const SPropValue& value);
bool PropToBoolean(const SPropValue& value);
