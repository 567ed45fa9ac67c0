#pragma once

#include <libpq-fe.h>

#include <memory>

namespace Tabulon::detail {

// Owners of libpq's C handles; their deleters never throw.
struct PGConnectionCloser {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct PGResultClearer {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
struct PGCancelFreer {
    void operator()(PGcancel* cancel) const noexcept { PQfreeCancel(cancel); }
};

using PGConnectionHandle = std::unique_ptr<PGconn, PGConnectionCloser>;
using PGResultHandle = std::unique_ptr<PGresult, PGResultClearer>;
// Shared, so a cancel request under way on another thread keeps it alive after the connection is gone.
using PGCancelHandle = std::shared_ptr<PGcancel>;

inline PGCancelHandle makeCancelHandle(PGconn* connection)
{
    PGcancel* cancel = PQgetCancel(connection);
    return cancel ? PGCancelHandle(cancel, PGCancelFreer()) : PGCancelHandle();
}

} // namespace Tabulon::detail
