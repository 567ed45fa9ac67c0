#pragma once

#include "persistence/userdefaults.h"

#include <QHash>

namespace Tabulon {

// A store that lives only as long as the object: for tests and for code that must not touch the user's
// files.
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<UserDefaultsValue> value(const QString& key) const override;
    void setValue(const QString& key, const UserDefaultsValue& value) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;

private:
    QHash<QString, UserDefaultsValue> m_values;
};

} // namespace Tabulon
