#include "ui/sqlworkspaceview.h"

#include "persistence/apppreferences.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Tabulon {

SQLWorkspaceView::SQLWorkspaceView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(10);

    m_editor = new QPlainTextEdit(panel);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_editor->setMinimumHeight(140);
    m_editor->setMaximumHeight(220);
    m_editor->setTabChangesFocus(false);
    m_editor->document()->setDocumentMargin(8);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid palette(mid); border-radius: 8px; "
                       "background: palette(base); }"));
    panelLayout->addWidget(m_editor);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(12);
    m_run = new QPushButton(panel);
    m_run->setDefault(true);
    m_reconnect = new QPushButton(
        Ui::symbolIcon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::ButtonText)),
        QStringLiteral("Reconnect"), panel);
    m_autoLimit = new QCheckBox(QStringLiteral("Auto LIMIT 1000"), panel);
    m_status = new QLabel(panel);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_spinner = new QProgressBar(panel);
    m_spinner->setRange(0, 0); // busy
    m_spinner->setFixedSize(48, 12);
    m_spinner->setTextVisible(false);
    m_running = new QLabel(panel);
    m_running->setForegroundRole(QPalette::PlaceholderText);
    m_history = new QToolButton(panel);
    m_history->setText(QStringLiteral("History"));
    m_history->setIcon(
        Ui::symbolIcon(QStringLiteral("clock.arrow.circlepath"), palette().color(QPalette::ButtonText)));
    m_history->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_history->setPopupMode(QToolButton::InstantPopup);
    m_history->setMenu(new QMenu(m_history));
    controls->addWidget(m_run);
    controls->addWidget(m_reconnect);
    controls->addWidget(m_autoLimit);
    controls->addWidget(m_status);
    controls->addWidget(m_spinner);
    controls->addWidget(m_running);
    controls->addStretch(1);
    controls->addWidget(m_history);
    panelLayout->addLayout(controls);
    m_layout->addWidget(panel);
    m_layout->addStretch(1); // replaced by the result view

    // Ctrl+Return runs, and only runs: while a statement runs the button is Cancel, which has no shortcut.
    auto* runShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    runShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(runShortcut, &QShortcut::activated, this, [this] {
        if (m_run->isEnabled() && m_model->queryExecutionState() == AppModel::QueryExecutionState::idle)
            m_model->runSQL();
    });

    connect(m_run, &QPushButton::clicked, this, [this] {
        const auto state = m_model->queryExecutionState();
        if (state == AppModel::QueryExecutionState::running)
            m_model->cancelQuery();
        else if (state == AppModel::QueryExecutionState::idle)
            m_model->runSQL();
    });
    connect(m_reconnect, &QPushButton::clicked, this, [this] { m_model->reconnect(); });
    connect(m_autoLimit, &QCheckBox::toggled, this, [this](bool on) { m_model->setAutoLimitSelects(on); });
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            [this] { m_model->setSqlText(m_editor->toPlainText()); });

    connect(model, &AppModel::queryExecutionStateChanged, this, &SQLWorkspaceView::showState);
    connect(model, &AppModel::sqlStatusMessageChanged, this, &SQLWorkspaceView::showState);
    connect(model, &AppModel::autoLimitSelectsChanged, this, &SQLWorkspaceView::showState);
    connect(model->preferences().get(), &AppPreferences::queryTimeoutSecondsChanged, this,
            &SQLWorkspaceView::showState);
    connect(model, &AppModel::sqlHistoryChanged, this, &SQLWorkspaceView::showHistory);
    connect(model, &AppModel::sqlTextChanged, this, &SQLWorkspaceView::showSQLText);
    showSQLText();
    showState();
    showHistory();
}

void SQLWorkspaceView::setResultView(QWidget* view)
{
    QLayoutItem* old = m_layout->takeAt(1);
    delete old;
    if (m_resultView)
        m_resultView->deleteLater();
    m_resultView = view;
    m_layout->addWidget(view, 1);
}

void SQLWorkspaceView::showSQLText()
{
    // Only a change from elsewhere (a history item, an open) is written back, so typing keeps the caret.
    if (m_editor->toPlainText() != m_model->sqlText())
        m_editor->setPlainText(m_model->sqlText());
}

void SQLWorkspaceView::showState()
{
    using State = AppModel::QueryExecutionState;
    const State state = m_model->queryExecutionState();
    const bool active = state == State::running || state == State::cancelling;
    m_run->setIcon(Ui::symbolIcon(active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                  palette().color(QPalette::ButtonText)));
    m_run->setText(state == State::running      ? QStringLiteral("Cancel")
                   : state == State::cancelling ? QStringLiteral("Cancelling…")
                                                : QStringLiteral("Run"));
    m_run->setEnabled(state == State::idle || state == State::running);
    m_reconnect->setVisible(state == State::disconnected);
    {
        const QSignalBlocker blocker(m_autoLimit);
        m_autoLimit->setChecked(m_model->autoLimitSelects());
    }
    m_status->setText(m_model->sqlStatusMessage());
    const qint64 timeout =
        m_model->queryTimeoutOverride().value_or(m_model->preferences()->queryTimeoutSeconds());
    m_running->setText(QStringLiteral("Running (%1 s timeout)").arg(timeout));
    m_running->setVisible(state == State::running);
    m_spinner->setVisible(state == State::running);
}

void SQLWorkspaceView::showHistory()
{
    QMenu* menu = m_history->menu();
    menu->clear();
    for (const QString& text : m_model->sqlHistory()) {
        // Choosing an entry only puts its text in the editor; it does not run it.
        QString title = text;
        title.replace(QLatin1Char('&'), QLatin1String("&&")); // an ampersand is not a mnemonic here
        menu->addAction(title, this, [this, text] { m_model->setSqlText(text); });
    }
    m_history->setVisible(!m_model->sqlHistory().isEmpty());
}

} // namespace Tabulon
