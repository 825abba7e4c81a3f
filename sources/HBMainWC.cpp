/*
 * Builds and drives the loader's one dialog. The constructor builds the widget tree, windowDidLoad
 * then styles it for the mode given to setLoadType, and the setupAs calls store the delegates and
 * package before runModal or beginSheet shows it. A tile click makes a source provider and starts
 * it in the window's mode, and sources call back through changeUIWindowState, changeWindowFrame
 * and closeSelf. A state switch cross-fades the two views stacked in one grid cell and animates
 * the frame; a newer request stops the older. closeSelf and the window's finished and destroyed
 * signals share m_packageReleased, so the save package is removed at most once.
 */
#include "sources/HBMainWC.h"

#include "platform/BackgroundPool.h"
#include "platform/Log.h"
#include "sources/Helpers/HBCrossFade.h"
#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/PublicHelpers/HBHex.h"
#include "sources/PublicHelpers/TitleColorr.h"
#include "sources/SourceProvider/CloudProvider/HBDropboxProvider.h"
#include "sources/SourceProvider/CloudProvider/HBGDriveProvider.h"
#include "sources/SourceProvider/HBFileSystemProvider.h"
#include "sources/SourceProvider/HBJiraProvider.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudVC.h"

#include <QDialog>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using zk::platform::consoleLog;

namespace {

// Frame sizes per state, picked in _changeUItoState: the chooser is shorter in save mode than in
// open mode, and the cloud container has its own size.
constexpr QSize kChooserSizeOpen(551, 208);
constexpr QSize kChooserSizeSave(551, 178);
constexpr QSize kCloudSize(483, 522);
constexpr int kFadeMilliseconds = 300;
constexpr int kResizeMilliseconds = 200;
constexpr QSize kTileSize(110, 104);
constexpr int kIconSize = 44;

// Reads the null-terminated UTF-16 constants such as kTextUpload into a QString.
QString text(const char16_t *constant)
{
    return QString::fromUtf16(constant);
}

} // namespace

HBMainWC::HBMainWC()
{
    // buildWindow creates m_window, which the next line makes this object's parent, so the two
    // steps cannot be swapped.
    buildWindow();
    setParent(m_window); // the window owns its controller
}

HBMainWC::~HBMainWC()
{
    // Deleted on its own (not by its window): the window goes too.
    if (m_windowAlive && m_window) {
        // Leaving the window's children first keeps its deletion from deleting this object again,
        // and the disconnect keeps windowWillClose and windowDestroyed from running on an object
        // already being destroyed.
        setParent(nullptr);
        m_window->disconnect(this);
        delete m_window.data();
    }
}

QDialog *HBMainWC::window() const
{
    // Returns null as soon as the destroyed signal has been received, even while the window's
    // deletion is still under way.
    return m_windowAlive ? m_window.data() : nullptr;
}

