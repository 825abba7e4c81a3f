#include "sources/HBController.h"

#include "platform/Log.h"
#include "sources/HBMainWC.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

using zk::platform::consoleLog;
using zk::platform::orNull;

namespace {

// A sheet is modal to its own window only; what counts here is a window that blocks the whole
// application.
bool applicationHasModalWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window->isVisible() && window->windowModality() == Qt::ApplicationModal)
            return true;
    }
    return false;
}

} // namespace

HBController &HBController::sharedInstance()
{
    static HBController *instance = initUniqueInstance();
    return *instance;
}

HBController *HBController::initUniqueInstance()
{
    return new HBController;
}

void HBController::openProvider()
{
    const auto delegate = providerDelegate();
    if (!delegate) {
        consoleLog(QStringLiteral("HBController Error, providerDelegate not set"));
        return;
    }
    initializeWC(kLoadTypeDownload);
    QPointer<HBMainWC> wc = m_mainWC;
    if (!wc || !wc->window())
        return;
    wc->setupAsDownLoadWindow(delegate);
    if (applicationHasModalWindow())
        return; // prepared, not shown; the next call replaces it
    wc->runModal();
    // The run owns its window: once it returns (the window closed, or the application is quitting
    // and ended every loop) the window and its controller go.
    delete wc.data();
}

void HBController::saveFileWithName(const QString &name, const QString &tempPath, QWidget *parentWindow)
{
    if (name.isNull() || tempPath.isEmpty()) {
        consoleLog(QStringLiteral("HBController saveFile Error, name = %1, path = %2").arg(orNull(name), orNull(tempPath)));
        return;
    }
    const auto delegate = uploaderDelegate();
    if (!delegate)
        consoleLog(QStringLiteral("HBController Error, uploaderDelegate not set")); // the save needs none
    initializeWC(kLoadTypeUpload);
    if (m_mainWC && m_mainWC->window() && parentWindow) {
        m_mainWC->setupAsUploadWindow(name, tempPath, delegate, parentWindow);
        m_mainWC->beginSheet();
    }
}

void HBController::initializeWC(quint64 loadType)
{
    // A window that was shown has its owner (the document window it is a sheet on, or the modal
    // run); one that never was goes now.
    if (m_mainWC && !m_mainWC->isShown())
        delete m_mainWC.data();
    // The window's layout is code; its images come from the loader's resource bundle (HBPodBundle).
    // Without the bundle the window is made the default way all the same, only without them.
    auto *wc = new HBMainWC;
    wc->setLoadType(loadType);
    wc->windowDidLoad();
    m_mainWC = wc;
}
