#pragma once

#include <QWidget>

class QLabel;

namespace Tabulon {

// The centred "nothing to show here" placeholder: a large symbol, a title and an optional description.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& symbol, const QString& title, const QString& description = {},
                    QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    const QString& symbol() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbol();

    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
};

} // namespace Tabulon
