#pragma once

#include "persistence/userdefaults.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace Tabulon {

// One window to reopen at the next launch: its identity and its frame on screen.
struct RestoredWindow {
    QString windowIdentity;
    QByteArray geometry; // as QWidget::saveGeometry() wrote it; may be empty

    friend bool operator==(const RestoredWindow&, const RestoredWindow&) = default;
};

// Remembers which windows were open, so the next launch reopens each under its own identity (and with it
// its layout and last selection).
//
// Kept as JSON bytes under `key`: [{"windowIdentity": text, "geometry": base64}, ...], in the order the
// windows were opened. What does not read as such gives an empty list; an entry without a valid identity,
// or repeating one, is skipped, since two windows must never share an identity.
class WindowRestorationStore {
public:
    static inline const QString defaultKey = QStringLiteral("windowRestoration.windows");

    explicit WindowRestorationStore(std::shared_ptr<UserDefaults> defaults, QString key = defaultKey);

    QList<RestoredWindow> load() const;
    void save(const QList<RestoredWindow>& windows);

private:
    std::shared_ptr<UserDefaults> m_defaults;
    QString m_key;
};

} // namespace Tabulon
