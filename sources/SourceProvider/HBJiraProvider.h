#pragma once
// Jira as a source: open runs the Jira download window and hands a downloaded package to the
// script's delegate; save shows the Jira upload sheet on the loader's window with the temporary
// package. Everything about Jira itself (sign-in, issue, attachments, transfer) happens in those
// windows; the source keeps no reference to them.
#include "sources/SourceProvider/HBSourceProvider.h"

class HBJiraProvider : public HBSourceProvider {
    Q_OBJECT
public:
    explicit HBJiraProvider(QObject *parent = nullptr);

    // Returns once the Jira window has closed and its result has been passed on.
    void openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                  HBChangeUIWindowDelegate *uiWindowDelegate) override;
    // Returns as soon as the upload sheet is on screen.
    void saveFileWithName(const QString &name, const QString &tempPath,
                          const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                          HBChangeUIWindowDelegate *uiWindowDelegate) override;

    // The attachment name of a package saved under the document's title: it ends in ".vornic", the
    // only attachments the download window lists.
    static QString attachmentNameForTitle(const QString &title);
};
