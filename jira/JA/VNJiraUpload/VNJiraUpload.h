#pragma once
// The Jira upload sheet: the log-in page while there is no session, else the session header above
// the upload body, which attaches a file (by default the exported package) to an issue. The first
// upload sheet ever made for a user logs the Jira session out once.
#include "jira/JA/JAPagedWindowController/JAPagedWindowController.h"

namespace tressok {

class JAUploadBodyViewController;

// User-defaults key of the one-time log-out.
inline const QString kClearCache = QStringLiteral("kClearCach0");

class VNJiraUpload : public JAPagedWindowController {
    Q_OBJECT
public:
    // A new upload sheet for the file at path, attached under name; it takes the client's
    // delegate slot (client: the shared one when nullptr).
    static std::shared_ptr<VNJiraUpload> initWithName(const QString &name, const QString &path,
                                                      JAController *client = nullptr);

    JAUploadBodyViewController *bodyViewController = nullptr;
    QString name;
    QString path;

    // Shows the window as a sheet on the parent's window and returns at once.
    void beginSheet(QWidget *parentWindow);

protected:
    explicit VNJiraUpload(JAController *client);
    QWidget *bodyWidget() const override;
    void setDownloadViews() override;

private:
    void init();
};

} // namespace tressok
