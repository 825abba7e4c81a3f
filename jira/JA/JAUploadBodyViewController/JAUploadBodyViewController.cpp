/*
 * Builds the upload sheet's body: a file-and-issue form and a progress page stacked in one grid
 * cell, a translucent shadow that can cover the whole body, and one upload progress sheet. The
 * upload button, or Return in the key field, opens the progress sheet, covers the body and hands
 * the file to the client on the background pool. Ending the progress sheet uncovers the body. Each
 * attempt gets a number, and its progress and result are dropped once a newer attempt has started
 * or the body is gone. jaValidSession enables the form; jaInvalidSession disables it and covers
 * it.
 */
#include "jira/JA/JAUploadBodyViewController/JAUploadBodyViewController.h"

#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAUploadingWindow/JAUploadingWindow.h"
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"
#include "jira/JA/UIViewStyle/UIViewStyle.h"
#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tressok {

using zk::platform::consoleLog;

JAUploadBodyViewController::JAUploadBodyViewController(JAController *client, QWidget *parent)
    : QWidget(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setObjectName(QStringLiteral("JAUploadBodyViewController"));
    containerView = new QWidget(this);
    containerView->setObjectName(QStringLiteral("containerView"));

    checkFileView = new QWidget(containerView);
    checkFileView->setObjectName(QStringLiteral("checkFileView"));
    auto *title = new QLabel(QStringLiteral("Attach the project to a Jira issue"), checkFileView);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    pathLabel = new QLabel(checkFileView);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    pathLabel->setTextFormat(Qt::PlainText);
    openFileButton = new QPushButton(QStringLiteral("Choose Another File\u2026"), checkFileView);
    openFileButton->setObjectName(QStringLiteral("openFileButton"));
    openFileButton->setAutoDefault(false);
    taskTextField = new QLineEdit(checkFileView);
    taskTextField->setObjectName(QStringLiteral("taskTextField"));
    taskTextField->setPlaceholderText(QStringLiteral("Issue key, for example PROJ-123"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), checkFileView);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    uploadFileButton = new QPushButton(QStringLiteral("Upload"), checkFileView);
    uploadFileButton->setObjectName(QStringLiteral("uploadFileButton"));
    uploadFileButton->setDefault(true);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), checkFileView));
    fileRow->addWidget(pathLabel, 1);
    fileRow->addWidget(openFileButton);
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("Issue:"), checkFileView));
    keyRow->addWidget(taskTextField, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(uploadFileButton);
    auto *form = new QVBoxLayout(checkFileView);
    form->setContentsMargins(16, 14, 16, 14);
    form->addWidget(title);
    form->addLayout(fileRow);
    form->addLayout(keyRow);
    form->addStretch();
    form->addLayout(buttons);

    uploadView = new QWidget(containerView);
    uploadView->setObjectName(QStringLiteral("uploadView"));
    auto *upload = new QVBoxLayout(uploadView);
    percentLabel = new QLabel(uploadView);
    percentLabel->setObjectName(QStringLiteral("percentLabel"));
    indication = new QProgressBar(uploadView);
    indication->setObjectName(QStringLiteral("indication"));
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    indication->setRange(0, 0);
    upload->addWidget(percentLabel);
    upload->addWidget(indication);
    // The form starts on show; setUploadActualView switches between the two pages.
    uploadView->hide();

    auto *pages = new QGridLayout(containerView);
    pages->setContentsMargins(0, 0, 0, 0);
    // Both pages share cell 0,0, so they lie on top of each other and only the visible one is
    // seen.
    pages->addWidget(checkFileView, 0, 0);
    pages->addWidget(uploadView, 0, 0);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(containerView);
    setMinimumSize(420, 150);

    // Made after containerView and on the same parent, so it is drawn above the form.
    shadow = new QWidget(this);
    shadow->setObjectName(QStringLiteral("shadow"));
    setTBackgroundColor(shadow, QColor(0, 0, 0, 102));

    // The progress sheet, one per body.
    jaUploadingWindow = new JAUploadingWindow(m_client, this);

    connect(uploadFileButton, &QPushButton::clicked, this, &JAUploadBodyViewController::uploadFileAction);
    connect(taskTextField, &QLineEdit::returnPressed, this, &JAUploadBodyViewController::uploadFileAction);
    connect(openFileButton, &QPushButton::clicked, this, &JAUploadBodyViewController::openFileAction);
    connect(cancelButton, &QPushButton::clicked, this, &JAUploadBodyViewController::cancelAction);
    // Ending the progress sheet makes the body usable again.
    connect(jaUploadingWindow, &QDialog::finished, this, [this] { coverBody(false); });
    // Runs last, once every widget it touches exists.
    viewDidLoad();
}

