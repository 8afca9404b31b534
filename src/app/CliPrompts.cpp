/*
 * Implements TCliPrompts on standard error and standard input. ReadTerminalLine is the one place
 * that reads the terminal: it turns echo off for hidden input and puts the old settings back after
 * the read. AskOkCancel and AskLogin build their prompts from language texts and read through it,
 * so a missing terminal or end of input turns each question into a refusal. ReadPasswordFile
 * stands apart: it reads through ReadPrivateFile and throws when the file is missing or readable
 * by others.
 */
#include "CliPrompts.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Errors.h"
#include "LngConst.h"
#include "PrivateFiles.h"

void TCliPrompts::ShowError(const QString& text) {
    // The caption falls back to "Error" when language text 80 is empty.
    std::fprintf(stderr, "%s: %s\n", qPrintable(GetText(80).isEmpty() ? "Error" : GetText(80)),
                 qPrintable(text));
}

bool ReadTerminalLine(const QString& prompt, QString& line, bool hidden) {
    if (!isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "%s", qPrintable(prompt));
    std::fflush(stderr);
    termios old{};
    bool restore = false;
    // Echo is turned off only when the current settings could be read, and `restore` records
    // whether the change took hold, so the old settings are put back only in that case.
    if (hidden && tcgetattr(STDIN_FILENO, &old) == 0) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        restore = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    std::string s;
    // At end of input `ok` is false, but `line` is still set from the empty `s` below.
    bool ok = bool(std::getline(std::cin, s));
    if (restore) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The typed newline was not echoed, so one is written here; later output then starts on a
        // fresh line.
        std::fprintf(stderr, "\n");
    }
    line = QString::fromLocal8Bit(s.c_str());
    return ok;
}

bool TCliPrompts::AskOkCancel(const QString& text, const QString& caption) {
    // Without a terminal no one can answer; the text is still said, and the
    // answer is Cancel.
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return false;
    }
    QString answer;
    if (!ReadTerminalLine(caption + ": " + text + "\n[" + GetText(10) + "/" + GetText(11) + "] ",
                          answer, false))
        return false;
    answer = answer.trimmed();
    // Any case-insensitive prefix of text 10 counts as OK: with text 10 "Yes", both "y" and "YES"
    // pass, while a blank answer is Cancel.
    return !answer.isEmpty() && GetText(10).startsWith(answer, Qt::CaseInsensitive);
}

bool TCliPrompts::AskLogin(const QString& caption, const QString&, QString& userName,
                           QString& password, bool& remember) {
    std::fprintf(stderr, "%s\n", qPrintable(caption));
    QString user;
    // The current user name is shown in brackets, and a blank answer keeps it.
    if (!ReadTerminalLine(GetText(5003) + (userName.isEmpty() ? "" : " [" + userName + "]") + " ",
                          user, false))
        return false;
    if (!user.trimmed().isEmpty()) userName = user.trimmed();
    QString pw;
    if (!ReadTerminalLine(GetText(5004) + " ", pw, true)) return false;
    if (userName.isEmpty() || pw.isEmpty()) return false;
    password = pw;
    remember = false;  // the command line never keeps a typed password
    return true;
}

QString ReadPasswordFile(const QString& fileName) {
    QByteArray data;
    switch (ReadPrivateFile(fileName, data)) {
        case psMissing:
            throw EOrvaError(QString("Password file %1 cannot be read").arg(fileName));
        case psExposed:
            throw EOrvaError(QString("Password file %1 may be read by other users; "
                                     "allow only its owner (chmod 600)")
                                 .arg(fileName));
        case psPrivate:
            break;
    }
    // For "secret\r\n" the line is "secret\r", and the loop below strips the carriage return to
    // leave "secret".
    const qsizetype end = data.indexOf('\n');  // the first line is the password
    QString pw = QString::fromLocal8Bit(end < 0 ? data : data.left(end));
    while (pw.endsWith('\r')) pw.chop(1);
    return pw;
}
