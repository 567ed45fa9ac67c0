#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tabulon {

// One stored value. The alternatives stay apart: an integer is never read back as text or the reverse.
using UserDefaultsValue = std::variant<qint64, bool, QString, QByteArray>;

// The per-user key-value store of the application (preferences, window layouts, window identities).
//
// The typed readers return a value only when the key holds one of exactly that type, so a caller can tell
// "missing" and "mistyped" from a real value and fall back to its own default.
//
// Thread-safety: use one store from the interface thread only.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<UserDefaultsValue> value(const QString& key) const = 0;
    // Replaces whatever the key held, of whatever type.
    virtual void setValue(const QString& key, const UserDefaultsValue& value) = 0;
    virtual void removeValue(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // Makes pending writes durable now; stores that write at once have nothing to do.
    virtual void sync() {}
    // Once: the sentence telling the user that the stored settings could not be read and what became of
    // them, if that happened.
    virtual std::optional<QString> takeLoadProblem() { return std::nullopt; }
    // Told the sentence for the user when a write fails (the file as it was is kept, the changes stay
    // pending); told again only after a write has succeeded meanwhile. Stores that cannot fail ignore it.
    virtual void setWriteFailureHandler(std::function<void(const QString& sentence)> handler)
    {
        Q_UNUSED(handler);
    }

    bool contains(const QString& key) const { return value(key).has_value(); }

    std::optional<qint64> integer(const QString& key) const { return valueOf<qint64>(key); }
    std::optional<bool> boolean(const QString& key) const { return valueOf<bool>(key); }
    std::optional<QString> string(const QString& key) const { return valueOf<QString>(key); }
    std::optional<QByteArray> data(const QString& key) const { return valueOf<QByteArray>(key); }

    void setInteger(const QString& key, qint64 value) { setValue(key, UserDefaultsValue(value)); }
    void setBoolean(const QString& key, bool value) { setValue(key, UserDefaultsValue(value)); }
    void setString(const QString& key, const QString& value) { setValue(key, UserDefaultsValue(value)); }
    void setData(const QString& key, const QByteArray& value) { setValue(key, UserDefaultsValue(value)); }

    // The process-wide store over the user's file (JsonFileUserDefaults::standardFilePath()), made on first
    // use and shared by everyone who asks while someone still holds it. Two instances over one file would
    // overwrite each other's changes, so every part of the program that wants the user's store asks here.
    static std::shared_ptr<UserDefaults> standard();

private:
    template <typename T>
    std::optional<T> valueOf(const QString& key) const
    {
        const std::optional<UserDefaultsValue> stored = value(key);
        if (!stored)
            return std::nullopt;
        if (const T* typed = std::get_if<T>(&*stored))
            return *typed;
        return std::nullopt;
    }
};

} // namespace Tabulon
