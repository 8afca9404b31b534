// The windows' answers to the database layer's messages and questions:
// message boxes captioned with language text 80 and the login prompt.
#pragma once

#include "Prompts.h"

class TGuiPrompts : public IUserPrompts {
public:
    void ShowError(const QString& text) override;
    bool AskOkCancel(const QString& text, const QString& caption) override;
    bool AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
                  QString& password, bool& remember) override;
};