void JAUploadBodyViewController::viewDidLoad()
{
    // The cover is lifted again at once by jaValidSession: the body starts uncovered, with the
    // button and key field enabled.
    coverBody(true);
    jaValidSession();
}

void JAUploadBodyViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the shadow over the whole body as the body grows or shrinks.
    shadow->setGeometry(rect());
}

void JAUploadBodyViewController::coverBody(bool covered)
{
    // The geometry is set again here because the body may not have been resized since the shadow
    // was made; raise keeps it above containerView.
    shadow->setGeometry(rect());
    shadow->setVisible(covered);
    shadow->raise();
    // Only the key field follows the cover. The upload button keeps its state, and
    // uploadFileAction itself refuses while the progress sheet is visible.
    taskTextField->setEnabled(!covered);
}

void JAUploadBodyViewController::jaValidSession()
{
    uploadFileButton->setEnabled(true);
    taskTextField->setEnabled(true);
    shadow->hide();
}

void JAUploadBodyViewController::jaInvalidSession()
{
    // Unlike a cover from an upload, this disables the button as well.
    uploadFileButton->setEnabled(false);
    taskTextField->setEnabled(false);
    coverBody(true);
}

void JAUploadBodyViewController::setNewPathFile(const QString &path, const QString &name)
{
    filePath = path;
    fileName = name;
    // Only the name is shown; the path is kept in filePath for the upload.
    pathLabel->setText(name);
}

void JAUploadBodyViewController::uploadFileAction()
{
    const QString key = taskTextField->text();
    // Nothing starts without a key, while the session is invalid (button disabled), or while the
    // progress sheet is still up from an earlier attempt.
    if (key.isEmpty() || !uploadFileButton->isEnabled() || jaUploadingWindow->isVisible())
        return;
    jaUploadingWindow->beginSheet();
    jaUploadingWindow->setUploadingState(0, QStringLiteral("size is calculated"));
    // Records the file this attempt sends, so later changes to filePath do not affect it.
    zipFilePath = filePath;
    coverBody(true);

    // Numbers the attempt. If the sheet was closed on attempt 1 and the user starts attempt 2, a
    // late answer from attempt 1 sees 1 != 2 and is ignored.
    const quint64 attempt = ++m_attempt;
    // Copies are taken here, on the main thread, so the worker reads no member of the body.
    const QString path = zipFilePath;
    const QString name = fileName;
    const QString temporaryPackage = temporaryPackagePath;
    QPointer<JAUploadBodyViewController> self(this);
    // The package is removed before the body check, so an attached package goes even when the body
    // is already gone or the attempt is stale.
    auto result = [self, attempt, path, temporaryPackage](const JAErrorOpt &error) {
        const QString folder = QFileInfo(path).absolutePath();
        consoleLog(QStringLiteral("before delete src -> p1 = %1, p2 = %2").arg(path, folder));
        // Only a package that arrived goes; after a failure it stays for another try.
        if (!error && !temporaryPackage.isEmpty() && path == temporaryPackage) {
            QString problem;
            if (!removeTemporaryPackage(path, &problem))
                consoleLog(QStringLiteral("delete src rError -> %1").arg(problem));
        }
        // A destroyed body or a newer attempt means this answer has no sheet of its own to update.
        if (!self || attempt != self->m_attempt)
            return;
        self->uploadDidEnd(error);
    };
    auto progress = [self, attempt](qint64 sent, qint64 expected) {
        if (self && attempt == self->m_attempt)
            self->uploadProgress(sent, expected);
    };
    // The client reads the whole file before it sends; that starts off the main thread. A cancel
    // from now on counts for this attempt, even before the worker gets to it.
    JAController *client = m_client;
    // Taken before the worker is queued and handed to the client together with the file.
    const quint64 cancels = client->uploadCancels();
    zk::platform::backgroundPool().start([client, path, name, key, result, progress, cancels] {
        client->uploadFileInIssue(path, name, key, result, progress, cancels);
    });
}

