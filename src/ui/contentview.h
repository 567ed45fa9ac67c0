#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace Tabulon {

class AppModel;
class DatabaseView;
class WelcomeView;

// The root content of a window: the start screen, or the open database once the model shows one. It
// owns the SQLite file picker and shows the model's error and information messages, one alert at a time.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel* model, QWidget* parent = nullptr);

    WelcomeView* welcomeView() const { return m_welcome; }
    DatabaseView* databaseView() const { return m_database; }
    QWidget* databasePage() const;
    // The page the model's screen asks for.
    QWidget* currentPage() const;

    // The SQLite file picker: one file, of any type.
    void presentImporter();
    QFileDialog* importer() const { return m_importer; }
    // What the picker does with the files it returns: the first one is opened.
    void importerCompleted(const QStringList& files);

    // The alert on screen, if any: "Database Error" or "Tabulon".
    QMessageBox* alert() const { return m_alert; }

    // The question about an unknown SSH host key, while the model asks it.
    QMessageBox* hostKeyQuestion() const { return m_hostKeyQuestion; }

private:
    void showScreen();
    void showAlerts();
    void showHostKeyQuestion();

    AppModel* m_model;
    QStackedWidget* m_pages;
    WelcomeView* m_welcome;
    DatabaseView* m_database;
    QPointer<QFileDialog> m_importer;
    QPointer<QMessageBox> m_alert;
    bool m_alertIsError = false;
    QPointer<QMessageBox> m_hostKeyQuestion;
};

} // namespace Tabulon
