/*
 * Builds the upload progress sheet: an uploading page, an error page and a success page stacked in
 * one grid cell, with one button below them. setUploadingState, setErrorState and setSuccessState
 * change the text and the button's label; the first two also switch the page on show. The button,
 * Escape and closing the window all go through cancelAction, which tells the client to cancel and
 * ends the dialog.
 */
#include "jira/JA/JAUploadingWindow/JAUploadingWindow.h"

#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tressok {

namespace {
// Plain text, so an error description or size line is never read as markup.
QLabel *centredLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

JAUploadingWindow::JAUploadingWindow(JAController *client, QWidget *parent)
    : QDialog(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setObjectName(QStringLiteral("JAUploadingWindow"));
    setWindowTitle(QStringLiteral("Uploading"));

    containerView = new QWidget(this);
    containerView->setObjectName(QStringLiteral("containerView"));

    uploadingView = new QWidget(containerView);
    uploadingView->setObjectName(QStringLiteral("uploadingView"));
    auto *uploading = new QVBoxLayout(uploadingView);
    uploading->addStretch();
    QLabel *title = centredLabel(uploadingView, QStringLiteral("uploadingTitle"));
    title->setText(QStringLiteral("Uploading to Jira"));
    uploading->addWidget(title);
    uploadingProgressBar = new QProgressBar(uploadingView);
    uploadingProgressBar->setObjectName(QStringLiteral("uploadingProgressBar"));
    // The bar holds a percentage.
    uploadingProgressBar->setRange(0, 100);
    uploadingProgressBar->setTextVisible(false);
    uploading->addWidget(uploadingProgressBar);
    sizeLabel = centredLabel(uploadingView, QStringLiteral("sizeLabel"));
    uploading->addWidget(sizeLabel);
    uploading->addStretch();

    errorView = new QWidget(containerView);
    errorView->setObjectName(QStringLiteral("errorView"));
    auto *error = new QVBoxLayout(errorView);
    error->addStretch();
    errortitle = centredLabel(errorView, QStringLiteral("errortitle"));
    QFont bold = errortitle->font();
    bold.setBold(true);
    errortitle->setFont(bold);
    errorMessage = centredLabel(errorView, QStringLiteral("errorMessage"));
    errorMessage->setStyleSheet(QStringLiteral("color: #c0392b;"));
    error->addWidget(errortitle);
    error->addWidget(errorMessage);
    error->addStretch();

    successView = new QWidget(containerView);
    successView->setObjectName(QStringLiteral("successView"));
    auto *success = new QVBoxLayout(successView);
    QLabel *done = centredLabel(successView, QStringLiteral("successTitle"));
    done->setText(QStringLiteral("Uploaded"));
    success->addWidget(done);

    // The three pages lie on top of each other, each over the whole container.
    auto *pages = new QGridLayout(containerView);
    pages->addWidget(uploadingView, 0, 0);
    pages->addWidget(errorView, 0, 0);
    pages->addWidget(successView, 0, 0);

    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    auto *column = new QVBoxLayout(this);
    column->addWidget(containerView, 1);
    column->addLayout(buttons);
    resize(400, 170);

    connect(cancelButton, &QPushButton::clicked, this, &JAUploadingWindow::cancelAction);
    // The sheet starts on the uploading page.
    setActualView(uploadingView);
}

void JAUploadingWindow::beginSheet()
{
    tressok::beginSheet(this);
}

void JAUploadingWindow::setActualView(QWidget *v)
{
    // The pages share one cell, so all are hidden before the chosen one is shown.
    for (QWidget *page : {uploadingView, errorView, successView})
        page->hide();
    v->show();
}

void JAUploadingWindow::setUploadingState(qint64 percent, const QString &otherInfo)
{
    sizeLabel->setText(otherInfo);
    // Examples: percent 0 shows 1, 42 shows 42, 150 shows 100.
    uploadingProgressBar->setValue(percent > 0 ? static_cast<int>(std::min<qint64>(percent, 100)) : 1);
    // An earlier error or success turns the button into Close, so each new attempt sets Cancel
    // again.
    cancelButton->setText(QStringLiteral("Cancel"));
    setActualView(uploadingView);
}

void JAUploadingWindow::setErrorState(const JAError &error)
{
    errortitle->setText(QStringLiteral("Error"));
    errorMessage->setText(error.description());
    // Nothing is running any more, so the button only ends the sheet.
    cancelButton->setText(QStringLiteral("Close"));
    setActualView(errorView);
}

void JAUploadingWindow::setSuccessState()
{
    sizeLabel->setText(QStringLiteral("DONE"));
    // The uploading page stays on show, with its size line reading DONE.
    cancelButton->setText(QStringLiteral("Close"));
}

void JAUploadingWindow::cancelAction()
{
    // The cancel is sent on every press, including Close after a success or error.
    m_client->cancelUpload();
    done(0);
}

void JAUploadingWindow::reject()
{
    // Escape and closing the window take the same path as the button, so the client is told to
    // cancel and the dialog ends with result 0.
    cancelAction();
}

} // namespace tressok