void JAUploadBodyViewController::uploadProgress(qint64 sent, qint64 expected)
{
    // Example: expected 2,000,000 and sent 500,000 gives 100 / 2,000,000 × 500,000 = 25. Sent
    // above expected is held at 100. Expected 0 gives 0, with no division.
    const qint64 percent = expected > 0
                               ? static_cast<qint64>(std::clamp(100.0 / static_cast<double>(expected) *
                                                                    static_cast<double>(sent), 0.0, 100.0))
                               : 0;
    consoleLog(QStringLiteral("updateCallBack %1 %2 %3").arg(sent).arg(expected).arg(percent));
    // Example: sent 1,572,864 and expected 3,145,728 give " 1.5 / 3.00 mb".
    const QString text = QStringLiteral(" %1 / %2 mb")
                             .arg(static_cast<double>(sent) / 1024.0 / 1024.0, 0, 'f', 1)
                             .arg(static_cast<double>(expected) / 1024.0 / 1024.0, 0, 'f', 2);
    jaUploadingWindow->setUploadingState(percent, text);
}

void JAUploadBodyViewController::uploadDidEnd(const JAErrorOpt &error)
{
    // A success leaves the sheet open with DONE; the user ends it, and that uncovers the body.
    if (error)
        jaUploadingWindow->setErrorState(*error);
    else
        jaUploadingWindow->setSuccessState();
}

bool JAUploadBodyViewController::removeTemporaryPackage(const QString &packagePath, QString *error)
{
    const QFileInfo package(packagePath);
    // The canonical path resolves links and dot parts, so it compares correctly with the canonical
    // root. It is empty when the folder does not exist.
    const QString folder = package.absoluteDir().canonicalPath();
    const zk::platform::FolderResult root = zk::platform::privateTempRoot();
    // Without a root, rootPath is empty, so no folder counts as a work folder and only the file
    // can go.
    const QString rootPath = root.ok() ? QDir(root.path).canonicalPath() : QString();
    // A work folder is at least two levels below the root (root/<label>/<work folder>): a
    // subsystem's own folder, the root itself or any folder elsewhere never goes.
    const bool ownWorkFolder = !rootPath.isEmpty() && !folder.isEmpty() &&
                               folder.startsWith(rootPath + QLatin1Char('/')) &&
                               folder.mid(rootPath.size() + 1).contains(QLatin1Char('/'));
    // Example: with root /t/r, a package /t/r/lbl/w1/p.zip has folder /t/r/lbl/w1; the rest,
    // "lbl/w1", contains a slash, so all of w1 is removed. A package /t/r/lbl/p.zip leaves "lbl",
    // so only the file is removed.
    if (ownWorkFolder) {
        if (QDir(folder).removeRecursively())
            return true;
        *error = QStringLiteral("The folder \u201C%1\u201D could not be removed completely.").arg(folder);
        return false;
    }
    // Outside a work folder, only the package file itself is removed.
    QFile file(packagePath);
    if (file.remove())
        return true;
    *error = file.errorString();
    return false;
}

void JAUploadBodyViewController::openFileAction()
{
    QPointer<JAUploadBodyViewController> self(this);
    // The chosen file's own name becomes the attachment name. The QPointer leaves a body deleted
    // before the answer untouched.
    chooseOneFile(window(), [self](const QString &path) {
        if (self)
            self->setNewPathFile(path, QFileInfo(path).fileName());
    });
}

void JAUploadBodyViewController::cancelAction()
{
    // window() is this body's top-level widget; only when that is a dialog is it ended, with
    // result 0.
    if (auto *sheet = qobject_cast<QDialog *>(window()))
        sheet->done(0);
}

void JAUploadBodyViewController::setUploadActualView(QWidget *v)
{
    // Hides both pages before showing v, so only one is visible in the shared cell.
    uploadView->hide();
    checkFileView->hide();
    v->show();
}

void JAUploadBodyViewController::alert(const QString &title, const QString &message)
{
    runWarningAlert(window(), title, message);
}

QStringList JAUploadBodyViewController::getRelativePath(const QString &folder)
{
    QStringList paths;
    const QDir root(folder);
    // Lists files at every depth, hidden and system ones included; folders themselves are not
    // listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(root.relativeFilePath(it.next()));
    return paths;
}

} // namespace tressok
