#pragma once
// The body of the combined Jira window: an upload page (the file to offer, an issue key, an upload
// button) and a download page (an issue key whose attachments, all of them, go to the attachment
// list).
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tressok {

class JAController;
class JAListAttachedFilesWindow;

class JABodyViewController : public QWidget {
    Q_OBJECT
public:
    // client: the Jira client (the shared one when nullptr).
    explicit JABodyViewController(JAController *client = nullptr, QWidget *parent = nullptr);

    QWidget *containerView = nullptr;
    QWidget *checkFileView = nullptr;
    QWidget *uploadView = nullptr;
    QWidget *downloadWrapper = nullptr;
    QWidget *checkDownloadFiles = nullptr;
    QWidget *receivingAttachmentsView = nullptr;
    QLabel *pathLabel = nullptr;
    QLineEdit *keyTextField = nullptr;
    QLineEdit *keyDownloadTextField = nullptr;
    QPushButton *uploadButton = nullptr;
    QPushButton *openFileButton = nullptr;
    QPushButton *getListButton = nullptr;
    QProgressBar *spinerView = nullptr;
    QString pathFile;
    JAListAttachedFilesWindow *jaListAttachedWindow = nullptr;

    void getListAttachedFilesAction();
    void setDownloadActualView(QWidget *v);
    void setUploadActualView(QWidget *v);
    void setPathfile(const QString &path);
    void errorMessage(const QString &text);
    void openFileAction();
    void uploadAction();
    void jaValidSession();
    void jaInvalidSession();

private:
    void viewDidLoad();

    JAController *m_client = nullptr;
};

} // namespace tressok
