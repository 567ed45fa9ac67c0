#include "workspace/queryerror.h"

#include "core/userfacingerror.h"

#include <algorithm>
#include <array>

namespace Tabulon {

bool isConnectionLoss(const QString& message)
{
    static const std::array<QLatin1String, 11> phrases{
        QLatin1String("connection reset"),     QLatin1String("broken pipe"),
        QLatin1String("connection closed"),    QLatin1String("unexpected eof"),
        QLatin1String("not connected"),        QLatin1String("connection refused"),
        QLatin1String("server closed"),        QLatin1String("channel inactive"),
        QLatin1String("io on closed channel"), QLatin1String("ioonclosedchannel"),
        QLatin1String("eof while reading"),
    };
    const QString lowered = message.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&](const QLatin1String& phrase) { return lowered.contains(phrase); });
}

DatabaseError classifyQueryError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        const bool plainFailure = databaseError.kind() == DatabaseError::Kind::connectionFailed ||
                                  databaseError.kind() == DatabaseError::Kind::queryFailed;
        if (plainFailure && isConnectionLoss(databaseError.message()))
            return DatabaseError::connectionLost(databaseError.message());
        return databaseError;
    } catch (const QueryTaskCancelled&) {
        return DatabaseError::queryCancelled();
    } catch (...) {
        const QString description = describeError(std::current_exception());
        return isConnectionLoss(description) ? DatabaseError::connectionLost(description)
                                             : DatabaseError::queryFailed(description);
    }
}

} // namespace Tabulon
