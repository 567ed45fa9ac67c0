#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Tabulon {

class DataTransfer;

// The running export or import of a window: what it does, rows so far, a bar and Cancel. Hidden when
// none runs; the rest of the window stays usable meanwhile.
class TransferProgressView : public QWidget {
    Q_OBJECT
public:
    explicit TransferProgressView(DataTransfer* transfer, QWidget* parent = nullptr);

private:
    void showProgress();

    DataTransfer* m_transfer;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

} // namespace Tabulon
