#pragma once

#include <QWidget>

class QStackedWidget;

namespace Tabulon {

class AppModel;
class WelcomeView;

// The root content of a window: the start screen, or the open database once the model shows one.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(AppModel* model, QWidget* parent = nullptr);

    WelcomeView* welcomeView() const { return m_welcome; }
    QWidget* databasePage() const { return m_database; }
    // The page the model's screen asks for.
    QWidget* currentPage() const;

private:
    void showScreen();

    AppModel* m_model;
    QStackedWidget* m_pages;
    WelcomeView* m_welcome;
    QWidget* m_database;
};

} // namespace Tabulon
