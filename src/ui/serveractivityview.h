// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

namespace Tabulon {

class ServerActivity;

// "Server Activity": the server's sessions, refreshed every few seconds unless paused, the window's own
// marked, the chosen one's whole statement below, and "Cancel Statement" / "End Session", each asked
// first and answered with what the server said.
class ServerActivityView : public QDialog {
    Q_OBJECT
public:
    ServerActivityView(std::unique_ptr<ServerActivity> activity, const QString& connectionName,
                       QWidget* parent = nullptr);
    ~ServerActivityView() override;

    ServerActivity& activity() const { return *m_activity; }
    QTableWidget* table() const { return m_table; }
    QTreeWidget* locksTree() const { return m_locks; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* endButton() const { return m_end; }
    QLabel* answerLabel() const { return m_answer; }
    QPlainTextEdit* statementView() const { return m_statement; }

    // Asks before stopping a session; tests answer for the user.
    std::function<bool(const QString& question)> confirm;

    // "1.2 s", "3 min", "2 h 5 min": how long a session has been in its state.
    static QString durationText(qint64 milliseconds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSessions();
    void showChosen();
    void showLocks();
    qint64 chosenID() const;
    void stopChosen(bool wholeSession);

    std::unique_ptr<ServerActivity> m_activity;
    QTabWidget* m_pages;
    QTableWidget* m_table;
    QTreeWidget* m_locks;
    QLabel* m_locksProblem;
    QPlainTextEdit* m_statement;
    QLabel* m_answer;
    QPushButton* m_pause;
    QPushButton* m_refresh;
    QPushButton* m_cancel;
    QPushButton* m_end;
    bool m_userPaused = false;
};

} // namespace Tabulon
