#pragma once

#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// The errors of the secret store that keeps connection passwords.
class KeychainPasswordStoreError : public UserFacingError {
public:
    enum class Kind { unexpectedStatus, invalidPasswordData };
    // What the store was asked to do when it failed.
    enum class Operation { read, save, remove };

    // `status` is the store's own error code; `message` its own words for it, which may be empty.
    static KeychainPasswordStoreError unexpectedStatus(qint32 status, QString message = {},
                                                       Operation operation = Operation::read);
    static KeychainPasswordStoreError invalidPasswordData();

    // The secret store as this platform's users know it: "Keychain" on macOS, "the keyring" elsewhere.
    static QString storeName();

    Kind kind() const { return m_kind; }
    Operation operation() const { return m_operation; }
    qint32 status() const { return m_status; }
    // The store's message, or "status " and the code when the store gave none.
    QString statusMessage() const;

    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const KeychainPasswordStoreError& a, const KeychainPasswordStoreError& b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_message == b.m_message &&
               a.m_operation == b.m_operation;
    }

private:
    KeychainPasswordStoreError(Kind kind, qint32 status, QString message, Operation operation);

    Kind m_kind;
    Operation m_operation = Operation::read;
    qint32 m_status = 0;
    QString m_message;
    QByteArray m_what;
};

} // namespace Tabulon