// The window's widgets: the chooser with its title, close button and four source tiles, and the
// (still empty) container that the cloud sources fill, both in one cell so they can cross-fade.
void HBMainWC::buildWindow()
{
    m_window = new QDialog(nullptr);
    m_window->setObjectName(QStringLiteral("HBMainWC"));
    m_window->setAutoFillBackground(true);

    auto *root = new QGridLayout(m_window);
    root->setContentsMargins(0, 0, 0, 0);
    // No size constraint, so the layout does not pin the window's size; the frame sizes come from
    // _animateWindowFrameTo.
    root->setSizeConstraint(QLayout::SetNoConstraint);

    m_chooseProviderView = new QWidget(m_window);
    m_chooseProviderView->setObjectName(QStringLiteral("chooseProviderView"));
    // Ignored size policies keep either view's size hint from pushing the window past the size set
    // for its state.
    m_chooseProviderView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_containerViewGDrive = new QWidget(m_window);
    m_containerViewGDrive->setObjectName(QStringLiteral("containerViewGDrive"));
    m_containerViewGDrive->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Both views sit in cell 0,0, one over the other; the opacity effects and setHidden in
    // _changeUItoState decide which one is seen.
    root->addWidget(m_chooseProviderView, 0, 0);
    root->addWidget(m_containerViewGDrive, 0, 0);
    m_chooserOpacity = new QGraphicsOpacityEffect(m_chooseProviderView);
    m_chooseProviderView->setGraphicsEffect(m_chooserOpacity);
    m_containerOpacity = new QGraphicsOpacityEffect(m_containerViewGDrive);
    m_containerViewGDrive->setGraphicsEffect(m_containerOpacity);
    // The cloud container waits, hidden, until the first cloud choice puts it in place.
    m_cloudVC = new HBCloudVC(m_window);
    m_cloudVC->hide();

    auto *chooser = new QVBoxLayout(m_chooseProviderView);
    chooser->setContentsMargins(20, 14, 20, 14);
    chooser->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_titleLabel = new QLabel(m_chooseProviderView);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    m_titleLabel->setFont(titleFont);
    QPalette titlePalette = m_titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, HBHex::colorFromHexadecimalValue(QStringLiteral("FFFFFF")));
    m_titleLabel->setPalette(titlePalette);
    m_buttonClose = new HBButton(m_chooseProviderView);
    m_buttonClose->setObjectName(QStringLiteral("buttonClose"));
    m_buttonClose->setText(QStringLiteral("Close"));
    m_buttonClose->setFixedSize(90, 26);
    header->addWidget(m_titleLabel);
    header->addStretch(1);
    header->addWidget(m_buttonClose);
    chooser->addLayout(header);
    // The stretches above and below the tile row keep it vertically centred at any window height.
    chooser->addStretch(1);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // The stretches on both sides centre the four fixed-size tiles horizontally.
    tiles->addStretch(1);
    m_buttonFS = makeSourceTile(m_chooseProviderView, QStringLiteral("FS"), QStringLiteral("File System"), &m_imageFS);
    m_buttonJira = makeSourceTile(m_chooseProviderView, QStringLiteral("Jira"), QStringLiteral("Jira"), &m_imageJira);
    m_buttonGDrive =
        makeSourceTile(m_chooseProviderView, QStringLiteral("GDrive"), QStringLiteral("Google Drive"), &m_imageGDrive);
    m_buttonDB = makeSourceTile(m_chooseProviderView, QStringLiteral("DB"), QStringLiteral("Dropbox"), &m_imageDB);
    for (HBButton *button : {m_buttonFS, m_buttonJira, m_buttonGDrive, m_buttonDB})
        tiles->addWidget(button);
    tiles->addStretch(1);
    chooser->addLayout(tiles);
    chooser->addStretch(1);

    connect(m_buttonFS, &QAbstractButton::clicked, this, &HBMainWC::actionFS);
    connect(m_buttonJira, &QAbstractButton::clicked, this, &HBMainWC::actionJira);
    connect(m_buttonGDrive, &QAbstractButton::clicked, this, &HBMainWC::actionGDrive);
    connect(m_buttonDB, &QAbstractButton::clicked, this, &HBMainWC::actionDropbox);
    connect(m_buttonClose, &QAbstractButton::clicked, this, &HBMainWC::actionCancelWindow);
    // The window's finished and destroyed signals drive the cleanup in windowWillClose and
    // windowDestroyed.
    connect(m_window, &QDialog::finished, this, &HBMainWC::windowWillClose);
    connect(m_window, &QObject::destroyed, this, &HBMainWC::windowDestroyed);
}

// Builds one fixed-size tile and hands back, through imageView, the icon label placed inside it;
// the label ignores the mouse so a click on the icon reaches the button. The icon is centred
// across the tile: (110 - 44) / 2 = 33 px from the left, 18 px down, 44 px square.
HBButton *HBMainWC::makeSourceTile(QWidget *parent, const QString &name, const QString &title, QLabel **imageView)
{
    auto *button = new HBButton(parent);
    button->setObjectName(QStringLiteral("button") + name);
    button->setText(title);
    button->setFixedSize(kTileSize);
    button->setTitleAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    TitleColorr::setupWithNormalTextColor(*button, QStringLiteral("C9D6E8"), true);
    *imageView = new QLabel(button);
    (*imageView)->setObjectName(QStringLiteral("image") + name);
    (*imageView)->setAttribute(Qt::WA_TransparentForMouseEvents);
    (*imageView)->setAlignment(Qt::AlignCenter);
    (*imageView)->setGeometry((kTileSize.width() - kIconSize) / 2, 18, kIconSize, kIconSize);
    return button;
}

