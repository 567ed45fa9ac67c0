/*
 * Shows the preferences in a window of its own and writes a changed control straight to the shared
 * AppPreferences. The traffic runs both ways: a control's signal calls a setter, and the
 * preferences' change signals call showPreferences(), which sets the controls with their signals
 * blocked so that the round trip ends there. The pickers are filled before anything is connected,
 * and the stored values are shown last.
 */
#include "ui/settingsview.h"

#include "persistence/apppreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// The number is kept as the item's data and the unit is only text: 100 with " rows" reads "100
// rows" and gives back 100.
QComboBox* picker(const QList<qint64>& values, const QString& unit)
{
    auto* box = new QComboBox;
    for (qint64 value : values)
        box->addItem(QString::number(value) + unit, value);
    return box;
}

// Setting the index would emit currentIndexChanged and write to the preferences. A value not in
// the list makes findData() return -1 and leaves the picker blank; unblocked, the empty
// currentData() would then be stored as 0.
void selectValue(QComboBox* box, qint64 value)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

// The pickers are filled here, ahead of the connections in the body. Adding the first item to an
// empty combo box makes it current and emits currentIndexChanged, which would otherwise overwrite
// the stored preference with the first allowed value.
SettingsView::SettingsView(std::shared_ptr<AppPreferences> preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_preferences(std::move(preferences))
    , m_pageSize(picker(AppPreferenceValues::allowedPageSizes, QStringLiteral(" rows")))
    , m_queryTimeout(picker(AppPreferenceValues::allowedQueryTimeouts, QStringLiteral(" seconds")))
    , m_autoLimit(new QCheckBox(QStringLiteral("Add LIMIT 1000 to SELECT queries by default")))
    , m_readTimeout(picker(AppPreferenceValues::allowedReadTimeouts, QStringLiteral(" seconds")))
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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(group);
    layout->addStretch(1);
    setFixedWidth(460);

    // The slots read currentData() and ignore the index, so the order of the allowed values can
    // change without touching them.
    connect(m_pageSize, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setPageSize(m_pageSize->currentData().toLongLong()); });
    connect(m_queryTimeout, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setQueryTimeoutSeconds(m_queryTimeout->currentData().toLongLong()); });
    // The raw pointer stays valid because this window holds a share of the preferences.
    connect(m_autoLimit, &QCheckBox::toggled, m_preferences.get(), &AppPreferences::setAutoLimitSelects);
    connect(m_readTimeout, &QComboBox::currentIndexChanged, this,
            [this] { m_preferences->setReadTimeoutSeconds(m_readTimeout->currentData().toLongLong()); });

    // Another window (the SQL workspace's own switch) may change a preference while this one is open.
    connect(m_preferences.get(), &AppPreferences::pageSizeChanged, this, &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::queryTimeoutSecondsChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::autoLimitSelectsChanged, this,
            &SettingsView::showPreferences);
    connect(m_preferences.get(), &AppPreferences::readTimeoutSecondsChanged, this,
            &SettingsView::showPreferences);
    showPreferences();
}

// Sets all controls whichever preference changed; those already right are left as they are.
void SettingsView::showPreferences()
{
    selectValue(m_pageSize, m_preferences->pageSize());
    selectValue(m_queryTimeout, m_preferences->queryTimeoutSeconds());
    selectValue(m_readTimeout, m_preferences->readTimeoutSeconds());
    // toggled is emitted for setChecked() as well as for a click, so it needs the same blocking as
    // the pickers. This blocker lasts to the end of the method.
    const QSignalBlocker blocker(m_autoLimit);
    m_autoLimit->setChecked(m_preferences->autoLimitSelects());
}

} // namespace Tabulon
