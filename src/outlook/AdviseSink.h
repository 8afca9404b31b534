// TMAPIAdviseSink: a reference-counted notification sink that passes every
// batch of notifications to a handler.
#pragma once

#include <atomic>
#include <functional>

#include "mapi/MapiInterfaces.h"

using TMAPINotify = std::function<void(ULONG count, LPNOTIFICATION notifications)>;

class TMAPIAdviseSink final : public IMAPIAdviseSink {
public:
    // Created with one reference, released by the owner.
    explicit TMAPIAdviseSink(TMAPINotify onNotify = {}) : FOnNotify(std::move(onNotify)) {}
    TMAPIAdviseSink(const TMAPIAdviseSink&) = delete;
    TMAPIAdviseSink& operator=(const TMAPIAdviseSink&) = delete;

    void SetOnMAPINotify(TMAPINotify onNotify) { FOnNotify = std::move(onNotify); }

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
    ULONG AddRef() override { return ++FRefCount; }
    ULONG Release() override;
    // Calls the handler, if any; always 0.
    ULONG OnNotify(ULONG cNotif, LPNOTIFICATION lpNotifications) override;

private:
    virtual ~TMAPIAdviseSink() = default;

    TMAPINotify FOnNotify;
    std::atomic<ULONG> FRefCount{1};
};
