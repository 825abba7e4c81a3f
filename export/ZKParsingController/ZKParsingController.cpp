/*
 * Starts export runs one at a time and relays their stage events to the log. At construction it
 * claims a private per-process folder holding a temp area for run work directories and an image
 * buffer. For each run it makes a ZKDocument in a fresh work directory and acts as that run's
 * delegate. m_running weakly tracks the current run and is cleared when that run reports its
 * finish, while m_documents keeps every run started. A refusal is stored, logged and, when a
 * document window can be found, shown as a sheet. On quit, a running run is aborted and its stage
 * pool drained.
 */
#include "export/ZKParsingController/ZKParsingController.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QUuid>

#include <mutex>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKWorkPool.h"
#include "export/ZKExportManager/ZKExportManager.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKLayer/ZKLayer.h"
#include "host/DocumentWindow.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"

namespace zk {

// The folder names: the prefix names the claimed process folder, and the other two are subfolders
// made inside it.
const char kPrefixDirectoryExt[] = "com.zakrel.ZKParsingController";
const char kDynamic[] = "temp";
const char kImagesBuffer[] = "imagesBuffer";

namespace {
// Log text for run-level stage events; a run without a file name shows the null marker.
QString runLine(ZKDocument &document)
{
    return QStringLiteral("ZKDocument: %1").arg(platform::orNull(document.fileName()));
}

// Log text for per-layer events: file name, layer name (or the null marker) and layer ID.
QString layerLine(ZKDocument &document, const ZKLayer &layer)
{
    return QStringLiteral("ZKDocument: %1 layer: %2 %3")
        .arg(platform::orNull(document.fileName()), platform::orNull(layer.name()), layer.ID());
}
} // namespace

ZKParsingController &ZKParsingController::sharedInstance()
{
    // The controller is held through a heap shared_ptr that is never freed. Shared ownership is
    // needed because beginParsingWith hands out weak_from_this, and the controller also survives
    // static destruction.
    static std::shared_ptr<ZKParsingController> *instance = new std::shared_ptr<ZKParsingController>(std::make_shared<ZKParsingController>());
    return **instance;
}

ZKParsingController::ZKParsingController()
{
    // If this fails, beginParsingWith tries again before a run.
    createTempDirectory();
    // The facility's lines, at every level, go to the system log; once per process, whatever
    // number of controllers.
    static std::once_flag systemLogAdded;
    std::call_once(systemLogAdded, [] { platform::Logger::shared().addDestination(platform::systemLogSink(), platform::kAllLogLevels); });
    // The quit hook is connected only when an application object already exists. It reaches the
    // controller through sharedInstance, not this.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ZKParsingController::sharedInstance().appWillTerminate(); });
}

ZKParsingController::~ZKParsingController()
{
    TObjLog::shared().debugActionLog(QStringLiteral("dealloc"), QString());
}

bool ZKParsingController::createTempDirectory()
{
    // A folder of this process's own: another export process of the same user must not empty it.
    const platform::FolderResult folder = platform::claimProcessFolder(QString::fromLatin1(kPrefixDirectoryExt));
    const QString images = folder.path + QLatin1Char('/') + QString::fromLatin1(kImagesBuffer);
    const QString temp = folder.path + QLatin1Char('/') + QString::fromLatin1(kDynamic);
    QString error = folder.error;
    // Folders are made only in a claimed folder. Because of short-circuiting, if the images folder
    // cannot be made, the temp folder is not attempted.
    if (folder.ok() && (!QDir().mkpath(images) || !QDir().mkpath(temp)))
        error = QStringLiteral("the folders in %1 cannot be made").arg(folder.path);
    if (!folder.ok() || !error.isEmpty()) {
        // Without its own folders the export has nowhere safe to work: it does not start, rather
        // than building paths from nothing (which would land at the root of the file system).
        m_folderError = error.isEmpty() ? QStringLiteral("no private folder") : error;
        TObjLog::shared().errorLog(QStringLiteral("no private folder for the export: %1").arg(m_folderError));
        // The paths are cleared so that an empty m_staticPath tells beginParsingWith to retry.
        m_staticPath.clear();
        m_dynamicTmpPath.clear();
        m_imagesBufferPath.clear();
        return false;
    }
    m_folderError.clear();
    m_staticPath = folder.path;
    m_dynamicTmpPath = temp;
    m_imagesBufferPath = images;
    // The export manager learns the image buffer path only on success.
    ZKExportManager::sharedInstance().setImagesPath(m_imagesBufferPath);
    return true;
}

bool ZKParsingController::refuse(const std::optional<host::Dictionary> &data, const QString &message, QMessageBox::Icon icon)
{
    // Always returns false so callers can write return refuse(...). The message stays readable
    // through m_lastRefusal.
    m_lastRefusal = message;
    TObjLog::shared().warningLog(message);
    // The window is found through data["context"]["document"]. Missing data, no document or no
    // window means the refusal is only logged.
    const host::ObjectPtr document = data ? data->value(QStringLiteral("context")).toDictionary().value(QStringLiteral("document")).toObject()
                                          : host::ObjectPtr();
    if (QWidget *window = document ? host::widgetOf(document->send(QStringLiteral("documentWindow"))) : nullptr)
        showSheetMessage(window, icon, QStringLiteral("Export"), message);
    return false;
}

void ZKParsingController::appWillTerminate()
{
    TObjLog::shared().debugActionLog(QStringLiteral("appWillTerminate"), QStringLiteral("parsing controller"));
    // A run still going stops between layers, and its stages end before the application and the
    // windows they report to go; what they post to the main thread then is never delivered.
    if (runningDocument()) {
        // The abort flag is set first so the run stops between layers, then this blocks until the
        // stage pool is done. With no running run, nothing happens.
        setIsAbort(true);
        zkStagePool().waitForDone();
    }
}

std::shared_ptr<ZKDocument> ZKParsingController::runningDocument() const
{
    // Gives nothing once the run has reported its finish or has been destroyed.
    return m_running.lock();
}

bool ZKParsingController::beginParsingWith(const std::optional<host::Dictionary> &data, const std::optional<host::Dictionary> &manifest)
{
    TObjLog::shared().beginTime();
    platform::Logger::shared().logAsync(platform::LogLevel::Warning, QStringLiteral("------ beginParsingWith beginParsingWith -----"));
    // Cleared so that a successful start leaves no stale refusal behind.
    m_lastRefusal.clear();
    if (const auto running = runningDocument()) {
        // Two runs would share the abort flag and the validator: one run's Cancel could be cleared by
        // the other and errors would land on the wrong run.
        return refuse(data, QStringLiteral("An export is already running. Wait for it to finish, then export again."),
                      QMessageBox::Information);
    }
    // The folder claim is retried only when the last attempt failed.
    if (m_staticPath.isEmpty() && !createTempDirectory())
        return refuse(data, QStringLiteral("The export cannot start: it has no private folder to work in (%1).").arg(m_folderError),
                      QMessageBox::Warning);
    // Each run gets its own directory under temp, named by a new upper-case UUID without braces.
    const QString workDirectory = m_dynamicTmpPath + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::shared_ptr<ZKDocument> run = ZKDocument::initWithWorkDirectory(workDirectory, data, manifest);
    // This refusal is neither logged nor shown; only m_lastRefusal carries it.
    if (!run) {
        m_lastRefusal = QStringLiteral("The export did not start: the command data or the manifest is missing.");
        return false;
    }
    // The run holds the controller only weakly.
    run->setDelegate(weak_from_this());
    // Every started run stays in m_documents; m_running points at it weakly.
    m_documents.push_back(run);
    m_running = run;
    // m_running and the process-wide registration are set before parsing is called, so a finish
    // reported through the delegate finds them already in place.
    ZKGlobalDocumentData::sharedInstance().registerDocument(run->documentData());
    run->parsing();
    return true;
}

void ZKParsingController::zkDocumentBeginParsing(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument Begin Parsing"), runLine(document));
}

void ZKParsingController::zkDocumentEndParsing(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument End Parsing"), runLine(document));
}

void ZKParsingController::zkDocumentBeginGetHierarchy(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument Begin Get Hierarchy"), runLine(document));
}

void ZKParsingController::zkDocumentEndGetHierarchy(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument End Get Hierarchy"), runLine(document));
}

void ZKParsingController::zkDocumentBeginHandling(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument Begin Handling"), runLine(document));
}

void ZKParsingController::zkDocumentWillHandling(ZKDocument &document, const ZKLayer &layer)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument handling"), layerLine(document, layer));
}

void ZKParsingController::zkDocumentEndHandling(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zk Document End Handling"), runLine(document));
}

void ZKParsingController::zkDocumentWillLinking(ZKDocument &document, const ZKLayer &layer)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument linking"), layerLine(document, layer));
}

void ZKParsingController::zkDocumentWillExport(ZKDocument &document, const ZKLayer &layer)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument export"), layerLine(document, layer));
}

void ZKParsingController::zkDocumentBeginCreateZIP(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument Begin Create ZIP"), runLine(document));
}

void ZKParsingController::zkDocumentEndCreateZIP(ZKDocument &document)
{
    TObjLog::shared().debugActionLog(QStringLiteral("zkDocument End Create ZIP"), runLine(document));
}

void ZKParsingController::zkDocumentDidFinish(ZKDocument &document, ZKRunOutcome outcome, const QString &message)
{
    // Only the current run's finish clears m_running.
    if (runningDocument().get() == &document)
        m_running.reset();
    // The observer hears of every finish, whether from the current run or another.
    if (m_finishObserver)
        m_finishObserver(document, outcome, message);
}

} // namespace zk
