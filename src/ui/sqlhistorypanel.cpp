/*
 * Builds a modal-style dialog around a shared history store and turns each stored run into a
 * two-line list item. The constructor fills the connection picker and joins the widgets to two
 * slots. A change of search text or connection runs showMatches, which empties the list and asks
 * the store again, so the list holds no state beyond the last search. Activating an item or
 * pressing the button runs reopenChosen, which signals the statement's text and closes the dialog.
 * The store may be null, and the dialog then stays empty.
 */
#include "ui/sqlhistorypanel.h"

#include "core/counttext.h"

#include "persistence/sqlhistorystore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tabulon {

SqlHistoryPanel::SqlHistoryPanel(std::shared_ptr<SqlHistoryStore> store, const QString& currentConnection,
                                 QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_search(new QLineEdit(this))
    , m_connection(new QComboBox(this))
    , m_list(new QListWidget(this))
    , m_open(new QPushButton(QStringLiteral("Open in Editor"), this))
{
    setWindowTitle(QStringLiteral("SQL History"));
    resize(640, 480);
    m_search->setPlaceholderText(QStringLiteral("Search History"));
    m_search->setAccessibleName(QStringLiteral("Search History"));
    m_connection->setAccessibleName(QStringLiteral("Connection"));
    m_list->setAccessibleName(QStringLiteral("History Entries"));
    m_search->setClearButtonEnabled(true);
    m_connection->addItem(QStringLiteral("All Connections"), QString());
    if (m_store) {
        for (const QString& key : m_store->connections())
            m_connection->addItem(key, key);
    }
    // findData gives -1 for a connection with no entry in the picker, for example one that has no
    // runs stored yet; index 0, "All Connections", is chosen then.
    const int current = m_connection->findData(currentConnection);
    m_connection->setCurrentIndex(current < 0 ? 0 : current);
    m_list->setUniformItemSizes(true);

    auto* filters = new QHBoxLayout();
    filters->addWidget(m_search, 1);
    filters->addWidget(m_connection);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_open, QDialogButtonBox::AcceptRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    // Connected only after the picker has been filled and set, so building the dialog does not
    // search once per step; the call at the end does the first search.
    connect(m_search, &QLineEdit::textChanged, this, &SqlHistoryPanel::showMatches);
    connect(m_connection, &QComboBox::currentIndexChanged, this, &SqlHistoryPanel::showMatches);
    connect(m_list, &QListWidget::itemActivated, this, &SqlHistoryPanel::reopenChosen);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_open->setEnabled(row >= 0); });
    connect(m_open, &QPushButton::clicked, this, &SqlHistoryPanel::reopenChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showMatches();
}

void SqlHistoryPanel::showMatches()
{
    m_list->clear();
    if (m_store) {
        const QString connection = m_connection->currentData().toString();
        for (const SqlHistoryEntry& entry : m_store->search(m_search->text(), connection)) {
            const QString outcome = !entry.error.isEmpty() ? QStringLiteral("failed")
                                    : entry.rows           ? rowCountText(*entry.rows)
                                                           : QString();
            QString oneLine = entry.sql.simplified();
            // A statement of 200 characters becomes its first 159 and an ellipsis, 160 in all; one
            // of exactly 160 stays whole.
            if (oneLine.size() > 160)
                oneLine = oneLine.left(159) + QChar(0x2026);
            auto* item = new QListWidgetItem(
                QStringLiteral("%1\n%2 · %3 · %4 ms")
                    .arg(oneLine, entry.ranAt.toLocalTime().toString(Qt::ISODate), outcome)
                    .arg(entry.durationMilliseconds),
                m_list);
            // The label is flattened and may be cut, so the item carries the full statement for
            // reopenChosen to hand on.
            item->setData(Qt::UserRole, entry.sql);
            item->setToolTip(entry.sql);
        }
    }
    m_open->setEnabled(m_list->currentRow() >= 0);
}

void SqlHistoryPanel::reopenChosen()
{
    const QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    // Emitted before accept(), while the dialog and its item are sure to exist; a caller may have
    // set the dialog to delete itself on closing.
    Q_EMIT reopenRequested(item->data(Qt::UserRole).toString());
    accept();
}

} // namespace Tabulon
