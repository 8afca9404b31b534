// The command line's answers to the database layer's messages and questions:
// messages go to standard error; questions and the login prompt are asked on
// the terminal, and answered with Cancel when there is none.
#pragma once

#include "Prompts.h"

class TCliPrompts : public IUserPrompts {
public:
    void ShowError(const QString& text) override;
    bool AskOkCancel(const QString& text, const QString& caption) override;
    bool AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
                  QString& password, bool& remember) override;
};

// Reads a line from the terminal; with echo off for passwords. False when
// standard input is not a terminal or at end of input.
bool ReadTerminalLine(const QString& prompt, QString& line, bool hidden);

// Reads a password from a file that only its owner may read (no group or
// other permission bits); the first line counts. Throws EOrvaError otherwise.
QString ReadPasswordFile(const QString& fileName);
