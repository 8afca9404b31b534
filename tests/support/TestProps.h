// Property values of the tests, kept per tag, and their way to and from
// MAPI's SPropValue: the in-memory store keeps its objects' properties in
// this form, and the tests write and read the messages of real stores in
// it too. Values handed to MAPI live in memory of the loaded MAPI library,
// so LoadMAPI must have succeeded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

#include "DateTime.h"
#include "mapi/MapiInterfaces.h"

// One property value; which member is used follows the tag's type.
struct TTestValue {
    TTestValue() = default;
    TTestValue(int64_t value) : Int(value) {}
    TTestValue(const char* text) : Text(QString::fromUtf8(text)) {}
    TTestValue(const QString& text) : Text(text) {}
    TTestValue(const QByteArray& binary) : Binary(binary) {}

    int64_t Int = 0;             // PT_I2, PT_LONG, PT_BOOLEAN, PT_SYSTIME (FILETIME), PT_I8
    double Double = 0;           // PT_DOUBLE
    QString Text;                // PT_UNICODE, PT_STRING8
    QByteArray Binary;           // PT_BINARY
    QStringList Texts;           // PT_MV_UNICODE, PT_MV_STRING8
    QList<QByteArray> Binaries;  // PT_MV_BINARY
    std::vector<int32_t> Longs;  // PT_MV_LONG
};
using TTestProps = std::map<ULONG, TTestValue>;

// The value of `tag` in `props` as MAPI hands it out, its memory linked to
// `parent` (MAPIAllocateMore); PT_ERROR MAPI_E_NOT_FOUND when absent.
void MakeMAPIValue(const TTestProps& props, ULONG tag, SPropValue& out, void* parent);
// A value MAPI handed out, as the tests keep it. PT_ERROR values give an
// empty value; callers leave them out.
TTestValue TestValueOf(const SPropValue& value);

// FILETIME (100 ns since 1601-01-01) of a UTC date-time and back, in whole
// milliseconds as the program keeps its own times.
int64_t FileTimeOf(TDateTime utc);
TDateTime UTCOf(int64_t fileTime);
// The time now (UTC).
TDateTime NowUTC();
