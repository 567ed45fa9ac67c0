#include "workspace/queryerror.h"

#include "core/userfacingerror.h"

namespace Tabulon {

bool isConnectionLoss(const QString& message)
{
    return namesConnectionLoss(message);
}

DatabaseError classifyQueryError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        // The driver decided what it means from the library's code; its text may quote the statement.
        return databaseError;
    } catch (const QueryTaskCancelled&) {
        return DatabaseError::queryCancelled();
    } catch (...) {
        // Not the library's error, so there is no code to go by.
        const QString description = describeError(std::current_exception());
        return isConnectionLoss(description) ? DatabaseError::connectionLost(description)
                                             : DatabaseError::queryFailed(description);
    }
}

} // namespace Tabulon
