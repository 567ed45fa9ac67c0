#pragma once

#include <QWidget>

class QLabel;

namespace Tabulon {

class AppModel;

// The start screen of a window without an open database.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel* model, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    AppModel* m_model;
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace Tabulon
