/*
 * Builds the errors that password operations throw and words each as advice for the user. Both
 * factories go through the private constructor, which renders description() once into the bytes
 * that what() hands out, so the text of an error is settled when it is made.
 */
#include "persistence/keychainpasswordstoreerror.h"

namespace Tabulon {

KeychainPasswordStoreError::KeychainPasswordStoreError(Kind kind, qint32 status, QString message,
                                                       Operation operation)
    : m_kind(kind)
    , m_operation(operation)
    , m_status(status)
    , m_message(std::move(message))
{
    // Runs in the body because description() reads the members initialised above. what() is
    // noexcept and returns a bare pointer, so its bytes have to live in the object.
    m_what = description().toUtf8();
}

KeychainPasswordStoreError KeychainPasswordStoreError::unexpectedStatus(qint32 status, QString message,
                                                                        Operation operation)
{
    return KeychainPasswordStoreError(Kind::unexpectedStatus, status, std::move(message), operation);
}

KeychainPasswordStoreError KeychainPasswordStoreError::invalidPasswordData()
{
    // Status and operation are placeholders: description() uses neither for this kind, and fixed
    // values keep two such errors equal.
    return KeychainPasswordStoreError(Kind::invalidPasswordData, 0, {}, Operation::read);
}

QString KeychainPasswordStoreError::storeName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("Keychain");
#else
    return QStringLiteral("the keyring");
#endif
}

QString KeychainPasswordStoreError::statusMessage() const
{
    // Trimming serves only the test: a message of blanks counts as none, any other is returned
    // untouched.
    if (!m_message.trimmed().isEmpty())
        return m_message;
    return QStringLiteral("status ") + QString::number(m_status);
}

QString KeychainPasswordStoreError::description() const
{
    const QString store = storeName();
    switch (m_kind) {
    case Kind::unexpectedStatus: {
        // Says what failed; the action that needed it says what became of the connection.
        QString failed;
        switch (m_operation) {
        case Operation::read:
            failed = QStringLiteral("read the connection's password from ");
            break;
        case Operation::save:
            failed = QStringLiteral("save the connection's password in ");
            break;
        case Operation::remove:
            failed = QStringLiteral("remove the connection's password from ");
            break;
        }
        // A read with status 3 and no message gives, off macOS, "Tabulon could not read the
        // connection's password from the keyring (status 3). Check that the keyring is unlocked
        // and try again."
        return QStringLiteral("Tabulon could not ") + failed + store + QStringLiteral(" (") +
               statusMessage() + QStringLiteral("). Check that ") + store +
               QStringLiteral(" is unlocked and try again.");
    }
    case Kind::invalidPasswordData:
        return QStringLiteral("Tabulon found an unreadable password in ") + store +
               QStringLiteral(". Edit the connection and save its password again.");
    }
    return {};
}

} // namespace Tabulon