void HBMainWC::windowDidLoad()
{
    // Only save mode shows and styles the close button; open mode hides it.
    if (m_loadType == kLoadTypeUpload) {
        m_buttonClose->setVisible(true);
        m_buttonClose->setImage(HBImages::imageForResource(QStringLiteral("btn_off")));
        m_buttonClose->setAlternateImage(HBImages::imageForResource(QStringLiteral("btn_on")));
        TitleColorr::setupWithNormalTextColor(*m_buttonClose, QStringLiteral("FFFFFF"), true);
        m_titleLabel->setText(text(kTextUpload));
    } else {
        m_buttonClose->setVisible(false);
        m_titleLabel->setText(text(kTextDownload));
    }

    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, HBHex::colorFromHexadecimalValue(QStringLiteral("0F2948")));
    m_window->setPalette(palette);
    m_window->setWindowTitle(QString());

    // Starts in the chooser state without a fade; the window is not visible yet, so
    // _animateWindowFrameTo only fixes its size for the mode.
    _changeUItoState(0, true);

    for (HBButton *button : {m_buttonFS, m_buttonJira, m_buttonGDrive, m_buttonDB}) {
        button->setImage(HBImages::imageForResource(QStringLiteral("mainButtonBG")));
        button->setAlternateImage(HBImages::imageForResource(QStringLiteral("mainButtonBG_on")));
    }
    m_imageFS->setPixmap(HBImages::imageForResource(QStringLiteral("iconFS")));
    m_imageJira->setPixmap(HBImages::imageForResource(QStringLiteral("iconJira")));
    m_imageGDrive->setPixmap(HBImages::imageForResource(QStringLiteral("iconGDrive")));
    m_imageDB->setPixmap(HBImages::imageForResource(QStringLiteral("iconDB")));
}

void HBMainWC::setupAsDownLoadWindow(const std::shared_ptr<HBSourceProviderProtocol> &delegate)
{
    // Held strongly here, unlike the weak reference in HBController, for as long as this
    // controller lives.
    m_providerDelegate = delegate;
}

void HBMainWC::setupAsUploadWindow(const QString &name, const QString &tempPath,
                                   const std::shared_ptr<HBSourceUploaderProtocol> &delegate, QWidget *parentWindow)
{
    // Stored only: passAction gives these to whichever provider the user picks, and the close
    // paths delete the file at m_uploadTempPath.
    m_uploadFileName = name;
    m_uploadTempPath = tempPath;
    m_uploaderDelegate = delegate;
    m_parentWindow = parentWindow;
}

void HBMainWC::runModal()
{
    if (!m_window)
        return;
    // Set before exec: windowWillClose deletes only a shown window, and initializeWC leaves a
    // shown one alone.
    m_shown = true;
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->exec();
}

void HBMainWC::beginSheet()
{
    if (!m_window || !m_parentWindow)
        return;
    m_shown = true;
    // The sheet attaches to the top-level window of the given widget, not to the widget itself.
    QWidget *parent = m_parentWindow->window();
    m_window->setParent(parent, m_window->windowFlags() | Qt::Dialog);
    // Attached under the parent's title bar, centred on it.
    const QRect parentFrame = parent->geometry();
    // With a parent at x 100, 1000 px wide, and the window 551 px wide: x = 100 + 449 / 2 = 324,
    // and y is the parent's top edge.
    m_window->move(parentFrame.x() + (parentFrame.width() - m_window->width()) / 2, parentFrame.y());
    m_window->open(); // modal to the document window only
}

void HBMainWC::actionFS()
{
    consoleLog(QStringLiteral("actionFS"));
    // replaceFileProvider disposes of any earlier source; passAction then starts this one in the
    // window's mode.
    replaceFileProvider(new HBFileSystemProvider(this));
    passAction();
}

void HBMainWC::actionJira()
{
    consoleLog(QStringLiteral("actionJira"));
    replaceFileProvider(new HBJiraProvider(this));
    passAction();
}

