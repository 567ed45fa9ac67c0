#pragma once

#include "core/userfacingerror.h"

#include <QString>

#include <exception>

namespace Tabulon {

// What an operation a view started came to, told to whoever started it: done (which includes overtaken by
// a later request, or nothing to do), or failed. The window's error line shows the same sentence, but it is
// only the display; a caller decides by this.
struct Outcome {
    // The failure as it was thrown, for a caller that asks what kind it was; absent when nothing failed.
    std::exception_ptr failure;
    // The sentence the window shows for the failure.
    QString message;

    bool failed() const { return bool(failure); }
    static Outcome done() { return {}; }
    static Outcome failedWith(std::exception_ptr failure, QString message)
    {
        return Outcome{std::move(failure), std::move(message)};
    }
    // A failure that is only its sentence.
    static Outcome refused(const QString& sentence)
    {
        return Outcome{std::make_exception_ptr(SentenceError(sentence)), sentence};
    }
};

} // namespace Tabulon
