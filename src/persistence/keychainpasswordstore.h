#pragma once

#include "persistence/connectionpasswordstoring.h"

namespace Tabulon {

// Connection passwords in the system's secret store (the Keychain on macOS, the Secret Service on Linux),
// one item per profile: the store's `service` and the profile id as upper-case UUID text for its key,
// the password as UTF-8 for its value.
//
// Nothing is ever written anywhere else: without a secret store every operation fails with
// unexpectedStatus and stores nothing. Operations suspend until the secret store answers and never spin
// an event loop of their own.
//
// Thread-safety: use on the interface thread, which must run an event loop.
class KeychainPasswordStore final : public ConnectionPasswordStoring {
public:
    static inline const QString defaultService = QStringLiteral("com.dorvent.Tabulon.connection-password");

    explicit KeychainPasswordStore(QString service = defaultService);

    const QString& service() const { return m_service; }

    // Throws KeychainPasswordStoreError: invalidPasswordData when the stored value is not UTF-8 text,
    // unexpectedStatus for any failure but a missing item.
    QCoro::Task<std::optional<QString>> password(QUuid profileID) override;
    QCoro::Task<> save(QString password, QUuid profileID) override;
    QCoro::Task<> deletePassword(QUuid profileID) override;

private:
    QString m_service;
};

} // namespace Tabulon
