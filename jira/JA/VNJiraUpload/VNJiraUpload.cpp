/*
 * Builds the Jira upload sheet on top of the shared paged-window base. Creation stores the name
 * and path before init runs. init does a one-time logout keyed on a user setting, registers with
 * the client, and makes a hidden upload body. Each time the base sets up the download views, the
 * body gets the file path and name again.
 */
#include "jira/JA/VNJiraUpload/VNJiraUpload.h"

#include "jira/JA/JAUploadBodyViewController/JAUploadBodyViewController.h"
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <QDialog>

namespace tressok {

using zk::platform::consoleLog;

std::shared_ptr<VNJiraUpload> VNJiraUpload::initWithName(const QString &name, const QString &path, JAController *client)
{
    std::shared_ptr<VNJiraUpload> upload(new VNJiraUpload(client));
    // name and path are set before init, because init copies path into the body.
    upload->name = name;
    upload->path = path;
    upload->init();
    return upload;
}

VNJiraUpload::VNJiraUpload(JAController *client)
    : JAPagedWindowController(client)
{
    windowObject()->setObjectName(QStringLiteral("VNJiraUpload"));
}

void VNJiraUpload::init()
{
    const auto settings = zk::platform::standardSettings();
    // The flag is written before the logout is asked for, so later sheets skip it even if the
    // logout fails; the logout's result is ignored.
    if (!settings->boolValue(kClearCache, false)) {
        settings->setValue(kClearCache, true);
        client()->logout([](const JAErrorOpt &) {});
    }
    registerWithClient();
    bodyViewController = new JAUploadBodyViewController(client(), bodyView);
    bodyViewController->hide();
    bodyViewController->temporaryPackagePath = path;
    consoleLog(QStringLiteral("?? %1").arg(describe(bodyViewController)));
}

QWidget *VNJiraUpload::bodyWidget() const
{
    return bodyViewController;
}

void VNJiraUpload::setDownloadViews()
{
    // The base does its setup first; the body is then pointed at the file again.
    JAPagedWindowController::setDownloadViews();
    bodyViewController->setNewPathFile(path, name);
}

void VNJiraUpload::beginSheet(QWidget *parentWindow)
{
    // With no parent this does nothing; it does not fall back to the window's own parent as the
    // free beginSheet does.
    if (parentWindow)
        tressok::beginSheet(window(), parentWindow);
}

} // namespace tressok
