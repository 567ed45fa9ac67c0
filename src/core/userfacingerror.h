#pragma once

#include <QString>

#include <exception>
#include <utility>

namespace Tabulon {

// Base of the program's error types: each carries a kind and its payload, and description() is the
// complete sentence shown to the user.
class UserFacingError : public std::exception {
public:
    virtual QString description() const = 0;
};

// A refusal or failure that is its sentence and nothing more: what a feature's own checks report (no such
// saved query, a key that can't be compared, a tool too old for the server).
class SentenceError : public UserFacingError {
public:
    explicit SentenceError(QString sentence)
        : m_sentence(std::move(sentence))
    {}
    QString description() const override { return m_sentence; }
    const char* what() const noexcept override { return "refused"; }

private:
    QString m_sentence;
};

// The sentence to show for any error caught at an operation's boundary.
QString describeError(const std::exception_ptr& error);

} // namespace Tabulon
