/*
 * Shows one DataTransfer as a label, a bar and a Cancel button, and hides itself while nothing
 * runs. The transfer's runningChanged and progressChanged signals both lead to one refresh that
 * reads the whole state from the transfer anew, so the view keeps no progress of its own. Cancel
 * goes straight to the transfer.
 */
#include "ui/transferprogressview.h"

#include "core/counttext.h"

#include "workspace/datatransfer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace Tabulon {

TransferProgressView::TransferProgressView(DataTransfer* transfer, QWidget* parent)
    : QWidget(parent)
    , m_transfer(transfer)
    , m_label(new QLabel)
    , m_bar(new QProgressBar)
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("transferProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    m_label->setObjectName(QStringLiteral("transferLabel"));
    m_bar->setAccessibleName(QStringLiteral("Transfer progress"));
    m_bar->setMaximumWidth(220);
    m_cancel->setObjectName(QStringLiteral("transferCancel"));
    // As wide as its word: a push button would otherwise take the status bar's spare width.
    m_cancel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, transfer, &DataTransfer::cancel);
    connect(transfer, &DataTransfer::runningChanged, this, &TransferProgressView::showProgress);
    connect(transfer, &DataTransfer::progressChanged, this, &TransferProgressView::showProgress);
    // No signal has arrived yet, so this first call sets the initial visibility.
    showProgress();
}

void TransferProgressView::showProgress()
{
    setVisible(m_transfer->isRunning());
    if (!m_transfer->isRunning())
        return;
    m_label->setText(m_transfer->title() + QLatin1Char(' ') + rowCountText(m_transfer->rows()));
    if (m_transfer->expectedRows() > 0) {
        m_bar->setRange(0, 1000);
        // Scaled to thousandths: 250 of 2000 expected rows gives 125. Rows beyond the expected
        // number stay at 1000.
        m_bar->setValue(int(std::min<qint64>(1000, m_transfer->rows() * 1000 / m_transfer->expectedRows())));
    } else if (m_transfer->permille() > 0) {
        // Without an expected row count, the transfer's own thousandths serve.
        m_bar->setRange(0, 1000);
        m_bar->setValue(m_transfer->permille());
    } else {
        m_bar->setRange(0, 0); // busy, amount unknown
    }
}

} // namespace Tabulon
