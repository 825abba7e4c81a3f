/*
 * Runs one transfer of the cloud container: it starts the download or upload of the service
 * manager's request, draws its progress and then offers the next step. setStatus sets both buttons
 * and the text for a status and stores it, and action reads that stored status: in process it only
 * logs, after success it opens the downloaded document or returns to the provider choice, after an
 * error it runs performAction again. Callbacks from the manager hold the pane by QPointer and drop
 * their result once it is gone.
 */
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudLoadingVC.h"

#include "platform/Log.h"
#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/PublicHelpers/TitleColorr.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudPaneHelpers.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBGChangeUIStateDelegate.h"
#include "sources/SourceProvider/ViewControllers/Views/PPAProgressIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using hbcloudpane::text;
using zk::platform::consoleLog;

HBCloudLoadingVC::HBCloudLoadingVC(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HBCloudLoadingVC"));
    // The backdrop lies under everything and follows the pane's size.
    m_justBG = new QLabel(this);
    m_justBG->setObjectName(QStringLiteral("justBG"));
    m_justBG->setScaledContents(true);
    m_justBG->lower();
    m_loadingView = new QWidget(this);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_loadingView->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 36, 30, 24);
    layout->setSpacing(14);
    m_backgroundImage = new QLabel(this);
    m_backgroundImage->setObjectName(QStringLiteral("backgroundImage"));
    m_backgroundImage->setAlignment(Qt::AlignCenter);
    m_backgroundImage->setMinimumHeight(150);
    m_statusImage = new QLabel(this);
    m_statusImage->setObjectName(QStringLiteral("statusImage"));
    m_statusImage->setAlignment(Qt::AlignCenter);
    m_statusImage->setFixedHeight(56);
    m_textField = new QLabel(this);
    m_textField->setObjectName(QStringLiteral("textField"));
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setAlignment(Qt::AlignCenter);
    m_textField->setWordWrap(true);
    QPalette textPalette = m_textField->palette();
    textPalette.setColor(QPalette::WindowText, Qt::white);
    m_textField->setPalette(textPalette);
    // Progress is a value against a maximum, both doubles; minProgress and maxProgress reset it to
    // 0 of 1 and 1 of 1.
    m_progressIndicator = new PPAProgressIndicator(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setFixedHeight(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_buttonCancel = new HBButton(this);
    m_buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    m_buttonCancel->setText(QStringLiteral("Cancel"));
    m_buttonCancel->setFixedSize(110, 30);
    m_buttonAction = new HBButton(this);
    m_buttonAction->setObjectName(QStringLiteral("buttonAction"));
    m_buttonAction->setFixedSize(110, 30);
    buttons->addStretch(1);
    buttons->addWidget(m_buttonCancel);
    buttons->addWidget(m_buttonAction);
    buttons->addStretch(1);

    layout->addWidget(m_backgroundImage, 1);
    layout->addWidget(m_statusImage);
    layout->addWidget(m_textField);
    layout->addWidget(m_progressIndicator);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(m_buttonAction, &QAbstractButton::clicked, this, &HBCloudLoadingVC::action);
    connect(m_buttonCancel, &QAbstractButton::clicked, this, &HBCloudLoadingVC::actionCancel);
}

HBCloudLoadingVC::~HBCloudLoadingVC() = default;

void HBCloudLoadingVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The backdrop is not in the layout, so it is stretched over the whole pane on each resize.
    m_justBG->setGeometry(rect());
}

quint64 HBCloudLoadingVC::loadType() const
{
    const auto manager = serviceManager();
    // Without a manager the pane counts as download mode (0).
    return manager ? manager->loadType() : 0;
}

void HBCloudLoadingVC::awakeFromNib()
{
    hbcloudpane::setQuietButtonImages(*m_buttonCancel);
    hbcloudpane::setLitButtonImages(*m_buttonAction);
    TitleColorr::setupWithNormalTextColor(*m_buttonCancel, QStringLiteral("FFFFFF"), true);
    TitleColorr::setupWithNormalTextColor(*m_buttonAction, QStringLiteral("FFFFFF"), true);
}

