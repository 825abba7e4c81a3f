/*
 * Builds the download window on top of the shared paged-window base. create registers with the
 * client and makes a hidden download body, which the base receives through bodyWidget. run drives
 * one application-modal loop at a time. After the dialog closes, run reports the body's downloaded
 * path to the callback, or a null text if the dialog is gone.
 */
#include "jira/JA/JMWindowController/JMWindowController.h"

#include "jira/JA/JADownloadBodyViewController/JADownloadBodyViewController.h"
#include "platform/Log.h"

#include <QDialog>
#include <QPointer>

namespace tressok {

using zk::platform::consoleLog;

std::shared_ptr<JMWindowController> JMWindowController::create(JAController *client)
{
    // The constructor is protected, so outside code gets a controller only through create, and
    // init always runs after construction.
    std::shared_ptr<JMWindowController> controller(new JMWindowController(client));
    controller->init();
    return controller;
}

JMWindowController::JMWindowController(JAController *client)
    : JAPagedWindowController(client)
{
    windowObject()->setObjectName(QStringLiteral("JMWindowController"));
}

void JMWindowController::init()
{
    registerWithClient();
    // The body is parented to bodyView and stays hidden until the base shows it.
    bodyViewController = new JADownloadBodyViewController(client(), bodyView);
    bodyViewController->hide();
    consoleLog(QStringLiteral("?? %1").arg(describe(bodyViewController)));
}

QWidget *JMWindowController::bodyWidget() const
{
    return bodyViewController;
}

void JMWindowController::run(const RunCallBack &callBack)
{
    // Without a callback, run neither shows the window nor reports anything.
    if (!callBack) {
        consoleLog(QStringLiteral("JMWindowController run: needs a callback"));
        return;
    }
    if (m_running) {
        // One loop per window: a second run would end with the first.
        consoleLog(QStringLiteral("JMWindowController run: the window is running already"));
        // A second, nested run gets a null text right away and leaves the first loop alone.
        callBack(QString());
        return;
    }
    // Holding a shared reference keeps the controller alive through exec, even if every other
    // owner lets go while the loop runs.
    const std::shared_ptr<JAPagedWindowController> keep = shared_from_this();
    QPointer<QDialog> dialog = window();
    // A window that could not be built is reported as no download.
    if (!dialog) {
        callBack(QString());
        return;
    }
    m_running = true;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    m_running = false;
    // The loop also ends when the application quits; the window does not stay up after its run.
    if (dialog)
        dialog->hide();
    // bodyViewController is read only when the dialog still exists; if the dialog was destroyed
    // during exec, the answer is a null text.
    callBack(dialog ? bodyViewController->downloadedPath() : QString());
}

} // namespace tressok
