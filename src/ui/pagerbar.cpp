/*
 * Builds the floating bar that moves the data grid from page to page and keeps its controls in
 * step with the page shown. Clicks and a typed page number go out to m_browsing, and these
 * handlers leave the page label alone. The new state comes back through change signals, which run
 * showPage to read it afresh. Sizing is separate: fitWidth tries one compactness level after
 * another until the bar fits the width it is given.
 */
#include "ui/pagerbar.h"

#include "persistence/apppreferences.h"
#include "ui/uistyle.h"
#include "workspace/browsedtable.h"
#include "workspace/shownresult.h"
#include "workspace/tablebrowsing.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace Tabulon {

PagerBar::PagerBar(TableBrowsing* browsing, const BrowsedTable* table, const ShownResult* shown,
                   const AppPreferences* preferences, QWidget* parent)
    : QFrame(parent)
    , m_browsing(browsing)
    , m_table(table)
{
    setObjectName(QStringLiteral("PagerBar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_previous =
        new QPushButton(Ui::symbolIcon(QStringLiteral("chevron.left"), palette().color(QPalette::ButtonText)),
                        QStringLiteral("Previous"), this);
    m_page = new QLabel(this);
    QFont digits = m_page->font();
    digits.setStyleHint(QFont::Monospace); // digits of equal width, so the bar does not jump while paging
    digits.setFamily(QStringLiteral("monospace"));
    m_page->setFont(digits);
    m_next = new QPushButton(
        Ui::symbolIcon(QStringLiteral("chevron.right"), palette().color(QPalette::ButtonText)),
        QStringLiteral("Next"), this);
    m_next->setLayoutDirection(Qt::RightToLeft); // the chevron after the word
    row->addWidget(m_previous);
    row->addWidget(m_page);
    row->addWidget(m_next);
    // A page number typed and confirmed with Return; numbers past the last page go to the last page.
    m_goTo = new QLineEdit(this);
    m_goTo->setPlaceholderText(QStringLiteral("Go to page"));
    m_goTo->setAccessibleName(QStringLiteral("Go to page"));
    // With this validator the field does not emit returnPressed while it is empty or holds 0, so
    // the handler below gets numbers from 1 up.
    m_goTo->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), m_goTo));
    m_goTo->setFixedWidth(m_goTo->fontMetrics().horizontalAdvance(QStringLiteral("Go to page")) + 24);
    m_last = new QPushButton(QStringLiteral("Last page"), this);
    row->addWidget(m_goTo);
    row->addWidget(m_last);

    // The accessible name keeps the full words; setCompactness restores a button's text from it
    // after dropping it.
    for (QPushButton* button : {m_previous, m_next, m_last}) {
        button->setAccessibleName(button->text());
        button->setToolTip(button->text());
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setStyleSheet(QStringLiteral("#PagerBar { border-radius: 18px; background: palette(window); }"));

    connect(m_previous, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->previousPage()); });
    connect(m_next, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->nextPage()); });
    connect(m_goTo, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const qint64 page = m_goTo->text().toLongLong(&ok);
        if (!ok)
            return;
        m_goTo->clear();
        // The field counts pages from 1 and goToPage from 0: typing 3 asks for page 2.
        Ui::start(m_browsing->goToPage(page - 1));
    });
    connect(m_last, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->lastPage()); });
    // Both signals need the same signature, or the list would have no single type for auto to
    // take.
    for (auto signal : {&BrowsedTable::pageChanged, &BrowsedTable::totalRowsChanged})
        connect(table, signal, this, &PagerBar::showPage);
    // The page number may stay the same here, but whether a further page follows can change, so
    // Next and Last page are refreshed too.
    connect(shown, &ShownResult::rowsChanged, this, &PagerBar::showPage);
    connect(preferences, &AppPreferences::pageSizeChanged, this, &PagerBar::showPage);
    showPage();
}

// Starts from the full layout on each call, so dropped words return once there is room again. If
// even level 2 is too wide, the bar still takes that level's size.
void PagerBar::fitWidth(int available)
{
    for (int level = 0; level <= 2; ++level) {
        setCompactness(level);
        if (sizeHint().width() <= available)
            break;
    }
    resize(sizeHint());
}

// Level 0 shows everything, level 1 leaves Previous and Next with their chevrons alone, and level
// 2 also hides the page field. Last page has no icon, so it keeps its words at every level.
void PagerBar::setCompactness(int level)
{
    m_previous->setText(level >= 1 ? QString() : m_previous->accessibleName());
    m_next->setText(level >= 1 ? QString() : m_next->accessibleName());
    m_goTo->setVisible(level < 2);
    // Applies the layout now rather than at a later layout request, so fitWidth measures the level
    // just set.
    if (QLayout* row = layout())
        row->activate();
}

// page() counts from 0: on page 0 the label reads "Page 1" and Previous is disabled.
void PagerBar::showPage()
{
    m_previous->setEnabled(m_table->page() >= 1);
    m_page->setText(QStringLiteral("Page ") + QString::number(m_table->page() + 1));
    m_next->setEnabled(m_browsing->canGoForward());
    m_last->setEnabled(m_browsing->canGoForward());
}

} // namespace Tabulon
