#pragma once

#include "core/resultset.h"

#include <QObject>
#include <QString>

namespace Tabulon {

// The result on screen, the table's page or a statement's rows, and the SQL status line under it ("3
// rows", "Statement failed"). The grids and the status line show what this holds; the operations that
// load and run set it.
//
// Interface thread only.
class ShownResult : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const ResultSet& rows() const { return m_rows; }
    void setRows(ResultSet rows);
    const QString& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(QString message);

Q_SIGNALS:
    void rowsChanged();
    void statusMessageChanged();

private:
    ResultSet m_rows;
    QString m_statusMessage;
};

} // namespace Tabulon
