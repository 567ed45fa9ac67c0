#pragma once

#include <QWidget>

class QButtonGroup;
class QLabel;
class QToolButton;

namespace Tabulon {

class AppModel;
class SqlTransaction;

// The bar above the workspace: the Data/Structure/SQL switch, Back, and what the workspace shows.
class WorkspaceHeaderView : public QWidget {
    Q_OBJECT
public:
    // `transaction`: the SQL workspace's, whose state the header shows while one is open.
    WorkspaceHeaderView(AppModel* model, const SqlTransaction* transaction, QWidget* parent = nullptr);

    QToolButton* dataButton() const { return m_data; }
    QToolButton* sqlButton() const { return m_sql; }
    QToolButton* structureButton() const { return m_structure; }
    // Returns to where the grid was before a key was followed; shown while there is such a place.
    QToolButton* backButton() const { return m_back; }
    // The title as it reads now: the table's name, the SQL line, or the hint.
    QLabel* titleLabel() const { return m_title; }
    QLabel* titleIcon() const { return m_titleIcon; }
    QLabel* rowsLabel() const { return m_rows; }
    // Shown in the Data workspace while the connection is lost (the SQL workspace has its own).
    QToolButton* reconnectButton() const { return m_reconnect; }
    // "In transaction · 3 statements · 2 min" while the user's transaction is open.
    QLabel* transactionLabel() const { return m_transaction; }
    // Shown for a connection its profile marks as production.
    QLabel* productionLabel() const { return m_production; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showMode();
    void showTitle();
    void showReconnect();
    void showTransaction();

    AppModel* m_model;
    QToolButton* m_data;
    QToolButton* m_sql;
    QToolButton* m_structure;
    QToolButton* m_back;
    QButtonGroup* m_modes;
    QLabel* m_titleIcon;
    QLabel* m_title;
    QLabel* m_rows;
    QToolButton* m_reconnect;
    const SqlTransaction* m_transactionPart;
    QLabel* m_transaction;
    QLabel* m_production;
};

} // namespace Tabulon
