/*
 * Builds the window where the user edits the application's shared preferences, and works out where
 * to put it on screen. Changes to the controls pass through the constructor's connections into the
 * AppPreferences setters; its change signals come back to showPreferences, which reloads the
 * controls from the stored values. That reload must not write values back, so combo boxes and
 * check boxes are set with their signals blocked. placeOver stands apart from this loop and only
 * measures and moves the window.
 */
#include "ui/settingsview.h"

#include "persistence/apppreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace Tabulon {

namespace {

// The number is also stored as the item's data, so handlers read it with currentData() and never
// parse the label: 30 with the unit " seconds" shows "30 seconds" and yields 30. The box has no
// parent until the constructor adds it to the form.
QComboBox* picker(const QList<qint64>& values, const QString& unit)
{
    auto* box = new QComboBox;
    for (qint64 value : values)
        box->addItem(QString::number(value) + unit, value);
    return box;
}

void selectValue(QComboBox* box, qint64 value)
{
    // Without the blocker, setting the index would run the picker's handler and write to the
    // preferences. For a value not among the choices findData gives -1, which shows nothing
    // selected; currentData() is then empty and the handler would store 0.
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

SettingsView::SettingsView(std::shared_ptr<AppPreferences> preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_preferences(std::move(preferences))
    , m_pageSize(picker(AppPreferenceValues::allowedPageSizes, QStringLiteral(" rows")))
    , m_queryTimeout(picker(AppPreferenceValues::allowedQueryTimeouts, QStringLiteral(" seconds")))
    , m_autoLimit(new QCheckBox(QStringLiteral("Add LIMIT 1000 to SELECT queries by default")))
    , m_readTimeout(picker(AppPreferenceValues::allowedReadTimeouts, QStringLiteral(" seconds")))
    , m_compactRows(new QCheckBox(QStringLiteral("Compact grid rows")))
    , m_idleTransaction(picker(AppPreferenceValues::allowedIdleTransactionMinutes, QStringLiteral(" min")))
    , m_backupToolFolder(new QLineEdit)
{
    setWindowTitle(QStringLiteral("Tabulon Settings"));
    // Like the platform's settings window, it does not keep the application running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* group = new QGroupBox;
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Default page size"), m_pageSize);
    form->addRow(QStringLiteral("Query timeout"), m_queryTimeout);
    form->addRow(m_autoLimit);
    // Tabulon's own reads: a page, a count, a table's structure. Past it the window offers Reconnect.
    form->addRow(QStringLiteral("Read timeout"), m_readTimeout);
    form->addRow(m_compactRows);
    // An open transaction of the user's holds its locks against everyone else: past this it is pointed out.
    form->addRow(QStringLiteral("Idle transaction warning"), m_idleTransaction);
    // Where Back Up and Restore find pg_dump, mariadb-dump and their kin when they aren't on the PATH.
    m_backupToolFolder->setPlaceholderText(QStringLiteral("Found on the PATH"));
    m_backupToolFolder->setAccessibleName(QStringLiteral("Backup tools folder"));
    form->addRow(QStringLiteral("Backup tools folder"), m_backupToolFolder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->addStretch(1);
    setFixedWidth(460);

    // Escape closes it, as it closes the platform's settings windows and dialogs.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // The pickers need a lambda because the signal carries an index while the setter takes the
    // number kept as item data; a check box's toggled(bool) goes straight to its setter.
    connect(m_pageSize, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setPageSize(m_pageSize->currentData().toLongLong()); });
    connect(m_queryTimeout, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setQueryTimeoutSeconds(m_queryTimeout->currentData().toLongLong()); });
    connect(m_autoLimit, &QCheckBox::toggled, m_preferences.get(), &AppPreferences::setAutoLimitSelects);
    connect(m_compactRows, &QCheckBox::toggled, m_preferences.get(), &AppPreferences::setCompactRows);
    connect(m_readTimeout, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setReadTimeoutSeconds(m_readTimeout->currentData().toLongLong()); });
    // editingFinished comes on Return or when the field loses focus, so a half-typed path is not
    // stored at every keystroke.
    connect(m_backupToolFolder, &QLineEdit::editingFinished, this,
            [this] { m_preferences->setBackupToolFolder(m_backupToolFolder->text()); });
    connect(m_idleTransaction, &QComboBox::currentIndexChanged, this, [this] {
        m_preferences->setIdleTransactionMinutes(m_idleTransaction->currentData().toLongLong());
    });

    // Another window (the SQL workspace's own switch) may change a preference while this one is open.
    connect(m_preferences.get(), &AppPreferences::pageSizeChanged, this, &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::queryTimeoutSecondsChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::autoLimitSelectsChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::readTimeoutSecondsChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::compactRowsChanged, this, &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::idleTransactionMinutesChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::backupToolFolderChanged, this,
            &SettingsView::showPreferences);
    // The signals above report only later changes, so the first fill is made here.
    showPreferences();
}

void SettingsView::placeOver(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The size is read below, so it must be settled first, even if the window was never shown.
    adjustSize();
    // The frame is not known before the first show: room is left for a title bar and borders.
    const QMargins frame = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                  geometry().top() - frameGeometry().top(),
                                                  frameGeometry().right() - geometry().right(),
                                                  frameGeometry().bottom() - geometry().bottom())
                                       : QMargins(8, 32, 8, 8);
    // The rectangle to centre and clamp includes the frame: with the guessed margins, the 460 wide
    // content counts as 8 + 460 + 8 = 476.
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveCenter(window ? window->frameGeometry().center() : area.center());
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919, a 476
    // wide frame starts at 1444 at most. The inner max keeps the upper bound from falling below
    // the lower, which std::clamp forbids; a frame wider than the area starts at its left edge.
    placed.moveLeft(
        std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(
        std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
    move(placed.topLeft()); // a window's position is its frame's
}

void SettingsView::showPreferences()
{
    selectValue(m_pageSize, m_preferences->pageSize());
    selectValue(m_queryTimeout, m_preferences->queryTimeoutSeconds());
    selectValue(m_readTimeout, m_preferences->readTimeoutSeconds());
    selectValue(m_idleTransaction, m_preferences->idleTransactionMinutes());
    // Both blockers last to the end of the function and keep setChecked from emitting toggled,
    // which would call the setter again.
    const QSignalBlocker blocker(m_autoLimit);
    m_autoLimit->setChecked(m_preferences->autoLimitSelects());
    const QSignalBlocker densityBlocker(m_compactRows);
    m_compactRows->setChecked(m_preferences->compactRows());
    // setText does not emit editingFinished, so no blocker is needed; the comparison spares an
    // unchanged field's cursor and undo history.
    if (m_backupToolFolder->text() != m_preferences->backupToolFolder())
        m_backupToolFolder->setText(m_preferences->backupToolFolder());
}

} // namespace Tabulon
