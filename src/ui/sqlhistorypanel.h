#pragma once

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Tabulon {

class SqlHistoryStore;

// The searchable history: words to look for, a connection to keep to, the matching runs newest first,
// and "Open in Editor" for the chosen one.
class SqlHistoryPanel : public QDialog {
    Q_OBJECT
public:
    SqlHistoryPanel(std::shared_ptr<SqlHistoryStore> store, const QString& currentConnection,
                    QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QComboBox* connectionPicker() const { return m_connection; }
    QListWidget* list() const { return m_list; }
    QPushButton* openButton() const { return m_open; }

Q_SIGNALS:
    // The user chose a statement to work on again.
    void reopenRequested(const QString& sql);

private:
    void showMatches();
    void reopenChosen();

    std::shared_ptr<SqlHistoryStore> m_store;
    QLineEdit* m_search;
    QComboBox* m_connection;
    QListWidget* m_list;
    QPushButton* m_open;
};

} // namespace Tabulon
