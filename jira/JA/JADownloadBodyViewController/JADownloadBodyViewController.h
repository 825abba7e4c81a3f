#pragma once
// The body of the Jira download window: an issue key field and a button that fetches the issue
// and shows its project packages, newest first, in the attachment list. When the list's sheet ends
// after a completed download, the body closes the window.
#include "jira/JA/JAAttachmentObject/JAAttachmentObject.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tressok {

class JAController;
class JAListAttachedFilesWindow;

class JADownloadBodyViewController : public QWidget {
    Q_OBJECT
public:
    using Attachment = std::shared_ptr<const JAAttachmentObject>;

    // client: the Jira client (the shared one when nullptr).
    explicit JADownloadBodyViewController(JAController *client = nullptr, QWidget *parent = nullptr);

    QLineEdit *issueKeyTextField = nullptr;
    QPushButton *getAttachButton = nullptr;
    // Covers the body while it can't be used.
    QWidget *shadow = nullptr;
    // Why the last look-up showed nothing.
    QLabel *errorLabel = nullptr;
    JAListAttachedFilesWindow *jaListAttachedWindow = nullptr;
    // The list's save path, taken over when its sheet ends; null until then.
    QString path;

    void getAttachAction();
    // The attachments whose names end in ".vornic" (exactly), in their order.
    static QList<Attachment> filteredAttachments(const QList<Attachment> &attachments);
    // Newest first; attachments without a date last, in their order.
    static QList<Attachment> sortedByDateDescending(QList<Attachment> attachments);
    void jaValidSession();
    void jaInvalidSession();

    // The path of the download that was complete when the list's sheet last ended, while its file
    // is there; null otherwise.
    QString downloadedPath() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void viewDidLoad();
    void sheetDidEnd();

    JAController *m_client = nullptr;
    bool m_pathIsComplete = false;
    quint64 m_lookUp = 0;
};

} // namespace tressok
