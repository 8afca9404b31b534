// TMAPIProps: the property values written to one MAPI object in one save.
// Values are queued by SetProp and sent together by Save. An empty value
// (empty string, list, byte block or integer array, a zero number or date)
// queues a deletion of the property instead of an empty value.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "DateTime.h"
#include "mapi/MapiInterfaces.h"

class TMAPIProps {
public:
    // Holds a reference to `prop` for the helper's lifetime.
    explicit TMAPIProps(IMAPIProp* prop);
    // Frees all MAPI memory of the queued values and releases the object.
    ~TMAPIProps();
    TMAPIProps(const TMAPIProps&) = delete;
    TMAPIProps& operator=(const TMAPIProps&) = delete;

    // Appends a value with this tag and returns it for filling. The
    // reference stays valid until the helper is destroyed.
    SPropValue& NewPropValue(ULONG tag);

    // 8-bit string (system code page). PT_STRING8 keeps the bytes,
    // PT_UNICODE gets them as UTF-16.
    void SetProp(ULONG tag, const QByteArray& value);
    // Queued when different from `defaultValue` (exact comparison), else a
    // deletion. PT_STRING8 gets the system code page, PT_UNICODE UTF-16.
    void SetProp(ULONG tag, const QString& value, const QString& defaultValue = QString());
    // PT_MV_STRING8, PT_MV_UNICODE, or PT_MV_BINARY (each line hexadecimal
    // text, two digits a byte).
    void SetProp(ULONG tag, const QStringList& value);
    // Only for PT_BOOLEAN tags; ignored otherwise.
    void SetProp(ULONG tag, bool value);
    // PT_I2: the low 16 bits; PT_LONG: 32 bits; other types ignored.
    void SetProp(ULONG tag, int value);
    // PT_I8; other types ignored.
    void SetProp(ULONG tag, int64_t value);
    // PT_DOUBLE: the value; PT_SYSTIME: a local date-time stored as UTC;
    // other types ignored.
    void SetProp(ULONG tag, double value);
    // A PT_BINARY copy of `count` bytes.
    void SetProp(ULONG tag, const void* value, ULONG count);
    // PT_MV_LONG; other types ignored.
    void SetProp(ULONG tag, const std::vector<int32_t>& value);
    // A string literal would silently pick the Boolean overload.
    void SetProp(ULONG tag, const char* value) = delete;

    // PT_SYSTIME stored as it is, without a time-zone shift (birthdays and
    // anniversaries).
    void SetDateTimeProp(ULONG tag, TDateTime value);
    void DeleteProp(ULONG tag);

    // SetProps for the queued values, DeleteProps for the queued deletions,
    // then SaveChanges(KEEP_OPEN_READWRITE), each checked; nothing when both
    // queues are empty. The queues stay as they are: one save per helper.
    void Save();

private:
    // Variable-length memory linked to FBuffers.
    void* Allocate(size_t size);
    WCHAR* CopyWide(const QString& text);
    char* CopyBytes(const QByteArray& bytes, bool terminate);

    IMAPIProp* FProp;
    std::deque<SPropValue> FSetProps;
    std::vector<ULONG> FDeleteProps;
    void* FBuffers = nullptr;
};

// Replaces the value of `tag` (PT_BINARY, PT_UNICODE or PT_STRING8) by
// `data` through a stream, as large values are written; the object keeps
// it until saved. Raises the MAPI error.
void WritePropStream(IMAPIProp* object, ULONG tag, const QByteArray& data);
