#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace Tabulon {

// Where the passwords of saved connections live, one per profile id. Secret stores answer
// asynchronously, so each operation is a coroutine; it resumes on the interface thread and throws the
// store's error on failure.
//
// An implementation touches nothing of itself after its first suspension, so a store destroyed while an
// operation is on its way is safe.
class ConnectionPasswordStoring {
public:
    virtual ~ConnectionPasswordStoring() = default;
    // The stored password, or nothing when the profile has none.
    virtual QCoro::Task<std::optional<QString>> password(QUuid profileID) = 0;
    // Stores the password, replacing the one stored before.
    virtual QCoro::Task<> save(QString password, QUuid profileID) = 0;
    // Removes the password; removing one that does not exist succeeds.
    virtual QCoro::Task<> deletePassword(QUuid profileID) = 0;
};

} // namespace Tabulon
