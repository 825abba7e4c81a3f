/*
 * Stacks the list pane and the transfer pane in one grid cell, each inside its own container with
 * an opacity effect, and switches between them either at once or with a cross-fade. The panes
 * reach back through the HBGChangeUIStateDelegate calls, which this container passes on to the
 * cloud source while one is set. Each pane gets the source's service manager before its own setup
 * runs. Only the pane that is showing when a switch ends stays visible.
 */
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudVC.h"

#include "sources/Helpers/HBCrossFade.h"
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudLoadingVC.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>

namespace {

constexpr int kFadeMilliseconds = 300;

// The Ignored size policy keeps the pane's size hints from sizing the container, so the window
// size is set only through the source in changeUIstateTo.
QWidget *makeContainer(QWidget *parent, const QString &name, QWidget *pane)
{
    auto *container = new QWidget(parent);
    container->setObjectName(name);
    container->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *pin = new QGridLayout(container); // the pane fills its container, edge to edge
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(pane, 0, 0);
    return container;
}

} // namespace

HBCloudVC::HBCloudVC(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HBCloudVC"));
    m_listVC = new HBCloudListVC;
    m_loadingVC = new HBCloudLoadingVC;
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_containerListView = makeContainer(this, QStringLiteral("containerListView"), m_listVC);
    m_containerLoadingView = makeContainer(this, QStringLiteral("containerLoadingView"), m_loadingVC);
    // Both containers share cell 0,0 and lie on top of each other; the visible state and the
    // opacity decide which one the user sees.
    layout->addWidget(m_containerListView, 0, 0);
    layout->addWidget(m_containerLoadingView, 0, 0);
    m_listOpacity = new QGraphicsOpacityEffect(m_containerListView);
    m_containerListView->setGraphicsEffect(m_listOpacity);
    m_loadingOpacity = new QGraphicsOpacityEffect(m_containerLoadingView);
    m_containerLoadingView->setGraphicsEffect(m_loadingOpacity);
    // The list pane is the starting state, so only its container shows until the first switch.
    m_containerLoadingView->hide();
}

HBCloudVC::~HBCloudVC()
{
    // A fade still running is stopped so that its finish step never reaches the containers while
    // they are being destroyed.
    if (m_fade)
        m_fade->stop();
}

std::shared_ptr<HBServiceManager> HBCloudVC::currentServiceManager() const
{
    // Returns an empty pointer when no source was set or the source object is already gone.
    return m_fileProvider ? m_fileProvider->serviceManager() : nullptr;
}

void HBCloudVC::viewDidLoad()
{
    _loadAndAddViews();
    changeUIstateTo(kCloudUIStateList, true);
}

void HBCloudVC::handManagerToPanes()
{
    // Both panes get the same manager; the transfer pane keeps only a weak reference to it.
    const std::shared_ptr<HBServiceManager> manager = currentServiceManager();
    m_loadingVC->setServiceManager(manager);
    m_listVC->setServiceManager(manager);
}

void HBCloudVC::_loadAndAddViews()
{
    // Guards against a second setup, so delegates and setup calls run once per container.
    if (m_viewsLoaded)
        return;
    m_viewsLoaded = true;
    // Delegates and the manager are set before awakeFromNib and viewDidLoad, so the panes' setup
    // can already reach them.
    m_loadingVC->setDelegate(this);
    m_listVC->setDelegate(this);
    handManagerToPanes();
    m_loadingVC->awakeFromNib();
    m_listVC->awakeFromNib();
    m_loadingVC->viewDidLoad();
    m_listVC->viewDidLoad();
}

void HBCloudVC::updateViewState()
{
    handManagerToPanes();
    m_loadingVC->updateViewState();
    m_listVC->updateViewState();
    changeUIstateTo(kCloudUIStateList, true);
}

void HBCloudVC::changeUIstateTo(quint64 state, bool immediately)
{
    if (m_fade)
        m_fade->stop(); // a newer request wins; the older one never completes
    // For example state 1 gives list opacity 0, transfer opacity 1 and size 543x457; any other
    // value is treated as the list.
    const bool loading = state == kCloudUIStateLoading;
    const qreal listAlpha = loading ? 0.0 : 1.0;
    const qreal loadingAlpha = loading ? 1.0 : 0.0;
    const QSize size = loading ? kCloudLoadingPaneSize : kCloudListPaneSize;
    (loading ? m_containerLoadingView : m_containerListView)->setHidden(false);

    // The incoming pane is made visible and reset before it fades in, so the fade never shows
    // stale texts.
    if (loading)
        m_loadingVC->updateViewState();
    else
        m_listVC->cleanView();

    // The switch is recorded, the other container hidden and the transfer started only when the
    // switch ends, so a transfer never starts under a fade that was stopped.
    auto finish = [this, state, loading] {
        m_currentUIstate = state;
        m_containerListView->setHidden(loading);
        m_containerLoadingView->setHidden(!loading);
        if (loading)
            m_loadingVC->performAction();
    };
    // The path without a fade returns before the window resize, so the window frame is left as it
    // is.
    if (immediately) {
        m_listOpacity->setOpacity(listAlpha);
        m_loadingOpacity->setOpacity(loadingAlpha);
        finish();
        return;
    }
    m_fade = HBCrossFade::start(this, {m_listOpacity, listAlpha}, {m_loadingOpacity, loadingAlpha}, kFadeMilliseconds,
                                finish);
    if (m_fileProvider)
        m_fileProvider->changeUIWindowFrameTo(size);
}

void HBCloudVC::changeUIStateToChooseFileProvider()
{
    if (m_fileProvider)
        m_fileProvider->changeUIWindowToFileProvider();
}

void HBCloudVC::signInAgain()
{
    if (m_fileProvider)
        m_fileProvider->login();
}

void HBCloudVC::downloadCompleteWithURL(const QUrl &url)
{
    // This call and the other forwards below do nothing while no source is set.
    if (m_fileProvider)
        m_fileProvider->documentDownloadedWithURL(url);
}

void HBCloudVC::documentOpenWithURL(const QUrl &url)
{
    if (m_fileProvider)
        m_fileProvider->documentOpenWithURL(url);
}
