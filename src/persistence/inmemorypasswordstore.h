#pragma once

#include "persistence/connectionpasswordstoring.h"

#include <QHash>

namespace Tabulon {

// Passwords kept in memory: for tests that do not need the real secret store. Never fails; its
// operations finish without suspending.
class InMemoryPasswordStore final : public ConnectionPasswordStoring {
public:
    QCoro::Task<std::optional<QString>> password(QUuid profileID) override;
    QCoro::Task<> save(QString password, QUuid profileID) override;
    QCoro::Task<> deletePassword(QUuid profileID) override;

    QHash<QUuid, QString> passwords;
};

} // namespace Tabulon
