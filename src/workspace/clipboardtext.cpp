// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/clipboardtext.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Tabulon {

void copyPlainText(const QString& text)
{
    // setText replaces every format the clipboard held with the one plain-text entry.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace Tabulon
