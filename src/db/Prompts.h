// How the database layer talks to the user: messages, OK/Cancel questions and
// the login prompt. On the main thread a front end (the windows, or the
// command line) answers them; anywhere else, or when no front end is
// installed, a message becomes an EOrvaError carrying the same text and a
// question cannot be asked (it raises too).
#pragma once

#include <QString>

class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    // A message with the error icon and the caption language text 80.
    virtual void ShowError(const QString& text) = 0;
    // A question with OK and Cancel (error icon); true for OK.
    virtual bool AskOkCancel(const QString& text, const QString& caption) = 0;
    // The login prompt; true on OK with the edited values.
    virtual bool AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
                          QString& password, bool& remember) = 0;
};

// Installs the front end of the main thread (not owned; nullptr removes it).
// It also receives the database layer's other user messages.
void SetUserPrompts(IUserPrompts* prompts);
// The front end for the calling thread: the installed one on the main
// thread, else the one that raises.
IUserPrompts& UserPrompts();
