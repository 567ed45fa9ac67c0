/*
 * Turns a caught exception into the sentence to show by rethrowing it and letting the handlers
 * sort it by type.
 */
#include "core/userfacingerror.h"

namespace Tabulon {

QString describeError(const std::exception_ptr& error)
{
    try {
        // The pointer must not be null. UserFacingError is caught ahead of its base std::exception
        // so that its own description() is used.
        std::rethrow_exception(error);
    } catch (const UserFacingError& userFacing) {
        return userFacing.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace Tabulon
