#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Tabulon {

class AppPreferences;

// The Settings window: the three shared preferences, each control bound directly to the one
// AppPreferences of the process. A change is written at once; there is nothing to confirm or cancel.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(std::shared_ptr<AppPreferences> preferences, QWidget* parent = nullptr);

    QComboBox* pageSizePicker() const { return m_pageSize; }
    QComboBox* queryTimeoutPicker() const { return m_queryTimeout; }
    QCheckBox* autoLimitToggle() const { return m_autoLimit; }
    QComboBox* readTimeoutPicker() const { return m_readTimeout; }
    QComboBox* idleTransactionPicker() const { return m_idleTransaction; }
    QLineEdit* backupToolFolderField() const { return m_backupToolFolder; }
    QCheckBox* compactRowsToggle() const { return m_compactRows; }

    // Centres the window over `window` (the screen's middle without one), kept wholly on that screen.
    void placeOver(const QWidget* window);

private:
    void showPreferences();

    std::shared_ptr<AppPreferences> m_preferences;
    QComboBox* m_pageSize;
    QComboBox* m_queryTimeout;
    QCheckBox* m_autoLimit;
    QComboBox* m_readTimeout;
    QCheckBox* m_compactRows;
    QComboBox* m_idleTransaction;
    QLineEdit* m_backupToolFolder;
};

} // namespace Tabulon
