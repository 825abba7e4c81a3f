/*
 * Builds a widget with two page pairs. The upload side has a file-and-key form and an "Uploading…"
 * page; the download side has an issue-key form and a busy bar. Each pair shares one grid cell,
 * and a setter shows one page of it at a time. The constructor creates the widgets and wires the
 * buttons, then viewDidLoad lays out the pages and restores the last chosen path from the client.
 * "Show Attachments" fetches the typed issue and hands its attachments to the attachment list
 * window.
 */
#include "jira/JA/JABodyViewController/JABodyViewController.h"

#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"
#include "jira/JA/UIViewStyle/UIViewStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tressok {

// Without a client, the process-wide shared controller is used. It is set before viewDidLoad runs,
// since that step needs it.
JABodyViewController::JABodyViewController(JAController *client, QWidget *parent)
    : QWidget(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setObjectName(QStringLiteral("JABodyViewController"));
    containerView = new QWidget(this);
    checkFileView = new QWidget(containerView);
    checkFileView->setObjectName(QStringLiteral("checkFileView"));
    pathLabel = new QLabel(checkFileView);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    // Plain text, so a path that contains markup characters is shown as it stands.
    pathLabel->setTextFormat(Qt::PlainText);
    openFileButton = new QPushButton(QStringLiteral("Choose File\u2026"), checkFileView);
    keyTextField = new QLineEdit(checkFileView);
    uploadButton = new QPushButton(QStringLiteral("Upload"), checkFileView);
    auto *check = new QGridLayout(checkFileView);
    check->addWidget(pathLabel, 0, 0);
    check->addWidget(openFileButton, 0, 1);
    check->addWidget(keyTextField, 1, 0);
    check->addWidget(uploadButton, 1, 1);
    uploadView = new QWidget(containerView);
    uploadView->setObjectName(QStringLiteral("uploadView"));
    auto *upload = new QVBoxLayout(uploadView);
    upload->addWidget(new QLabel(QStringLiteral("Uploading\u2026"), uploadView));

    downloadWrapper = new QWidget(this);
    checkDownloadFiles = new QWidget(downloadWrapper);
    checkDownloadFiles->setObjectName(QStringLiteral("checkDownloadFiles"));
    keyDownloadTextField = new QLineEdit(checkDownloadFiles);
    keyDownloadTextField->setObjectName(QStringLiteral("keyDownloadTextField"));
    getListButton = new QPushButton(QStringLiteral("Show Attachments"), checkDownloadFiles);
    getListButton->setObjectName(QStringLiteral("getListButton"));
    auto *download = new QHBoxLayout(checkDownloadFiles);
    download->addWidget(keyDownloadTextField, 1);
    download->addWidget(getListButton);
    receivingAttachmentsView = new QWidget(downloadWrapper);
    receivingAttachmentsView->setObjectName(QStringLiteral("receivingAttachmentsView"));
    spinerView = new QProgressBar(receivingAttachmentsView);
    spinerView->setTextVisible(false);
    auto *receiving = new QVBoxLayout(receivingAttachmentsView);
    receiving->addWidget(spinerView);

    // containerView and downloadWrapper get their grid layouts only in viewDidLoad.
    auto *column = new QVBoxLayout(this);
    column->addWidget(containerView);
    column->addWidget(downloadWrapper);

    connect(getListButton, &QPushButton::clicked, this, &JABodyViewController::getListAttachedFilesAction);
    connect(openFileButton, &QPushButton::clicked, this, &JABodyViewController::openFileAction);
    connect(uploadButton, &QPushButton::clicked, this, &JABodyViewController::uploadAction);
    viewDidLoad();
}

void JABodyViewController::viewDidLoad()
{
    // The list window is created with the same client as this widget, and this widget as its
    // parent.
    jaListAttachedWindow = new JAListAttachedFilesWindow(m_client, this);
    auto *uploadPages = new QGridLayout(containerView);
    uploadPages->addWidget(uploadView, 0, 0);
    // Both pages sit in cell (0, 0), so they overlap, and visibility alone decides which one is
    // seen.
    uploadPages->addWidget(checkFileView, 0, 0);
    auto *downloadPages = new QGridLayout(downloadWrapper);
    downloadPages->addWidget(checkDownloadFiles, 0, 0);
    downloadPages->addWidget(receivingAttachmentsView, 0, 0);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    spinerView->setRange(0, 0);
    setUploadActualView(checkFileView);
    setDownloadActualView(checkDownloadFiles);
    setTBackgroundColor(this, QColor(0, 0, 0, 102));
    // The last path stored in the client comes back into the label when the widget is built.
    pathFile = m_client->pathFile();
    pathLabel->setText(pathFile);
}

void JABodyViewController::getListAttachedFilesAction()
{
    // The QPointer lets the callback see whether this widget was destroyed before the reply came.
    QPointer<JABodyViewController> self(this);
    m_client->getIssueObject(keyDownloadTextField->text(), [self](std::shared_ptr<JAIssueObject> issue, const JAErrorOpt &) {
        // When no issue arrives, the callback returns without changing the list or showing an
        // error.
        if (!self || !issue)
            return;
        // Every attachment in the server's order, and the table is not reloaded.
        self->jaListAttachedWindow->attachments = issue->attachments();
        self->jaListAttachedWindow->beginSheet();
    });
}

void JABodyViewController::setDownloadActualView(QWidget *v)
{
    // Both pages are hidden first, so v may be either one and exactly one ends up visible.
    receivingAttachmentsView->hide();
    checkDownloadFiles->hide();
    v->show();
}

void JABodyViewController::setUploadActualView(QWidget *v)
{
    uploadView->hide();
    checkFileView->hide();
    v->show();
}

void JABodyViewController::setPathfile(const QString &path)
{
    pathLabel->setText(path);
    // The label, the client and the member are kept in step; the client's copy is what viewDidLoad
    // reads back later.
    m_client->setPathFile(path);
    pathFile = path;
}

void JABodyViewController::errorMessage(const QString &text)
{
    // The alert is anchored to the top-level window that holds this widget.
    runWarningAlert(window(), QStringLiteral("Error"), text);
}

void JABodyViewController::openFileAction()
{
    QPointer<JABodyViewController> self(this);
    chooseOneFile(window(), [self](const QString &path) {
        if (self)
            self->setPathfile(path);
    });
}

void JABodyViewController::uploadAction()
{
    setUploadActualView(uploadView);
}

void JABodyViewController::jaValidSession()
{
    // The upload button is enabled here and disabled by jaInvalidSession, so the two must be
    // called in pairs to track the session.
    uploadButton->setEnabled(true);
}

void JABodyViewController::jaInvalidSession()
{
    uploadButton->setEnabled(false);
}

} // namespace tressok