// The Google Drive sign-in runs in the browser and presents nothing of its own.
void HBMainWC::actionGDrive()
{
    consoleLog(QStringLiteral("actionGDrive"));
    if (!m_cloudVC)
        return;
    auto *provider = new HBGDriveProvider(nullptr, this);
    replaceFileProvider(provider);
    // A cloud provider is also handed to m_cloudVC, whose views are then laid in once and told to
    // refresh their state.
    m_cloudVC->setFileProvider(provider);
    passAction();
    // Only the first cloud choice loads the container; later ones find its layout and return.
    _loadAndAddViews();
    m_cloudVC->updateViewState();
}

void HBMainWC::actionDropbox()
{
    if (!m_cloudVC)
        return;
    auto *provider = new HBDropboxProvider(m_cloudVC, this);
    replaceFileProvider(provider);
    m_cloudVC->setFileProvider(provider);
    passAction();
    _loadAndAddViews();
    m_cloudVC->updateViewState();
}

void HBMainWC::_loadAndAddViews()
{
    // The container's layout doubles as the loaded flag: it exists only after the first run below.
    if (m_containerViewGDrive->layout()) {
        consoleLog(QStringLiteral("_loadAndAddViews just once"));
        return;
    }
    // viewDidLoad runs before the view is placed into the container and shown.
    m_cloudVC->viewDidLoad();
    auto *pin = new QGridLayout(m_containerViewGDrive); // edge to edge
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(m_cloudVC, 0, 0);
    m_cloudVC->show();
}

void HBMainWC::actionCancelWindow()
{
    consoleLog(QStringLiteral("actionCancelWindow"));
    closeSelf();
}

void HBMainWC::replaceFileProvider(HBSourceProvider *provider)
{
    if (m_fileProvider)
        m_fileProvider->deleteLater(); // it may still be on the stack of a callback
    // A QPointer, so it reads null if the provider is deleted elsewhere.
    m_fileProvider = provider;
}

void HBMainWC::passAction()
{
    if (!m_fileProvider)
        return;
    // The provider gets the window first, then the mode's data: save mode passes name, temporary
    // path and uploader delegate, open mode the open-results delegate.
    m_fileProvider->setCurrentWindow(m_window);
    if (m_loadType == kLoadTypeUpload)
        m_fileProvider->saveFileWithName(m_uploadFileName, m_uploadTempPath, m_uploaderDelegate, this);
    else
        m_fileProvider->openProviderWithDelegate(m_providerDelegate, this);
}

void HBMainWC::changeUIWindowState(quint64 state)
{
    // Entering the cloud state refreshes the container before the fade starts; any value other
    // than 1 switches to the chooser.
    if (state == 1 && m_cloudVC)
        m_cloudVC->updateViewState();
    _changeUItoState(state, false);
}

void HBMainWC::changeWindowFrame(const QSize &size)
{
    _animateWindowFrameTo(size);
}

void HBMainWC::_changeUItoState(quint64 state, bool immediately)
{
    if (m_fade)
        m_fade->stop(); // a newer request wins; the older one never records its state
    const bool cloud = state == 1;
    QWidget *shown = cloud ? m_containerViewGDrive : m_chooseProviderView;
    // The incoming view is made visible before the fade so its rising opacity can be seen; the
    // outgoing one is hidden only in finish.
    shown->setVisible(true);
    // Save-mode chooser 551 x 178, open-mode chooser 551 x 208, cloud container 483 x 522 in
    // either mode.
    const QSize size = cloud ? kCloudSize : (m_loadType == kLoadTypeUpload ? kChooserSizeSave : kChooserSizeOpen);
    const qreal containerOpacity = cloud ? 1.0 : 0.0;
    const qreal chooserOpacity = cloud ? 0.0 : 1.0;

    // finish records the state and hides the faded-out view; it runs at once when immediate, else
    // when the fade completes, and never if the fade is stopped.
    auto finish = [this, state, cloud] {
        m_state = state;
        m_containerViewGDrive->setHidden(!cloud);
        m_chooseProviderView->setHidden(cloud);
    };
    if (immediately) {
        m_containerOpacity->setOpacity(containerOpacity);
        m_chooserOpacity->setOpacity(chooserOpacity);
        finish();
    } else {
        m_fade = HBCrossFade::start(this, {m_containerOpacity, containerOpacity}, {m_chooserOpacity, chooserOpacity},
                                    kFadeMilliseconds, finish);
    }
    // The frame animation runs alongside the fade, not after it.
    _animateWindowFrameTo(size);
}

