#pragma once

#include <QMainWindow>

namespace Tabulon {

class AppModel;

// One window: its own workspace model and the views over it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel* model, QWidget* parent = nullptr);

    AppModel* model() const { return m_model; }

private:
    AppModel* m_model;
};

} // namespace Tabulon
