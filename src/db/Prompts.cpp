/*
 * Chooses who answers the database layer's prompts: the installed front end when called on the
 * main thread, otherwise an object whose every prompt throws EOrvaError carrying its text or
 * caption.
 */
#include "Prompts.h"

#include "DB.h"
#include "Errors.h"
#include "Status.h"

namespace {
class TRaisingPrompts : public IUserPrompts {
public:
    void ShowError(const QString& text) override { throw EOrvaError(text); }
    bool AskOkCancel(const QString& text, const QString&) override { throw EOrvaError(text); }
    bool AskLogin(const QString& caption, const QString&, QString&, QString&, bool&) override {
        throw EOrvaError(caption);
    }
};

TRaisingPrompts gRaising;
IUserPrompts* gMain = nullptr;
}  // namespace

void SetUserPrompts(IUserPrompts* prompts) {
    gMain = prompts;
    // The database layer's messages go to the same front end's ShowError; nullptr clears that
    // handler.
    if (prompts)
        SetDBMessageHandler([prompts](const QString& text) { prompts->ShowError(text); });
    else
        SetDBMessageHandler({});
}

IUserPrompts& UserPrompts() {
    if (gMain && IsMainThread()) return *gMain;
    return gRaising;
}
