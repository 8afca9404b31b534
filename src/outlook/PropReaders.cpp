/*
 * Turns SPropValue results of MAPI property reads into Qt byte arrays, strings, string lists,
 * dates and booleans. Each reader returns an empty, zero or false result when the value's type is
 * not one it handles, and that includes PT_ERROR for a missing property. PropToText is the
 * exception: on PT_ERROR it reads the property again as a stream through ReadPropStream.
 */
#include "PropReaders.h"

#include "EntryIDs.h"
#include "MAPITime.h"
#include "mapi/MapiPtr.h"

// PT_UNICODE text is converted to the local 8-bit code page, so characters outside it do not
// survive. A null string pointer or any other type gives an empty array.
QByteArray PropToAnsi(const SPropValue& value) {
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_STRING8:
            return value.Value.lpszA ? QByteArray(value.Value.lpszA) : QByteArray();
        case PT_UNICODE:
            return value.Value.lpszW ? QString::fromUtf16(value.Value.lpszW).toLocal8Bit()
                                     : QByteArray();
        default:
            return {};
    }
}

// Removes only one trailing CRLF. "Line\r\n" becomes "Line", but "A\r\n\r\n" becomes "A\r\n".
QString PropToString(const SPropValue& value) {
    QString text;
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_STRING8:
            if (value.Value.lpszA) text = QString::fromLocal8Bit(value.Value.lpszA);
            break;
        case PT_UNICODE:
            if (value.Value.lpszW) text = QString::fromUtf16(value.Value.lpszW);
            break;
        default:
            return {};
    }
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    return text;
}

// Appends to stream without clearing it. If the property cannot be opened, stream is left
// unchanged and no error is reported. Reading stops on a failed read, an empty read, or once
// stream is larger than maxBytes; a negative maxBytes means no limit. The limit is checked after
// each append, so stream can overshoot it by up to one 64 KiB chunk. Bytes returned by a read that
// also failed are still kept.
void ReadPropStream(IMAPIProp* object, ULONG tag, QByteArray& stream, qsizetype maxBytes) {
    if (!object) return;
    TMapiPtr<IStream> source;
    if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, source.PutAs<IUnknown>())) || !source)
        return;
    char buffer[65536];
    while (true) {
        ULONG read = 0;
        HRESULT hr = source->Read(buffer, sizeof buffer, &read);
        if (read > 0) stream.append(buffer, read);
        if (FAILED(hr) || read == 0) break;
        if (maxBytes >= 0 && stream.size() > maxBytes) break;
    }
}

QString PropToText(const SPropValue& value, IMAPIProp* object, ULONG tag) {
    if (PROP_TYPE(value.ulPropTag) != PT_ERROR) return PropToString(value);
    QByteArray bytes;
    ReadPropStream(object, tag, bytes);
    // The value's own tag says only PT_ERROR, so the caller must pass the real property tag. The
    // stream's bytes are taken as UTF-16 code units, two bytes each, so an odd final byte is
    // dropped. This suits a PT_UNICODE tag.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

// Appends to list. Binary values become hex strings through EntryIDToHex, and any single-valued or
// other type leaves list unchanged.
void PropToStrings(const SPropValue& value, QStringList& list) {
    const _PV& pv = value.Value;
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_MV_STRING8:
            for (ULONG i = 0; i < pv.MVszA.cValues; ++i)
                list.append(QString::fromLocal8Bit(pv.MVszA.lppszA[i]));
            break;
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < pv.MVszW.cValues; ++i)
                list.append(QString::fromUtf16(pv.MVszW.lppszW[i]));
            break;
        case PT_MV_BINARY:
            for (ULONG i = 0; i < pv.MVbin.cValues; ++i)
                list.append(EntryIDToHex(pv.MVbin.lpbin[i]));
            break;
        default:
            break;
    }
}

// Non-SYSTIME values, PT_ERROR included, give 0. Otherwise the FILETIME is converted by
// FileTimeToLocal.
TDateTime PropToDateTime(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_SYSTIME) return 0;
    return FileTimeToLocal(value.Value.ft);
}

// A missing property, which comes back as PT_ERROR, reads as false just like a stored false.
bool PropToBoolean(const SPropValue& value) {
    return PROP_TYPE(value.ulPropTag) == PT_BOOLEAN && value.Value.b != 0;
}