void HBCloudLoadingVC::setStatusImage(const QString &name)
{
    m_statusImageName = name;
    // An empty name clears the picture rather than looking up a resource.
    m_statusImage->setPixmap(name.isEmpty() ? QPixmap() : HBImages::imageForResource(name));
}

void HBCloudLoadingVC::setBackgroundImage(const QString &name)
{
    m_backgroundImageName = name;
    m_backgroundImage->setPixmap(HBImages::imageForResource(name));
}

// Resets text, bar, status picture and backdrop for the current mode without starting a transfer.
void HBCloudLoadingVC::updateViewState()
{
    m_textField->clear();
    minProgress();
    m_progressIndicator->setIsTransparent(false);
    setStatusImage(QString());
    setBackgroundImage(text(loadType() == 1 ? kBGUploadImgName : kBGDownloadImgName));
    m_justBG->setPixmap(HBImages::imageForResource(QStringLiteral("gradBG")));
}

void HBCloudLoadingVC::performAction()
{
    // Cleared so no file from an earlier run is kept while this transfer runs.
    m_destinationUrl.clear();
    // In process disables the action button before the transfer starts, and action() only logs in
    // that state, so a second press cannot start another.
    setStatus(HBLoadingStatusInProcess);
    m_progressIndicator->setIsTransparent(false);
    setStatusImage(QString());
    if (loadType() == 1) {
        setBackgroundImage(text(kBGUploadImgName));
        upload();
    } else {
        download();
    }
}

void HBCloudLoadingVC::setStatus(quint64 status)
{
    // Both button titles depend on the mode; e.g. success in save mode gives an enabled "OK" and a
    // disabled Cancel, in open mode an enabled "Open" and an enabled Cancel.
    const bool save = loadType() == 1;
    const QString modeTitle = save ? QStringLiteral("OK") : QStringLiteral("Open");
    switch (status) {
    case HBLoadingStatusInProcess:
        m_buttonAction->setEnabled(false);
        m_buttonAction->setText(modeTitle);
        m_buttonCancel->setEnabled(true);
        m_textField->setText(text(save ? kTitleUploadHelp : kTitleDownloadProcess));
        break;
    case HBLoadingStatusSuccess:
        m_buttonAction->setEnabled(true);
        m_buttonAction->setText(modeTitle);
        m_buttonCancel->setEnabled(!save);
        m_textField->setText(text(save ? kTitleUploadHelp : kTitleDownloadSuccess));
        break;
    case HBLoadingStatusError:
        m_buttonAction->setEnabled(true);
        m_buttonAction->setText(QStringLiteral("Try again"));
        m_buttonCancel->setEnabled(true);
        m_textField->setText(text(save ? kTitleUploadError : kTitleDownloadError));
        break;
    default:
        break;
    }
    TitleColorr::setupWithNormalTextColor(*m_buttonAction, QStringLiteral("FFFFFF"), true);
    // Stored last and even for an unknown value, whose case leaves the widgets unchanged; action()
    // switches on it.
    m_status = status;
}

void HBCloudLoadingVC::action()
{
    switch (m_status) {
    case HBLoadingStatusInProcess:
        consoleLog(QStringLiteral("error action HBLoadingStatusInProcess"));
        break;
    case HBLoadingStatusSuccess:
        if (loadType() == 1) {
            if (m_delegate)
                m_delegate->changeUIStateToChooseFileProvider();
        } else {
            // Nothing is opened without a URL, which only a successful download sets.
            if (m_delegate && !m_destinationUrl.isEmpty())
                m_delegate->documentOpenWithURL(m_destinationUrl);
            // The surrounding window is closed, unless the pane is itself top-level.
            if (QWidget *topLevel = window(); topLevel && topLevel != this)
                topLevel->close();
        }
        break;
    case HBLoadingStatusError:
        performAction();
        break;
    default:
        break;
    }
}

