#pragma once

#include <QString>

#include <exception>

namespace Tabulon {

// Base of the program's error types: each carries a kind and its payload, and description() is the
// complete sentence shown to the user.
class UserFacingError : public std::exception {
public:
    virtual QString description() const = 0;
};

// The sentence to show for any error caught at an operation's boundary.
QString describeError(const std::exception_ptr& error);

} // namespace Tabulon
