#include "app/launch.h"

#include "core/connectionurl.h"
#include "ui/mainwindow.h"
#include "ui/tabulonapp.h"

namespace Tabulon {

namespace {

// Opens the request's windows; returns the last one, or none when it asks for none.
MainWindow* openRequested(TabulonApp& app, const LaunchRequest& request)
{
    MainWindow* last = nullptr;
    for (const QString& path : request.files)
        last = app.openFileInNewWindow(path);
    for (const QString& text : request.serverURLs) {
        // The URLs were read once already (here or by the start that handed them over).
        try {
            last = app.openServerFormInNewWindow(ConnectionURL::parseWithoutPassword(text));
        } catch (const ConnectionURLError&) {
        }
    }
    if (!last && request.newWindow)
        last = app.openNewWindow();
    return last;
}

} // namespace

void Launch::start(TabulonApp& app, const LaunchRequest& request)
{
    if (MainWindow* last = openRequested(app, request))
        app.bringToFront(last);
    else
        app.start();
}

void Launch::handOver(TabulonApp& app, const LaunchRequest& request)
{
    MainWindow* last = openRequested(app, request);
    if (!last && !app.windows().isEmpty())
        last = app.windows().last();
    if (!last)
        last = app.openNewWindow();
    app.bringToFront(last);
}

} // namespace Tabulon
