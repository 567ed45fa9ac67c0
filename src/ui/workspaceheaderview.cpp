/*
 * Mirrors the state of the model in a bar and sends the user's choices back to it. Signals from
 * the model and its parts lead to the show functions, which read the current state afresh and set
 * the widgets, so they can run in any order and any number of times. The segments work in the
 * other direction: checking one asks the model for a mode, and the model's answer then decides
 * which segment stays checked. The constructor connects everything first and then runs each show
 * function once, because signals report only later changes.
 */
#include "ui/workspaceheaderview.h"

#include "core/counttext.h"

#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace Tabulon {

namespace {

// The button comes back without a parent; the picker's layout gives it one. The icon colour is
// taken from the palette at this moment and is not updated here afterwards.
QToolButton* segment(const QString& text, const QString& symbol, const QPalette& palette)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setIcon(Ui::symbolIcon(symbol, palette.color(QPalette::ButtonText)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(false);
    // Expanding width lets the three segments fill the picker's fixed 300 pixels.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(30);
    return button;
}

} // namespace

// The palette can be read in the initializers because the QWidget base is constructed first. Model
// and transaction are kept as plain pointers and not owned, so both must outlive the bar's use of
// them.
WorkspaceHeaderView::WorkspaceHeaderView(AppModel* model, const SqlTransaction* transaction, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_data(segment(QStringLiteral("Data"), QStringLiteral("tablecells"), palette()))
    , m_sql(segment(QStringLiteral("SQL"), QStringLiteral("terminal"), palette()))
    , m_structure(segment(QStringLiteral("Structure"), QStringLiteral("list.bullet"), palette()))
    , m_back(new QToolButton)
    , m_modes(new QButtonGroup(this))
    , m_titleIcon(new QLabel)
    , m_title(new QLabel)
    , m_rows(new QLabel)
    , m_reconnect(new QToolButton)
    , m_transactionPart(transaction)
    , m_transaction(new QLabel)
    , m_production(new QLabel(QStringLiteral("Production")))
{
    m_transaction->setObjectName(QStringLiteral("transactionLabel"));
    m_transaction->setTextFormat(Qt::PlainText);
    m_production->setObjectName(QStringLiteral("productionLabel"));
    m_production->setToolTip(QStringLiteral("A production database: every statement that writes asks first"));
    m_reconnect->setObjectName(QStringLiteral("headerReconnectButton"));
    m_reconnect->setText(QStringLiteral("Reconnect"));
    m_data->setObjectName(QStringLiteral("dataSegment"));
    m_sql->setObjectName(QStringLiteral("sqlSegment"));
    m_structure->setObjectName(QStringLiteral("structureSegment"));
    m_back->setObjectName(QStringLiteral("headerBackButton"));
    m_back->setText(QStringLiteral("Back"));
    m_back->setIcon(Ui::symbolIcon(QStringLiteral("chevron.left"), palette().color(QPalette::ButtonText)));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setToolTip(QStringLiteral("Back to where the grid was before following a key"));
    m_modes->addButton(m_data);
    m_modes->addButton(m_structure);
    m_modes->addButton(m_sql);
    // Checking one segment unchecks the previous one, so a single switch emits toggled twice: true
    // for the new segment and false for the old. The group only coordinates the buttons; their
    // order on screen comes from the layout below.
    m_modes->setExclusive(true);
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("workspacePicker"));
    picker->setAccessibleName(QStringLiteral("Workspace"));
    picker->setFixedWidth(300);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    pickerLayout->addWidget(m_data);
    pickerLayout->addWidget(m_structure);
    pickerLayout->addWidget(m_sql);

    // A table name comes from the database and may look like markup; plain text shows a name such
    // as <b>x as written.
    m_title->setTextFormat(Qt::PlainText);
    Ui::makeSecondary(m_rows);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(picker, 0, Qt::AlignVCenter);
    layout->addWidget(m_back, 0, Qt::AlignVCenter);
    layout->addWidget(m_titleIcon, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addWidget(m_rows, 0, Qt::AlignVCenter);
    // Pushes the transaction, production and reconnect widgets to the right edge.
    layout->addStretch(1);
    layout->addWidget(m_transaction, 0, Qt::AlignVCenter);
    layout->addWidget(m_production, 0, Qt::AlignVCenter);
    layout->addWidget(m_reconnect, 0, Qt::AlignVCenter);

    // The switch follows the segment becoming checked, not a click: a screen reader presses a checkable
    // button by toggling it, which clicks nothing. showMode() checks the segment of the mode already shown,
    // so only a segment of another mode switches.
    const auto onChecked = [this](QToolButton* segment, WorkspaceMode mode) {
        // The mode is captured by value, since the handler outlives this call.
        connect(segment, &QToolButton::toggled, this, [this, mode](bool checked) {
            // Pressing SQL while in Data passes here once, for the SQL segment; the false from
            // Data is ignored. The mode test also ends the loop with showMode(): when that checks
            // the segment of the current mode, the resulting toggled stops here.
            if (!checked || m_model->workspaceMode() == mode)
                return;
            // SQL needs no table, so it is the one mode that can be entered without a table
            // chosen.
            if (mode == WorkspaceMode::sql) {
                m_model->showSQLWorkspace();
            } else if (m_model->browsedTable().table()) {
                Ui::start(mode == WorkspaceMode::table ? m_model->showTableWorkspace()
                                                       : m_model->showStructureWorkspace());
            }
            // Without a table there is nothing to show in Data or Structure: the switch stays where it was.
            showMode();
        });
    };
    onChecked(m_data, WorkspaceMode::table);
    onChecked(m_structure, WorkspaceMode::structure);
    onChecked(m_sql, WorkspaceMode::sql);
    connect(m_back, &QToolButton::clicked, this, [this] { Ui::start(m_model->goBack()); });
    // Captures only the view, so each connection below can hold its own copy after the constructor
    // returns. It asks canGoBack() again whenever the key trail, the staged changes or the session
    // change.
    const auto showBack = [this] { m_back->setVisible(m_model->canGoBack()); };
    connect(&m_model->keyTrail(), &KeyTrail::backStackChanged, this, showBack);
    connect(&m_model->stagedChanges(), &StagedChanges::changesChanged, this, showBack);
    connect(&m_model->connection(), &OpenConnection::sessionChanged, this, showBack);
    connect(m_model, &AppModel::workspaceModeChanged, this, &WorkspaceHeaderView::showMode);
    connect(m_model, &AppModel::workspaceModeChanged, this, &WorkspaceHeaderView::showTitle);
    connect(&m_model->connection(), &OpenConnection::nameChanged, this, &WorkspaceHeaderView::showTitle);
    connect(&m_model->browsedTable(), &BrowsedTable::tableChanged, this, &WorkspaceHeaderView::showTitle);
    // The count and the estimate have signals of their own, so the title is rebuilt when either
    // changes, even if the table stays the same.
    connect(&m_model->browsedTable(), &BrowsedTable::totalRowsChanged, this, &WorkspaceHeaderView::showTitle);
    connect(&m_model->browsedTable(), &BrowsedTable::estimatedRowsChanged, this,
            &WorkspaceHeaderView::showTitle);
    connect(m_reconnect, &QToolButton::clicked, this, [this] { Ui::start(m_model->reconnect()); });
    connect(&m_model->queryRun(), &QueryRun::stateChanged, this, &WorkspaceHeaderView::showReconnect);
    connect(m_model, &AppModel::workspaceModeChanged, this, &WorkspaceHeaderView::showReconnect);
    // The two signals have the same signature, which is what lets one list hold both.
    for (auto signal : {&SqlTransaction::stateChanged, &SqlTransaction::idleChanged})
        connect(transaction, signal, this, &WorkspaceHeaderView::showTransaction);
    // The profile matters here because showTransaction() also sets the production label.
    connect(&m_model->connection(), &OpenConnection::profileChanged, this,
            &WorkspaceHeaderView::showTransaction);
    // Runs with the handlers already connected, yet requests no switch: the segment it checks
    // belongs to the current mode.
    showMode();
    showTitle();
    showReconnect();
    showBack();
    showTransaction();
}

// Updates two independent labels: the state of the transaction and the production mark. The texts
// and styles are set even when a label is hidden; visibility alone decides what is seen.
void WorkspaceHeaderView::showTransaction()
{
    m_transaction->setText(m_transactionPart->stateText());
    m_transaction->setVisible(m_transactionPart->isOpen());
    // An idle transaction holds its locks against everyone else: it is shown in the warning colour.
    m_transaction->setStyleSheet(m_transactionPart->isIdle()
                                     ? QStringLiteral("color: #d73a49; font-weight: 600;")
                                     : QStringLiteral("font-weight: 600;"));
    m_transaction->setToolTip(m_transactionPart->isIdle() ? m_transactionPart->idleText()
                                                          : QStringLiteral("Not committed until Commit"));
    // Without a profile, production is false and the label is hidden.
    const std::optional<ConnectionProfile>& profile = m_model->connection().profile();
    const bool production = profile && profile->production;
    m_production->setVisible(production);
    // The profile's colour marks the window; production without one shows in the warning colour.
    const QString color = production && profile->color ? *profile->color : QStringLiteral("#d73a49");
    // The colour is inserted into the style sheet as text, so it must be in a form Qt style sheets
    // accept, such as #2266aa. The colour of a profile not marked as production is not used here.
    m_production->setStyleSheet(
        QStringLiteral(
            "color: white; background: %1; border-radius: 4px; padding: 1px 6px; font-weight: 600;")
            .arg(color));
}

void WorkspaceHeaderView::showReconnect()
{
    // Either condition can change alone, so both the query state and the workspace mode are
    // connected to this function.
    m_reconnect->setVisible(m_model->workspaceMode() != WorkspaceMode::sql &&
                            m_model->queryRun().state() == AppModel::QueryExecutionState::disconnected);
}

void WorkspaceHeaderView::showMode()
{
    // Whatever is neither SQL nor Structure falls to Data. Checking a segment that is already
    // checked emits nothing, so repeated calls cost no switch.
    const WorkspaceMode mode = m_model->workspaceMode();
    (mode == WorkspaceMode::sql         ? m_sql
     : mode == WorkspaceMode::structure ? m_structure
                                        : m_data)
        ->setChecked(true);
}

void WorkspaceHeaderView::showTitle()
{
    const std::optional<TableInfo>& table = m_model->browsedTable().table();
    const bool sql = m_model->workspaceMode() == WorkspaceMode::sql;
    // Starts from the bar's own palette on each call, so the secondary colour of the hint does not
    // linger once a table is shown. The font is likewise set in both branches.
    QPalette titlePalette = palette();
    // SQL mode comes first: even with a table chosen, the title names the connection and the icon
    // and row count are hidden.
    if (sql || !table) {
        m_title->setText(sql ? QStringLiteral("Run SQL against ") + m_model->connection().name()
                             : QStringLiteral("Choose a table from the sidebar"));
        m_title->setFont(font());
        titlePalette.setColor(QPalette::WindowText, Ui::secondaryColor(palette()));
        m_titleIcon->hide();
        m_rows->hide();
    } else {
        m_title->setText(table->name);
        m_title->setFont(Ui::headlineFont());
        const QString symbol =
            table->kind == TableInfo::Kind::view ? QStringLiteral("eye") : QStringLiteral("tablecells");
        m_titleIcon->setPixmap(Ui::symbolIcon(symbol, palette().color(QPalette::WindowText)).pixmap(16, 16));
        // A pixmap does not tell which symbol it was drawn from; the property keeps the name
        // readable.
        m_titleIcon->setProperty("symbol", symbol);
        m_titleIcon->show();
        const std::optional<qint64>& total = m_model->browsedTable().totalRows();
        const std::optional<qint64>& estimate = m_model->browsedTable().estimatedRows();
        // An exact total wins over an estimate. The tests ask whether a number is present, not
        // whether it is above zero: a total of 0 is shown as such even beside an estimate of 500,
        // while an estimate of 500 alone gets the "≈" prefix.
        m_rows->setVisible(total.has_value() || estimate.has_value());
        m_rows->setText(total      ? rowCountText(*total)
                        : estimate ? QStringLiteral("\u2248 ") + rowCountText(*estimate)
                                   : QString());
    }
    m_title->setPalette(titlePalette);
}

void WorkspaceHeaderView::paintEvent(QPaintEvent*)
{
    // A bar: the window's background a shade off, with a hairline under it.
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    // The shade moves away from the background in either theme: a light grey of 240 darkens to
    // about 230, a dark one of 40 lightens to about 46.
    painter.fillRect(rect(), window.lightness() > 128 ? window.darker(104) : window.lighter(115));
    painter.setPen(Ui::separatorColor(palette()));
    // Drawn after the fill, which would otherwise cover it. The bottom of a QRect is its last
    // pixel row, so the line stays inside the bar.
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}

} // namespace Tabulon
