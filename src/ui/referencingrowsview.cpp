/*
 * Turns the trail's list of referring tables into a column of flat buttons under a caption. The
 * constructor builds the frame, fills it once and ties the trail's change signal to the same
 * refresh, which makes new buttons only when their number differs and otherwise just rewrites the
 * labels. A click hands the button's position to the opener given at construction, so button order
 * has to match the trail's list.
 */
#include "ui/referencingrowsview.h"

#include "core/counttext.h"

#include "ui/uistyle.h"
#include "workspace/keytrail.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tabulon {

ReferencingRowsView::ReferencingRowsView(const KeyTrail* trail, Open open, QWidget* parent)
    : QWidget(parent)
    , m_trail(trail)
    , m_open(std::move(open))
    , m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("referencingRows"));
    auto* title = new QLabel(QStringLiteral("Referenced By"));
    title->setFont(Ui::captionFont());
    Ui::makeSecondary(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    layout->addWidget(title);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    layout->addLayout(m_list);
    connect(m_trail, &KeyTrail::referencingRowsChanged, this, &ReferencingRowsView::showEntries);
    // The signal reports only later changes, so entries already in the trail need this first fill.
    showEntries();
}

void ReferencingRowsView::showEntries()
{
    const QList<KeyTrail::ReferencingRows>& entries = m_trail->referencingRows();
    // Rebuilt only when the entries themselves change; a count arriving updates a button's text.
    if (m_buttons.size() != entries.size()) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
        for (qsizetype index = 0; index < entries.size(); ++index) {
            auto* button = new QPushButton;
            button->setObjectName(QStringLiteral("referencingRowsEntry"));
            button->setFlat(true);
            // Captures the position, not the entry, so the button stays right when another entry
            // takes the same place.
            connect(button, &QPushButton::clicked, this, [this, index] { Ui::start(m_open(index)); });
            m_list->addWidget(button);
            m_buttons.append(button);
        }
    }
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const KeyTrail::ReferencingRows& entry = entries.at(index);
        // The count is optional; an ellipsis stands in for it until it is there.
        const QString count = entry.count ? rowCountText(*entry.count) : QStringLiteral("\u2026");
        m_buttons.at(index)->setText(
            QStringLiteral("%1 (%2): %3")
                .arg(entry.key.table.name, entry.key.columns.join(QStringLiteral(", ")), count));
    }
    setVisible(!entries.isEmpty());
}

} // namespace Tabulon
