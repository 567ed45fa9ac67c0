#pragma once

#include "persistence/userdefaults.h"

#include <QSet>
#include <QString>

#include <memory>

namespace Tabulon {

// Hands out window identities so that two open windows of the process never share one, while the first
// window of a new launch takes over the identity of the window used last (and with it its layout and
// selection).
//
// An identity is the upper-case text of a random UUID. The store keeps the identity most recently claimed
// or activated under `key`; the set of identities in use lives only as long as the process.
//
// One per process; interface thread only.
class WindowIdentityAllocator {
public:
    static inline const QString defaultKey = QStringLiteral("windowState.lastIdentity");

    explicit WindowIdentityAllocator(std::shared_ptr<UserDefaults> defaults, QString key = defaultKey);

    // The identity used last when no open window holds it, otherwise a new one; it becomes both active and
    // the last identity.
    QString claim();
    // A window shown under `identity` (its own restored identity, or the one claimed for it) gives back
    // `previous`, the identity claimed when it was built.
    void activate(const QString& identity, const QString& previous);
    // A window went away. The last identity stays as it is.
    void release(const QString& identity);

    const QSet<QString>& activeIDs() const { return m_activeIDs; }
    const QString& key() const { return m_key; }

    static QString newIdentity();
    // Whether `text` has the form of an identity (36 characters, upper-case hexadecimal UUID with hyphens).
    static bool isIdentity(const QString& text);

private:
    std::shared_ptr<UserDefaults> m_defaults;
    QString m_key;
    QSet<QString> m_activeIDs;
};

} // namespace Tabulon
