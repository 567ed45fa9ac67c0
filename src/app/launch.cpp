/*
 * Turns a launch request into windows, for the first start and for requests that arrive later.
 * Both ways go through openRequested() and differ in what happens when it opens nothing: start()
 * falls back to the application's usual start, openHandedOver() to a window already there or a new
 * one. handOver() puts a question in front when the request is large, and the answer then leads to
 * the same openHandedOver().
 */
#include "app/launch.h"

#include "app/instanceservice.h"

#include "core/connectionurl.h"
#include "ui/mainwindow.h"
#include "ui/tabulonapp.h"
#include "workspace/appmodel.h"

#include <QMessageBox>
#include <QPushButton>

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
    // newWindow counts only when nothing else opened: one file together with newWindow gives one
    // window, not two.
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
    // Five windows open directly, six ask first. Paths in leftOut are not counted, as they open
    // nothing.
    if (request.windowCount() > LaunchRequest::windowsWithoutAsking) {
        askBeforeOpening(app, request);
        return;
    }
    openHandedOver(app, request);
}

void Launch::openHandedOver(TabulonApp& app, const LaunchRequest& request)
{
    MainWindow* last = openRequested(app, request);
    if (!last && !app.windows().isEmpty())
        last = app.windows().last();
    // From here on there is a window to carry the message and to be brought to the front.
    if (!last)
        last = app.openNewWindow();
    if (!request.leftOut.isEmpty())
        last->model()->setInfoMessage(InstanceService::leftOutMessage(request.leftOut));
    app.bringToFront(last);
}

void Launch::askBeforeOpening(TabulonApp& app, const LaunchRequest& request)
{
    // Whoever asked may be a script gone wrong: many windows at once are opened only when the user agrees.
    QWidget* front = app.windows().isEmpty() ? nullptr : app.windows().last();
    auto* box = new QMessageBox(front);
    box->setObjectName(QStringLiteral("openManyWindowsQuestion"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Tabulon"));
    box->setText(QStringLiteral("Open %1 windows?").arg(request.windowCount()));
    box->setInformativeText(QStringLiteral("Tabulon was asked to open %1 files and connections, each in a "
                                           "window of its own.")
                                .arg(request.windowCount()));
    QPushButton* open =
        box->addButton(QStringLiteral("Open %1 Windows").arg(request.windowCount()), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both land on Cancel, so a stray key press opens nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The request is copied because the caller's object is gone by the time the user answers. With
    // the application as context, the connection ends with it, so the reference cannot dangle.
    QObject::connect(box, &QMessageBox::finished, &app, [&app, box, open, request] {
        if (box->clickedButton() == open)
            openHandedOver(app, request);
    });
    // Returns at once, unlike exec(), so the bus call that led here gets its reply without waiting
    // for the answer.
    box->open();
    if (front)
        app.bringToFront(qobject_cast<MainWindow*>(front));
}

} // namespace Tabulon
