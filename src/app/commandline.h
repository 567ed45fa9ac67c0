#pragma once

#include "app/launchrequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

// The command line: `tabulon [--new-window] [--new-instance] [FILE | URL]...`, `--help`, `--version`.
class CommandLine {
public:
    enum class Action { launch, showHelp, showVersion, fail };
    struct Result {
        Action action = Action::launch;
        LaunchRequest request; // for launch
        QString message;       // for fail: one sentence saying what is wrong
    };

    // `arguments` come without the program name; relative paths are taken from `workingDirectory`.
    static Result parse(const QStringList& arguments, const QString& workingDirectory);
    // Help and the version are answered before anything touches the window system, so they work without a
    // display (in a terminal over SSH, in a package check); this looks for them in the raw arguments.
    static std::optional<Action> informationAsked(const QStringList& arguments);

    static QString helpText();
    static QString versionText();
};

} // namespace Tabulon
