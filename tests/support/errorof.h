#pragma once

#include "core/databaseerror.h"

#include <QtGlobal>

#include <functional>

namespace Tabulon::Testing {

// Runs `call` and returns the `Error` it throws; ends the test program when it throws none, so a call
// that should have failed can never pass unnoticed.
template <typename Error = DatabaseError>
Error errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    qFatal("expected an error");
}

} // namespace Tabulon::Testing
