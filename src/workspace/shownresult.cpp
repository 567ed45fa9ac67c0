#include "workspace/shownresult.h"

#include "core/freedmemory.h"
#include "workspace/assignnotifying.h"

#include <QTimer>

namespace Tabulon {

namespace {

// A result this big leaves enough freed memory behind to be worth handing back.
constexpr qsizetype bigResultRows = 100000;

} // namespace

void ShownResult::setRows(ResultSet rows)
{
    // Results are compared by identity: comparing a million rows to spare one redraw costs more than the
    // redraw.
    const bool droppedBig = m_rows.rowCount() >= bigResultRows;
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
    // The views drop their copies as they redraw; after that the rows' memory can go back to the system.
    if (droppedBig)
        QTimer::singleShot(0, [] { releaseFreedMemory(); });
}

void ShownResult::setStatusMessage(QString message)
{
    assignNotifying(*this, m_statusMessage, std::move(message), &ShownResult::statusMessageChanged);
}

} // namespace Tabulon
