// Base of every failure the program raises: an exception carrying the text
// the user will read.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class EOrvaError : public std::runtime_error {
public:
    explicit EOrvaError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    explicit EOrvaError(const std::string& message)
        : std::runtime_error(message), FMessage(QString::fromStdString(message)) {}
    explicit EOrvaError(const char* message) : EOrvaError(std::string(message)) {}

    const QString& Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};

// Ends long work when the user pressed Cancel.
class EUserCancel : public EOrvaError {
public:
    using EOrvaError::EOrvaError;
};
