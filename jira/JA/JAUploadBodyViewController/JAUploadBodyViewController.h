#pragma once
// The body of the Jira upload sheet: the name of the file to send, an issue key, and the upload
// button that attaches the file to that issue while the upload progress sheet shows how it goes.
// The user may pick another file to send instead. The temporary package handed to the sheet is
// removed (with its work folder) once it has been attached; a failed or cancelled upload keeps it,
// so the user can try again.
#include "jira/JA/JAError/JAError.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tressok {

class JAController;
class JAUploadingWindow;

class JAUploadBodyViewController : public QWidget {
    Q_OBJECT
public:
    // client: the Jira client (the shared one when nullptr).
    explicit JAUploadBodyViewController(JAController *client = nullptr, QWidget *parent = nullptr);

    // The file the upload button sends, and the attachment name it is sent under.
    QString filePath;
    QString fileName;
    // The file of the running or last attempt.
    QString zipFilePath;
    // The temporary package the sheet was made for: the one file this body removes.
    QString temporaryPackagePath;

    JAUploadingWindow *jaUploadingWindow = nullptr;
    QLineEdit *taskTextField = nullptr;
    QLabel *pathLabel = nullptr;
    QPushButton *uploadFileButton = nullptr;
    QWidget *shadow = nullptr;
    QWidget *checkFileView = nullptr;
    QWidget *uploadView = nullptr;
    QWidget *containerView = nullptr;
    QPushButton *openFileButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *percentLabel = nullptr;
    QProgressBar *indication = nullptr;

    void setNewPathFile(const QString &path, const QString &name);
    void uploadFileAction();
    void openFileAction();
    // Ends the upload sheet, back to the window it is on.
    void cancelAction();
    void jaValidSession();
    void jaInvalidSession();
    void setUploadActualView(QWidget *v);
    void alert(const QString &title, const QString &message);
    // The path, relative to the folder, of every file below it.
    static QStringList getRelativePath(const QString &folder);

    // An attempt's progress (bytes sent, bytes expected) and end.
    void uploadProgress(qint64 sent, qint64 expected);
    void uploadDidEnd(const JAErrorOpt &error);

    // Removes an attached temporary package: its work folder when that is a folder of its own
    // inside the private temporary root, else the package file alone. False with the reason when
    // something stayed.
    static bool removeTemporaryPackage(const QString &packagePath, QString *error);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void viewDidLoad();
    void coverBody(bool covered);

    JAController *m_client = nullptr;
    quint64 m_attempt = 0;
};

} // namespace tressok
