/*
 * Keeps the list of windows to reopen, each with its identity and frame, as one JSON array under a
 * single key. Saving replaces the whole array; loading drops the entries it cannot use and keeps
 * the others in their stored order.
 */
#include "persistence/windowrestorationstore.h"

#include "persistence/windowidentityallocator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace Tabulon {

namespace {

// These names are part of the stored form: with another identity name, load would skip every entry
// saved before.
const QString identityKey = QStringLiteral("windowIdentity");
const QString geometryKey = QStringLiteral("geometry");

} // namespace

WindowRestorationStore::WindowRestorationStore(std::shared_ptr<UserDefaults> defaults, QString key)
    : m_defaults(std::move(defaults))
    , m_key(std::move(key))
{}

QList<RestoredWindow> WindowRestorationStore::load() const
{
    const std::optional<QByteArray> stored = m_defaults->data(m_key);
    if (!stored)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<RestoredWindow> windows;
    QSet<QString> seen;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        const QString identity = object.value(identityKey).toString();
        // An entry that is not an object yields an empty identity and is skipped here. Of two
        // entries with the same identity the first is kept, so that two windows never restore
        // under one.
        if (!WindowIdentityAllocator::isIdentity(identity) || seen.contains(identity))
            continue;
        seen.insert(identity);
        // A frame that does not decode only costs the window its position.
        QByteArray::FromBase64Result geometry = QByteArray::fromBase64Encoding(
            object.value(geometryKey).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        windows.append({identity, geometry ? *geometry : QByteArray()});
    }
    return windows;
}

void WindowRestorationStore::save(const QList<RestoredWindow>& windows)
{
    QJsonArray array;
    for (const RestoredWindow& window : windows) {
        // The frame is raw bytes, which a JSON string cannot hold directly, hence Base64.
        array.append(QJsonObject{{identityKey, window.windowIdentity},
                                 {geometryKey, QString::fromLatin1(window.geometry.toBase64())}});
    }
    // An empty list is stored as an empty array, which clears the windows saved earlier. It must
    // be written as data, because load ignores a text value.
    m_defaults->setData(m_key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace Tabulon
