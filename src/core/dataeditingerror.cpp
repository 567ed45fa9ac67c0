/*
 * Builds the errors raised while row edits are staged and applied, and words each as a sentence.
 * The factories choose a kind and fill shared text, detail and count fields, whose meaning depends
 * on that kind. The sentence is composed from those fields on demand, and once at construction for
 * what().
 */
#include "core/dataeditingerror.h"

namespace Tabulon {

DataEditingError::DataEditingError(Kind kind, QString text, QString detail, qint64 expected, qint64 actual)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_detail(std::move(detail))
    , m_expected(expected)
    , m_actual(actual)
{
    // what() is noexcept and returns a pointer into these bytes, so they are made here, once the
    // fields that description() reads are set. The pointer is good only while this object lives.
    m_what = description().toUtf8();
}

DataEditingError DataEditingError::readOnly(QString message)
{
    return DataEditingError(Kind::readOnly, std::move(message));
}

DataEditingError DataEditingError::invalidValue(QString column, QString expectedType)
{
    return DataEditingError(Kind::invalidValue, std::move(column), std::move(expectedType));
}

DataEditingError DataEditingError::missingPrimaryKey(QString column)
{
    return DataEditingError(Kind::missingPrimaryKey, std::move(column));
}

DataEditingError DataEditingError::affectedRows(qint64 expected, qint64 actual)
{
    return DataEditingError(Kind::affectedRows, {}, {}, expected, actual);
}

DataEditingError DataEditingError::rowChanged()
{
    return DataEditingError(Kind::rowChanged, {});
}

DataEditingError DataEditingError::applyRunning()
{
    return DataEditingError(Kind::applyRunning, {});
}

QString DataEditingError::description() const
{
    switch (m_kind) {
    case Kind::readOnly:
        return m_text;
    case Kind::invalidValue:
        return m_text + QStringLiteral(" requires a valid ") + m_detail + QStringLiteral(" value.");
    case Kind::missingPrimaryKey:
        return QStringLiteral("Primary-key value for ") + m_text + QStringLiteral(" is missing.");
    case Kind::affectedRows:
        // The counts fill the places in order: expected 1 and actual 0 read "Expected 1 affected
        // row, but the database reported 0."
        return QStringLiteral(
                   "Expected %1 affected row, but the database reported %2. The batch was rolled back.")
            .arg(m_expected)
            .arg(m_actual);
    case Kind::rowChanged:
        return QStringLiteral("An edited row changed since it was read; refresh and try again. The batch was "
                              "rolled back.");
    case Kind::applyRunning:
        return QStringLiteral("The staged changes are being applied; try again when the apply has ended.");
    }
    return {};
}

} // namespace Tabulon
