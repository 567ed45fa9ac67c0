#pragma once

#include "core/databaseerror.h"

#include <QString>

#include <exception>

namespace Tabulon {

// Thrown into a run of statements whose handle was asked to stop between two of them.
class QueryTaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The query task was cancelled."; }
};

// Whether a failure's text tells of a connection that is gone.
bool isConnectionLoss(const QString& message);

// What a failed database operation means to the window: a lost connection, a cancel, or the error as it
// was thrown (anything that is no DatabaseError becomes a failed query with its description).
DatabaseError classifyQueryError(const std::exception_ptr& error);

} // namespace Tabulon
