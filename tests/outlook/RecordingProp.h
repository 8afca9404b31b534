// An IMAPIProp that records what is written to it: the values of SetProps
// (described as text, so they outlive the caller's memory), the tags of
// DeleteProps and the order of the calls. OpenProperty hands out the bytes
// of `StreamData` as a read-only stream.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "MapiDefaults.h"
#include "mapi/MapiInterfaces.h"

class TRecordingProp final : public TPropDefaults<IMAPIProp> {
public:
    QStringList Calls;      // "SetProps", "DeleteProps", "SaveChanges 2", ...
    QStringList SetValues;  // "<tag hex> <description>", in order
    QList<ULONG> DeletedTags;
    HRESULT SetPropsResult = S_OK;
    QByteArray StreamData;
    ULONG StreamTag = 0;

    static QString Describe(const SPropValue& value);

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override { return --FRefs; }  // lives on the test's stack
    ULONG References() const { return FRefs; }

    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override;
    HRESULT SaveChanges(ULONG flags) override;
    HRESULT GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG, LPUNKNOWN* unknown) override;
    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override;
    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override;

private:
    ULONG FRefs = 1;
};