void HBCloudLoadingVC::actionCancel()
{
    cancelLoad();
}

void HBCloudLoadingVC::cancelLoad()
{
    // Cancels the transfer that matches the mode, resets the bar and sends the container back to
    // the list.
    if (const auto manager = serviceManager()) {
        if (manager->loadType() == 1)
            manager->cancelUpload();
        else
            manager->cancelDownload();
    }
    minProgress();
    if (m_delegate)
        m_delegate->changeUIstateTo(kCloudUIStateList, false);
}

void HBCloudLoadingVC::download()
{
    minProgress();
    const auto manager = serviceManager();
    if (!manager)
        return;
    // The callbacks hold the pane weakly: a pane that is gone is not touched.
    QPointer<HBCloudLoadingVC> self(this);
    manager->downloadThenHandler(
        [self](const QUrl &fileUrl, const HBOptionalError &error) {
            if (!self)
                return;
            if (error) {
                consoleLog(QStringLiteral("error file download = %1").arg(hbcloudpane::errorDescription(*error)));
                self->setStatus(HBLoadingStatusError);
                self->m_progressIndicator->setIsTransparent(true);
                self->setStatusImage(text(kErrorImgName));
                return;
            }
            consoleLog(QStringLiteral("success download to = %1").arg(fileUrl.toLocalFile()));
            // The delegate may destroy the pane, so self is checked again before the URL and the
            // success state are stored.
            if (self->m_delegate)
                self->m_delegate->downloadCompleteWithURL(fileUrl);
            if (!self)
                return;
            self->m_destinationUrl = fileUrl;
            self->maxProgress();
            self->setStatus(HBLoadingStatusSuccess);
            self->setStatusImage(text(kSuccessImgName));
        },
        [self](qint64 written, qint64 expected) {
            if (!self)
                return;
            // The bar shows written bytes against expected ones; e.g. 512 of 2048 fills a quarter.
            self->m_progressIndicator->setDoubleValue(static_cast<double>(written));
            self->m_progressIndicator->setMaxValue(static_cast<double>(expected));
        });
}

void HBCloudLoadingVC::upload()
{
    const auto manager = serviceManager();
    if (!manager)
        return;
    QPointer<HBCloudLoadingVC> self(this);
    manager->uploadThenHandler(
        [self](const HBOptionalError &error) {
            if (!self)
                return;
            if (error) {
                consoleLog(QStringLiteral("upload error = %1").arg(hbcloudpane::errorDescription(*error)));
                // A failed upload fills the bar, dims it and switches to the error picture and the
                // upload-error backdrop.
                self->maxProgress();
                self->setStatus(HBLoadingStatusError);
                self->m_progressIndicator->setIsTransparent(true);
                self->setStatusImage(text(kErrorImgName));
                self->setBackgroundImage(text(kBGUploadErrorImgName));
                return;
            }
            consoleLog(QStringLiteral("upload"));
            // Success leaves the bar where the last progress call put it.
            self->setStatus(HBLoadingStatusSuccess);
            self->setStatusImage(text(kSuccessImgName));
        },
        [self](qint64 sent, qint64 expected) {
            if (!self)
                return;
            self->m_progressIndicator->setDoubleValue(static_cast<double>(sent));
            self->m_progressIndicator->setMaxValue(static_cast<double>(expected));
        });
}

// The maximum first, so the value is never beyond it.
void HBCloudLoadingVC::minProgress()
{
    m_progressIndicator->setMaxValue(1.0);
    m_progressIndicator->setDoubleValue(0.0);
}

void HBCloudLoadingVC::maxProgress()
{
    // A full bar: one of one.
    m_progressIndicator->setMaxValue(1.0);
    m_progressIndicator->setDoubleValue(1.0);
}
