/*
 * Records the requests a property object receives, so tests can check which calls the code under
 * test makes and in what order. SetProps, DeleteProps, SaveChanges and OpenProperty each add a
 * line to Calls. SetProps also adds a text form of each value, built by Describe, to SetValues,
 * and DeleteProps adds every tag to DeletedTags. OpenProperty gives out a read-only stream over
 * StreamData for StreamTag only. Setting SetPropsResult to a failure makes SetProps return it
 * before any value is recorded.
 */
#include "RecordingProp.h"

#include <algorithm>
#include <cstring>

#include "EntryIDs.h"

namespace {

// A read-only stream over a copy of some bytes.
class TByteStream final : public IStream {
public:
    // The bytes are taken by value and moved in, so the stream owns its copy; later changes to
    // StreamData do not reach a stream already handed out.
    explicit TByteStream(QByteArray data) : FData(std::move(data)) {}

    // The three stream interfaces are answered with this object plus a reference; any other
    // interface gets a null out pointer.
    HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    }
    ULONG AddRef() override { return ++FRefs; }
    // The count starts at one, so the creator's single Release deletes the object.
    ULONG Release() override {
        ULONG refs = --FRefs;
        if (refs == 0) delete this;
        return refs;
    }
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        // Small pieces, so a reader must loop.
        ULONG n = std::min<ULONG>({size, 7u, static_cast<ULONG>(FData.size() - FPosition)});
        std::memcpy(buffer, FData.constData() + FPosition, n);
        FPosition += n;
        if (read) *read = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetSize(ULARGE_INTEGER) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return MAPI_E_NO_SUPPORT; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Stat(STATSTG*, DWORD) override { return MAPI_E_NO_SUPPORT; }
    HRESULT Clone(IStream**) override { return MAPI_E_NO_SUPPORT; }

private:
    // The destructor is private, so the object can only be destroyed through Release.
    virtual ~TByteStream() = default;
    QByteArray FData;
    qsizetype FPosition = 0;
    ULONG FRefs = 1;
};

}  // namespace

// The result is the tag as eight lowercase hex digits, a space, a type label and the value. For
// example, PT_LONG tag 0x80550003 holding 5 gives "80550003 long:5". Types not listed give "?".
QString TRecordingProp::Describe(const SPropValue& value) {
    const _PV& v = value.Value;
    QString text =
        QString::number(value.ulPropTag, 16).rightJustified(8, QLatin1Char('0')) + QLatin1Char(' ');
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_I2:
            return text + QStringLiteral("i2:%1").arg(v.i);
        case PT_LONG:
            return text + QStringLiteral("long:%1").arg(v.l);
        case PT_BOOLEAN:
            return text + QStringLiteral("bool:%1").arg(v.b);
        case PT_DOUBLE:
            return text + QStringLiteral("double:%1").arg(v.dbl);
        case PT_SYSTIME: {
            // The FILETIME halves are joined into one 64-bit tick count, with the high word
            // shifted up by 32.
            uint64_t ticks = (uint64_t(v.ft.dwHighDateTime) << 32) | v.ft.dwLowDateTime;
            return text + QStringLiteral("time:%1").arg(ticks);
        }
        case PT_STRING8:
            return text + QStringLiteral("ansi:") + QString::fromLocal8Bit(v.lpszA);
        case PT_UNICODE:
            return text + QStringLiteral("unicode:") + QString::fromUtf16(v.lpszW);
        case PT_BINARY:
            return text + QStringLiteral("binary:") + EntryIDToHex(v.bin);
        case PT_MV_LONG: {
            QStringList items;
            for (ULONG i = 0; i < v.MVl.cValues; ++i) items << QString::number(v.MVl.lpl[i]);
            // Multi-valued longs are joined with commas; the string and binary lists below are
            // joined with bars.
            return text + QStringLiteral("longs:") + items.join(QLatin1Char(','));
        }
        case PT_MV_STRING8: {
            QStringList items;
            for (ULONG i = 0; i < v.MVszA.cValues; ++i)
                items << QString::fromLocal8Bit(v.MVszA.lppszA[i]);
            return text + QStringLiteral("ansis:") + items.join(QLatin1Char('|'));
        }
        case PT_MV_UNICODE: {
            QStringList items;
            for (ULONG i = 0; i < v.MVszW.cValues; ++i)
                items << QString::fromUtf16(v.MVszW.lppszW[i]);
            return text + QStringLiteral("unicodes:") + items.join(QLatin1Char('|'));
        }
        case PT_MV_BINARY: {
            QStringList items;
            for (ULONG i = 0; i < v.MVbin.cValues; ++i) items << EntryIDToHex(v.MVbin.lpbin[i]);
            return text + QStringLiteral("binaries:") + items.join(QLatin1Char('|'));
        }
        default:
            return text + QStringLiteral("?");
    }
}

HRESULT TRecordingProp::QueryInterface(REFIID iid, LPVOID* object) {
    if (iid == IID_IUnknown || iid == IID_IMAPIProp) {
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
}

// No extended error is offered: the out pointer is nulled and S_OK is returned.
HRESULT TRecordingProp::GetLastError(HRESULT, ULONG, LPMAPIERROR* error) {
    *error = nullptr;
    return S_OK;
}

HRESULT TRecordingProp::SaveChanges(ULONG flags) {
    Calls << QStringLiteral("SaveChanges %1").arg(flags);
    return S_OK;
}

HRESULT TRecordingProp::OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, LPUNKNOWN* unknown) {
    *unknown = nullptr;
    Calls << QStringLiteral("OpenProperty");
    // The call is logged and the out pointer nulled first. Any tag other than StreamTag, a null
    // iid or an interface other than IStream then returns MAPI_E_NOT_FOUND.
    if (tag != StreamTag || !iid || !(*iid == IID_IStream)) return MAPI_E_NOT_FOUND;
    *unknown = new TByteStream(StreamData);
    return S_OK;
}

HRESULT TRecordingProp::SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) {
    Calls << QStringLiteral("SetProps");
    if (problems) *problems = nullptr;
    // A failing SetPropsResult is returned after the call is logged but before any value reaches
    // SetValues.
    if (FAILED(SetPropsResult)) return SetPropsResult;
    for (ULONG i = 0; i < count; ++i) SetValues << Describe(values[i]);
    return S_OK;
}

HRESULT TRecordingProp::DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) {
    Calls << QStringLiteral("DeleteProps");
    if (problems) *problems = nullptr;
    // tags must not be null. Every tag is recorded in order, duplicates included.
    for (ULONG i = 0; i < tags->cValues; ++i) DeletedTags << tags->aulPropTag[i];
    return S_OK;
}