// Qt's y axis points down: the top edge is y and the centre is y + height / 2.
void HBMainWC::_animateWindowFrameTo(const QSize &size)
{
    if (!m_window)
        return;
    // A stopped animation deletes itself, so only the newest resize goes on, starting from the
    // current geometry.
    if (m_frameAnimation)
        m_frameAnimation->stop();
    const QRect frame = m_window->geometry();
    // From an open-mode chooser at x 100, y 200, 551 x 208 to the cloud size 483 x 522: x = 100 +
    // 68 / 2 = 134, y = 200 + (-314) / 2 = 43.
    const int x = frame.x() + (frame.width() - size.width()) / 2;
    // Open mode keeps the centre; save mode keeps the top edge so the sheet stays under the title bar.
    const int y = m_loadType == kLoadTypeUpload ? frame.y() : frame.y() + (frame.height() - size.height()) / 2;
    const QRect target(QPoint(x, y), size);

    if (!m_window->isVisible()) {
        m_window->setFixedSize(size); // placed when it is shown
        return;
    }
    // The user does not resize the window; only the animation does, between its two fixed sizes.
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Captured as a QPointer so a step arriving after the window is gone does nothing.
    QPointer<QDialog> window = m_window;
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kResizeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(frame);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [window](const QVariant &value) {
        if (window)
            window->setGeometry(value.toRect());
    });
    // At the end the window is fixed at the new size again.
    connect(animation, &QAbstractAnimation::finished, this, [window, size] {
        if (window)
            window->setFixedSize(size);
    });
    // m_frameAnimation reads null once the animation has deleted itself.
    m_frameAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HBMainWC::closeSelf()
{
    // Every close request stops the provider's services; only a save window whose package is still
    // held goes further.
    if (m_fileProvider)
        m_fileProvider->stopAllServices();
    if (m_loadType != kLoadTypeUpload || m_packageReleased)
        return;
    releaseTemporaryPackage();
    // End the sheet after the current event; the package goes away on its own thread meanwhile.
    QTimer::singleShot(0, this, [this] {
        // window() is null if the window was destroyed before this runs; then nothing is done.
        QDialog *sheet = window();
        if (sheet && sheet->isVisible()) {
            // Makes windowWillClose skip its own cleanup, which closeSelf has already done.
            m_endingSheet = true;
            sheet->done(0);
        } else if (sheet && m_shown) {
            sheet->deleteLater();
        }
    });
}

void HBMainWC::releaseTemporaryPackage()
{
    // Marked before the removal is queued, so the other release paths do not queue it again.
    m_packageReleased = true;
    // Copied so the task never touches this object, which may be gone when it runs.
    const QString path = m_uploadTempPath;
    zk::platform::backgroundPool().start(
        [path] {
            QFile file(path);
            if (!file.remove())
                consoleLog(QStringLiteral("removeError = %1").arg(file.errorString()));
        },
        -1);
}

void HBMainWC::windowWillClose()
{
    // Skipped when closeSelf ended the sheet, since the services and the package are already dealt
    // with.
    if (!m_endingSheet) {
        consoleLog(QStringLiteral("HBMainWC windowWillClose"));
        if (m_fileProvider)
            m_fileProvider->stopAllServices();
        // A save window closed from its title bar (or Escape) lets go of the package like its close button.
        if (m_loadType == kLoadTypeUpload && !m_packageReleased)
            releaseTemporaryPackage();
    }
    // A closed window is done; it goes after the current event, and this controller with it. (An
    // open window's run deletes it sooner, when the run returns.)
    if (m_shown && m_window)
        m_window->deleteLater();
}

// The parent window can take the sheet with it; the package still goes. This controller follows
// the window as its child right after this signal, so it must not touch the window any more.
void HBMainWC::windowDestroyed()
{
    // From here window() returns null and the destructor leaves the window alone.
    m_windowAlive = false;
    if (m_fileProvider)
        m_fileProvider->stopAllServices();
    if (m_shown && m_loadType == kLoadTypeUpload && !m_packageReleased)
        releaseTemporaryPackage();
}
