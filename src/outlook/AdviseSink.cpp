/*
 * COM reference counting and interface lookup for the notification sink; each OnNotify batch goes
 * straight to the handler currently set.
 */
#include "AdviseSink.h"

HRESULT TMAPIAdviseSink::QueryInterface(REFIID iid, LPVOID* object) {
    if (!object) return MAPI_E_INVALID_PARAMETER;
    if (iid == IID_IUnknown || iid == IID_IMAPIAdviseSink) {
        AddRef();
        *object = static_cast<IMAPIAdviseSink*>(this);
        return S_OK;
    }
    *object = nullptr;
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
}

ULONG TMAPIAdviseSink::Release() {
    // The decremented value is kept, so only one caller sees zero and deletes.
    ULONG count = --FRefCount;
    if (count == 0) delete this;
    return count;
}

ULONG TMAPIAdviseSink::OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) {
    if (FOnNotify) FOnNotify(cNotif, lpNotifications);
    return 0;
}
