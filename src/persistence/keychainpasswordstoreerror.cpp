#include "persistence/keychainpasswordstoreerror.h"

namespace Tabulon {

KeychainPasswordStoreError::KeychainPasswordStoreError(Kind kind, qint32 status, QString message)
    : m_kind(kind)
    , m_status(status)
    , m_message(std::move(message))
{
    m_what = description().toUtf8();
}

KeychainPasswordStoreError KeychainPasswordStoreError::unexpectedStatus(qint32 status, QString message)
{
    return KeychainPasswordStoreError(Kind::unexpectedStatus, status, std::move(message));
}

KeychainPasswordStoreError KeychainPasswordStoreError::invalidPasswordData()
{
    return KeychainPasswordStoreError(Kind::invalidPasswordData, 0, {});
}

QString KeychainPasswordStoreError::statusMessage() const
{
    if (!m_message.trimmed().isEmpty())
        return m_message;
    return QStringLiteral("status ") + QString::number(m_status);
}

QString KeychainPasswordStoreError::description() const
{
    switch (m_kind) {
    case Kind::unexpectedStatus:
        return QStringLiteral("Tabulon could not access the Keychain (") + statusMessage() +
               QStringLiteral("). Your connection was not opened; try again after unlocking Keychain.");
    case Kind::invalidPasswordData:
        return QStringLiteral(
            "Tabulon found an unreadable password in Keychain. Edit the connection and save "
            "its password again.");
    }
    return {};
}

} // namespace Tabulon
