/*
 * Runs one export of an open document. initWithWorkDirectory sets up the run and its "meta".
 * parsing prepares a scratch document and an empty work folder, then runs the stages on a pool
 * thread: building the layer tree, handling and linking each layer while its images are drawn on
 * the work pool, reading shared text styles, and settling pages and styles. endStep, back on the
 * main thread, writes the ZIP package and hands it to the save window. The package's "Data.json"
 * is streamed from the records on a pool thread through a bounded pipe, while the PNGs are
 * compressed in parallel and added in layer order. Error records and image failures are guarded by
 * m_errorMutex; m_data, the page and style lists and the image-name list are guarded by
 * m_dataMutex.
 */
#include "export/ZKDocument/ZKDocument.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMetaObject>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <set>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKDocument/ZKWorkPool.h"
#include "export/ZKDocument/ZKZipArchive.h"
#include "export/ZKExportManager/ZKExportManager.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKLayer/ZKLayer.h"
#include "export/ZKLayer/ZKLayerCreator/ZKLayerCreator.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKLayer/ZKShapeGroupLayer/ZKShapeGroupLayer.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"
#include "export/ZKSymbolInstance/ZKSymbolInstance.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "host/DocumentWindow.h"
#include "platform/Log.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"

namespace zk {

const char kDataJson[] = "Data.json";
const char kImages[] = "Images";
const char minimumMacAppVersion[] = "1.3.0";

namespace {
const QSizeF kPreviewSize(400, 400);

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void onMainThread(std::function<void()> work)
{
    // A queued call on the application object runs the work later from the main event loop and
    // returns at once, so pool threads can hand work to the main thread this way.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

void showSheetMessage(QWidget *window, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // A sheet on the document window that does not hold up the caller.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("ZKExportMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

std::shared_ptr<ZKDocument> ZKDocument::initWithWorkDirectory(const QString &workDirectory,
                                                              const std::optional<host::Dictionary> &data,
                                                              const std::optional<host::Dictionary> &manifest)
{
    // Without both the data and the manifest there is no run: the caller gets an empty pointer.
    if (!data || !manifest) {
        platform::consoleLog(QStringLiteral("document dealloc"));
        return {};
    }
    TObjLog &log = TObjLog::shared();
    // Starts the stopwatch that checkTime("End parsing") reads at the end of runStages.
    log.beginTime();
    // The run is owned by a shared_ptr from the start, because parsing and later steps call
    // shared_from_this.
    std::shared_ptr<ZKDocument> run(new ZKDocument(std::make_shared<ZKDocumentData>()));
    run->m_workDirectory = workDirectory;
    run->m_manifest = manifest;
    // Later steps test m_document before using it.
    run->m_document = data->value(QStringLiteral("context")).toDictionary().value(QStringLiteral("document")).toObject();
    const host::Value title = data->value(QStringLiteral("title"));
    // Only a text title is kept; otherwise m_fileName stays empty and the save window offers
    // "Untitled".
    if (title.kind() == host::Value::Kind::String)
        run->m_fileName = title.toString();
    // configureMetaData reads m_manifest, so it must run after the manifest is stored.
    run->configureMetaData();
    run->windowFileController();
    log.setLogFilePath(qEnvironmentVariable("HOME") + QStringLiteral("/Desktop"));
    log.log(QStringLiteral("Log file path: %1").arg(log.logFilePath()));
    log.log(QStringLiteral("Init %1 :: Version: %2")
                .arg(platform::orNull(textOf(manifest->value(QStringLiteral("name")))),
                     platform::orNull(textOf(manifest->value(QStringLiteral("version"))))));
    log.log(QStringLiteral("Document name: %1\n\n").arg(run->fileNameText()));
    log.debugLog(QStringLiteral("workDirectory :>> %1").arg(workDirectory));
    return run;
}

ZKDocument::ZKDocument(std::shared_ptr<ZKDocumentData> documentData)
    : ZKDocumentDataSource(std::move(documentData))
    , m_processingWindowController(new ZKProcessingWindowController(),
                                   [](ZKProcessingWindowController *window) { window->deleteLater(); })
{
}

ZKDocument::~ZKDocument() = default;

QString ZKDocument::fileNameText() const
{
    return platform::orNull(m_fileName);
}

void ZKDocument::windowFileController()
{
    m_hobrin = &HBController::sharedInstance();
}

std::optional<QString> ZKDocument::zkBitMapLayerGetCopyImage(const ZKBitmapLayer &bitmap)
{
    return globalDocumentData().compareBitmap(bitmap);
}

void ZKDocument::addErrorInfo(const ZKErrorInfo &info)
{
    std::lock_guard lock(m_errorMutex);
    // Records are compared as whole values, so the same selector and class is kept only once. The
    // lock is needed because writeDataJson runs on a pool thread while records report here.
    if (std::find(m_errorData.begin(), m_errorData.end(), info) == m_errorData.end())
        m_errorData.push_back(info);
}

std::vector<ZKErrorInfo> ZKDocument::errorData() const
{
    std::lock_guard lock(m_errorMutex);
    return m_errorData;
}

QJsonObject ZKDocument::data() const
{
    std::lock_guard lock(m_dataMutex);
    return m_data;
}

std::optional<QStringList> ZKDocument::arrayOfAllImageNames() const
{
    // The value is nullopt except while saveDocumetAsZIP is writing; ImageNamesWhileWriting sets
    // and resets it.
    std::lock_guard lock(m_dataMutex);
    return m_arrayOfAllImageNames;
}

// Moves the gathered error records into m_data's "errors" and empties the list; with no records
// the key is removed. The two locks are taken one after the other, never nested.
void ZKDocument::addAllErrorInfoAndClearTemp()
{
    QJsonArray errors;
    {
        std::lock_guard lock(m_errorMutex);
        for (const ZKErrorInfo &info : m_errorData)
            errors.append(QJsonObject{{QStringLiteral("nameSelector"), info.nameSelector}, {QStringLiteral("nameClass"), info.nameClass}});
        m_errorData.clear();
    }
    std::lock_guard lock(m_dataMutex);
    if (errors.isEmpty())
        m_data.remove(QStringLiteral("errors"));
    else
        m_data.insert(QStringLiteral("errors"), errors);
}

void ZKDocument::configureMetaData()
{
    const host::Value version = m_manifest ? m_manifest->value(QStringLiteral("version")) : host::Value();
    // Timestamp is in seconds with a fraction, so 1500 ms since the epoch gives 1.5.
    // ExtensionVersion is JSON null when the manifest's version is not a text.
    const QJsonObject meta{
        {QStringLiteral("FormatVersion"), 0.4},
        {QStringLiteral("ExtensionVersion"), version.kind() == host::Value::Kind::String ? QJsonValue(version.toString()) : QJsonValue()},
        {QStringLiteral("Timestamp"), static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0},
        {QStringLiteral("MinimumMacAppVersion"), QString::fromLatin1(minimumMacAppVersion)},
    };
    std::lock_guard lock(m_dataMutex);
    m_data.insert(QStringLiteral("meta"), meta);
}

void ZKDocument::setPercent(long percent)
{
    m_processingWindowController->setPercent(percent);
}

QWidget *ZKDocument::documentWindowWidget(const QString &message) const
{
    return m_document ? host::widgetOf(m_document->send(message)) : nullptr;
}

void ZKDocument::parsing()
{
    // Registers this run as the validator's current document, so problems found while reading the
    // host are recorded on it.
    ZKValidator::sharedInstance().setCurrentParseDoc(shared_from_this());
    if (auto d = delegateNow())
        d->zkDocumentBeginParsing(*this);
    // The abort flag is cleared before anything can check it, so a cancel left over from an
    // earlier run has no effect.
    setIsAbort(false);
    _prepareParsing();
    zkReleaseFreeMemory();
    std::shared_ptr<ZKDocument> self = shared_from_this();
    // self is captured to keep the run alive until runStages returns, even if the caller drops its
    // reference.
    zkStagePool().start([self] { self->runStages(); }, QThread::HighPriority);
}

void ZKDocument::_prepareParsing()
{
    // Records work against a new scratch MSDocument instead of the open one. Its data is given the
    // open document's symbols and pages.
    m_tDocument = host::Object::create(QStringLiteral("MSDocument"));
    const host::ObjectPtr scratchData = host::Object::create(QStringLiteral("MSDocumentData"));
    m_tDocument->send(QStringLiteral("setDocumentData:"), {scratchData});
    if (m_document) {
        const host::Value openData = m_document->send(QStringLiteral("documentData"));
        scratchData->send(QStringLiteral("setLayerSymbols:"), {host::send(openData, QStringLiteral("layerSymbols"))});
        scratchData->send(QStringLiteral("setPages:"), {host::send(openData, QStringLiteral("pages"))});
    }
    if (QWidget *window = documentWindowWidget(QStringLiteral("documentWindow")))
        m_processingWindowController->beginSheet(window);
    // The work folder is emptied and made again on each run, and the package is named with a fresh
    // UUID inside it.
    QDir(m_workDirectory).removeRecursively();
    QDir().mkpath(m_workDirectory);
    m_zipFilePath = m_workDirectory + QLatin1Char('/') + uuidText();
}

void ZKDocument::runStages()
{
    // runStages runs on the stage pool, so window updates are queued to the main thread. The raw
    // pointer is used only after the weak lock shows the run, which owns the controller, is still
    // alive.
    ZKProcessingWindowController *window = m_processingWindowController.get();
    std::weak_ptr<ZKDocument> weak = weak_from_this();
    onMainThread([weak, window] {
        if (auto self = weak.lock()) {
            window->setPercent(1);
            window->start();
        }
    });
    // The delegate is fetched once, so the whole run reports to the same one.
    auto d = delegateNow();
    if (d)
        d->zkDocumentBeginGetHierarchy(*this);
    _createHierarchy();
    // The document data is squeezed once the tree is complete, and free memory is given back
    // before handling starts.
    documentData()->squeeze();
    zkReleaseFreeMemory();
    if (d)
        d->zkDocumentEndGetHierarchy(*this);
    if (d)
        d->zkDocumentBeginHandling(*this);
    _handling();
    // What the pool's threads drew and encoded is in the images buffer now; the memory they used
    // for it goes back before the package is written.
    zkReleaseFreeMemory();
    _handleSharedStyles();
    if (d)
        d->zkDocumentEndHandling(*this);
    _endParsing();
    if (d)
        d->zkDocumentEndParsing(*this);
    // The validator is detached before the errors are folded into m_data. writeDataJson attaches
    // it again while the elements are streamed.
    ZKValidator::sharedInstance().clearCurrentParseDoc();
    addAllErrorInfoAndClearTemp();
    std::shared_ptr<ZKDocument> self = shared_from_this();
    // endStep shows windows and sheets, so it goes to the main thread. self keeps the run alive
    // until it has run.
    onMainThread([self] { self->endStep(); });
    TObjLog::shared().checkTime(QStringLiteral("End parsing"));
}

void ZKDocument::_createHierarchy()
{
    ZKLayerCreator &creator = ZKLayerCreator::sharedInstance();
    const host::Value openData = m_document ? m_document->send(QStringLiteral("documentData")) : host::Value();
    const host::List pages = host::send(openData, QStringLiteral("pages")).toList();
    host::ObjectPtr lastPageClone;
    std::shared_ptr<ZKLayer> lastPageLayer;
    // Each page is copied and built into layers. Only the last page's clone and layer are kept,
    // because the foreign masters below are built under that layer and added into that clone. With
    // no pages both stay null: masters get no parent and no clone receives them.
    for (size_t i = 0; i < pages.size(); ++i) {
        if (isAbort())
            break;
        const host::ObjectPtr page = pages[i].toObject();
        const host::ObjectPtr clone = host::send(page, QStringLiteral("copy")).toObject();
        std::shared_ptr<ZKLayer> layer = creator.createLayerWithFullHierarchical(page, clone, nullptr, m_tDocument, this);
        if (i + 1 == pages.size()) {
            lastPageClone = clone;
            lastPageLayer = layer;
        }
    }
    const host::Value foreign = ZKValidator::getValueIfObj(openData, QStringLiteral("foreignSymbols"));
    for (const host::Value &entry : foreign.toList()) {
        if (isAbort())
            break;
        const host::ObjectPtr master = ZKValidator::getValueIfObj(entry, QStringLiteral("symbolMaster")).toObject();
        if (!master)
            continue;
        const host::ObjectPtr masterClone = master->send(QStringLiteral("copy")).toObject();
        std::shared_ptr<ZKLayer> layer = creator.createLayerWithFullHierarchical(master, masterClone, lastPageLayer, m_tDocument, this);
        if (auto *symbol = dynamic_cast<ZKSymbolMaster *>(layer.get())) {
            symbol->setExternalSymbol(true);
            if (lastPageClone)
                lastPageClone->send(QStringLiteral("addLayers:"), host::List{host::Value(host::List{masterClone})});
        }
    }
    // 3 percent marks the tree as built; _handling reports from 9 upward.
    setPercent(3);
}

void ZKDocument::_handling()
{
    const std::vector<std::shared_ptr<ZKLayer>> layers = documentData()->layers();
    const size_t n = layers.size();
    TObjLog &log = TObjLog::shared();
    auto d = delegateNow();
    // Images are drawn and encoded on the pool while the next layers are handled; the results come
    // back here in layer order, so names are marked as rendered as the layers would have marked
    // them one after another.
    ZKOrderedJobs<MadeImages> making(std::max(4, 2 * zkWorkPool().maxThreadCount()),
                                     [this](MadeImages &&made) { takeMadeImages(made); });
    for (size_t i = 0; i < n; ++i) {
        ZKLayer &layer = *layers[i];
        if (d)
            d->zkDocumentWillHandling(*this, layer);
        log.debugLog(QStringLiteral("_handling: %1 of %2: %3 -> %4")
                         .arg(QString::number(i + 1), QString::number(n), layer.ID(), platform::orNull(layer.name())));
        layer.handling();
        if (d)
            d->zkDocumentWillLinking(*this, layer);
        layer.link(this);
        if (d)
            d->zkDocumentWillExport(*this, layer);
        // Preparation runs here and only the drawing and encoding goes to the pool. Preparation
        // reads the exported state and m_imagesInProgress, which have no lock of their own.
        LayerImages images = prepareLayerImages(layer);
        if (!images.items.empty())
            making.submit([images = std::move(images)] { return makeLayerImages(images); });
        // Results that are already done are applied now without waiting, so names are released
        // while the loop goes on.
        making.takeReady();
        // With n = 10 layers, i = 5 gives 9 + 45 = 54 percent and the last layer gives 90. The
        // float result is truncated toward zero.
        setPercent(9 + static_cast<long>((90.0f / static_cast<float>(n)) * static_cast<float>(i)));
        // Abort is checked only after a layer's images are submitted, so a layer that was handled
        // still gets its images.
        if (isAbort())
            break;
    }
    // A cancelled run still finishes the images of the layers it handled.
    making.finish();
    // Once every job has finished, all undecodable names are known, so the bitmaps showing them
    // can be dropped in one pass.
    dropUndecodableBitmaps();
}

void ZKDocument::_link()
{
    auto d = delegateNow();
    for (const std::shared_ptr<ZKLayer> &layer : documentData()->layers()) {
        if (d)
            d->zkDocumentWillLinking(*this, *layer);
        layer->link(this);
        if (isAbort())
            break;
    }
    setPercent(10);
}

ZKDocument::LayerImages ZKDocument::prepareLayerImages(ZKLayer &layer)
{
    ZKExportManager &manager = ZKExportManager::sharedInstance();
    ZKGlobalDocumentData &global = globalDocumentData();
    LayerImages images;
    // A layer needs rendering when it has an image name that is neither marked exported globally
    // nor being made by this run. Two layers with equal hashes share one name, so the second one
    // makes nothing.
    const auto notRendered = [&](const ZKLayer &record) {
        return record.imageId() && !global.exportedState(record) && !m_imagesInProgress.contains(*record.imageId());
    };
    const QString label = imageLabel(layer);
    if (auto *bitmap = dynamic_cast<ZKBitmapLayer *>(&layer); bitmap && notRendered(layer))
        images.items.push_back({manager.prepareBitMap(*bitmap, *layer.imageId()), true, label});
    // Override images are unmarked items. The instance's own name is marked at once only when it
    // has no overrides; otherwise makeLayerImages marks it after all its overrides succeed.
    if (auto *instance = dynamic_cast<ZKSymbolInstance *>(&layer)) {
        for (const auto &[name, bytes] : instance->overrideImagesStorage())
            images.items.push_back({manager.prepareBitMapWithData(bytes, name), false, label});
        images.overrides = static_cast<qsizetype>(instance->overrideImagesStorage().size());
        images.instanceName = layer.imageId();
        if (images.overrides == 0 && layer.imageId())
            documentData()->markAsExported(layer);
    }
    if (layer.isPreview()) {
        ZKImageWork preview = manager.preparePreviewLayerWithMaxSizeFrame(layer, layer.ID() + QStringLiteral("_preview"), kPreviewSize);
        if (preview.fromScratch) {
            // A foreign master's preview is drawn from the scratch copy, whose masters the stage
            // is still changing: it is drawn here and now.
            ZKImageFailure failure;
            // A failed synchronous preview turns images.ok false and records its failure text
            // under the error lock right away.
            if (!manager.make(preview, &failure)) {
                images.ok = false;
                std::lock_guard lock(m_errorMutex);
                m_imageFailures.push_back(imageFailureText(label, failure.reason));
            }
        } else {
            images.items.push_back({std::move(preview), false, label});
        }
    }
    // Shape groups are marked only once the file is there, so that a failed render is tried again later.
    if (dynamic_cast<ZKShapeGroupLayer *>(&layer) && !layer.isSimpleObject() && notRendered(layer))
        images.items.push_back({manager.prepareLayer(layer, *layer.imageId(), kScaleExport), true, label});
    // Marked names enter m_imagesInProgress before their job runs, so a later layer with the same
    // name is not prepared again while this one is still being made.
    for (const LayerImages::Item &item : images.items) {
        if (item.marks)
            m_imagesInProgress.insert(item.work.name);
    }
    return images;
}

// Changes no run state: all it learns goes into MadeImages, which takeMadeImages applies later.
// This is why it can run on a pool thread.
ZKDocument::MadeImages ZKDocument::makeLayerImages(const LayerImages &images)
{
    ZKExportManager &manager = ZKExportManager::sharedInstance();
    MadeImages made;
    made.ok = images.ok;
    qsizetype overridesMade = 0;
    for (const LayerImages::Item &item : images.items) {
        ZKImageFailure failure;
        const bool ok = manager.make(item.work, &failure);
        made.ok = made.ok && ok;
        // A marked item with data that is not an image is listed in notImages, so its bitmaps are
        // dropped later instead of failing the export. Every other failure is kept as a failure
        // text, which later stops the package from being written.
        if (!ok && failure.notAnImage && item.marks && item.work.data)
            made.notImages.push_back(item.work.name);
        else if (!ok)
            made.failures.push_back(imageFailureText(item.layer, failure.reason));
        // Every marked name is released from in-progress whatever the outcome, but only a success
        // is marked exported, so a later layer with the same name can try again.
        if (item.marks) {
            made.prepared.push_back(item.work.name);
            if (ok)
                made.marked.push_back(item.work.name);
        } else if (ok && item.work.data && !item.work.request) {
            // Only unmarked successes with data and no request count toward the instance's
            // overrides.
            ++overridesMade;
        }
    }
    // An instance counts as rendered once every one of its override images is there.
    if (images.instanceName && images.overrides > 0 && overridesMade == images.overrides)
        made.marked.push_back(*images.instanceName);
    return made;
}

void ZKDocument::takeMadeImages(const MadeImages &made)
{
    for (const QString &name : made.marked)
        documentData()->markAsExported(name);
    for (const QString &name : made.prepared)
        m_imagesInProgress.erase(name);
    // Undecodable names are only gathered here; dropUndecodableBitmaps acts on them.
    m_undecodable.insert(made.notImages.begin(), made.notImages.end());
    std::lock_guard lock(m_errorMutex);
    m_imageFailures.insert(m_imageFailures.end(), made.failures.begin(), made.failures.end());
}

bool ZKDocument::exportLayerImages(ZKLayer &layer)
{
    // Prepares, makes and applies one layer's images on the calling thread, with no pool.
    const MadeImages made = makeLayerImages(prepareLayerImages(layer));
    takeMadeImages(made);
    dropUndecodableBitmaps();
    return made.ok;
}

QString ZKDocument::imageLabel(const ZKLayer &layer)
{
    const auto frame = layer.frame();
    // Gives a label such as "Logo" (120 x 40 points); a layer without a name uses its ID, and one
    // without a frame says no size.
    const QString size = frame ? QStringLiteral("%1 x %2 points").arg(frame->width()).arg(frame->height()) : QStringLiteral("no size");
    return QStringLiteral("\"%1\" (%2)").arg(layer.name().value_or(layer.ID()), size);
}

QString ZKDocument::imageFailureText(const QString &label, const QString &reason)
{
    QString why = reason;
    // Only a capital followed by a lower-case letter is lowered: "File not found" becomes "file
    // not found", but "PNG error" keeps "PNG".
    if (why.size() > 1 && why.at(0).isUpper() && why.at(1).isLower())
        why[0] = why.at(0).toLower();
    return QStringLiteral("the image of the layer %1 could not be made: %2").arg(label, why);
}

void ZKDocument::dropUndecodableBitmaps()
{
    if (m_undecodable.empty())
        return;
    // The document's picture cannot be read: every bitmap showing it is written without an image,
    // the package lists the fault, and the rest of the document exports.
    for (const auto &layer : documentData()->layers()) {
        auto *bitmap = dynamic_cast<ZKBitmapLayer *>(layer.get());
        // Each bitmap whose image name could not be decoded gets an "image" error record with the
        // bitmap's type name and loses its image name, so packageImages no longer lists it.
        if (bitmap && layer->imageId() && m_undecodable.contains(*layer->imageId())) {
            addErrorInfo({QStringLiteral("image"), host::Value(bitmap->bitmap()).typeName()});
            layer->setImageId(std::nullopt);
        }
    }
}

std::vector<QString> ZKDocument::imageFailures() const
{
    std::lock_guard lock(m_errorMutex);
    return m_imageFailures;
}

void ZKDocument::_handleSharedStyles()
{
    const host::Value openData = m_document ? m_document->send(QStringLiteral("documentData")) : host::Value();
    // Each step goes through getValueIfObj; when the chain yields nothing, no shared styles are
    // read.
    const host::Value styles = ZKValidator::getValueIfObj(ZKValidator::getValueIfObj(openData, QStringLiteral("layerTextStyles")),
                                                          QStringLiteral("objects"));
    if (!styles.isNone())
        documentData()->parseSharedTextStylesFromStorage(styles.toList());
}

void ZKDocument::_endParsing()
{
    // The "document" value is written straight into the package from the records (writeDataJson);
    // here the run only settles which pages and shared styles it holds.
    std::vector<std::shared_ptr<ZKPageLayer>> pages;
    // Copies the pages and styles up to an abort and stores them under the data lock for
    // writeDataJson, which reads them from another thread.
    for (const auto &page : documentData()->pages()) {
        if (isAbort())
            break;
        pages.push_back(page);
    }
    std::vector<ZKSharedTextStyleEntry> styles;
    for (const ZKSharedTextStyleEntry &entry : documentData()->sharedTextStyles()) {
        if (isAbort())
            break;
        styles.push_back(entry);
    }
    std::lock_guard lock(m_dataMutex);
    m_documentPages = std::move(pages);
    m_documentStyles = std::move(styles);
}

namespace {
// Streams the tree instead of building it as one QJsonObject. A layer without subElements is
// written as a plain value. Otherwise its "elements" member is produced by a callback that writes
// each child recursively at the depth the stream passes in.
void writeLayerElement(ZKJsonStream &out, const ZKLayer &layer, int depth)
{
    const QJsonObject element = layer.dictionaryWithoutChildren();
    const auto &children = layer.subElements();
    if (!children) {
        out.value(element, depth);
        return;
    }
    out.object(element, depth, {{QStringLiteral("elements"), [&children](ZKJsonStream &o, int d) {
                                     o.array(static_cast<qsizetype>(children->size()), d, [&](qsizetype i, int childDepth) {
                                         writeLayerElement(o, *(*children)[static_cast<size_t>(i)], childDepth);
                                     });
                                 }}});
}

QJsonObject sharedTextStyleObject(const ZKSharedTextStyleEntry &entry)
{
    // Each missing piece becomes JSON null.
    return QJsonObject{
        {QStringLiteral("style"), entry.style ? QJsonValue(entry.style->dictionary()) : QJsonValue()},
        {QStringLiteral("textStyle"), entry.textStyle ? QJsonValue(entry.textStyle->dictionary()) : QJsonValue()},
        {QStringLiteral("name"), entry.name ? QJsonValue(*entry.name) : QJsonValue()},
        {QStringLiteral("instances"), entry.instancesValue()},
    };
}

QJsonObject errorObject(const ZKErrorInfo &info)
{
    return QJsonObject{{QStringLiteral("nameSelector"), info.nameSelector}, {QStringLiteral("nameClass"), info.nameClass}};
}
} // namespace

bool ZKDocument::writeDataJson(const ZKJsonStream::Sink &sink)
{
    QJsonObject root;
    std::vector<std::shared_ptr<ZKPageLayer>> pages;
    std::vector<ZKSharedTextStyleEntry> styles;
    {
        std::lock_guard lock(m_dataMutex);
        // Copies are taken under the lock and the stream is written without it, so a long write
        // does not block other users of m_data.
        root = m_data;
        pages = m_documentPages;
        styles = m_documentStyles;
    }
    // Records may still read the host while their elements are made; what they find missing is
    // recorded on this run and listed under "errors", which comes after "document".
    ZKValidator &validator = ZKValidator::sharedInstance();
    struct RestoreValidator {
        ZKValidator &validator;
        std::shared_ptr<ZKParseErrorReceiver> previous;
        ~RestoreValidator()
        {
            if (previous)
                validator.setCurrentParseDoc(previous);
            else
                validator.clearCurrentParseDoc();
        }
    } restore{validator, validator.currentParsingeDoc()};
    validator.setCurrentParseDoc(shared_from_this());

    // The errors listed when the stages ended are saved before the placeholder below overwrites
    // them.
    const QJsonArray listedErrors = root.value(QStringLiteral("errors")).toArray();
    // The members in the order the platform's writer gives them.
    root.insert(QStringLiteral("document"), QJsonValue());
    root.insert(QStringLiteral("errors"), QJsonValue());
    const QStringList keys = root.keys();

    ZKJsonStream out(sink);
    const auto writeLayers = [&pages](ZKJsonStream &o, int depth) {
        o.array(static_cast<qsizetype>(pages.size()), depth, [&](qsizetype i, int d) {
            if (const auto &page = pages[static_cast<size_t>(i)])
                writeLayerElement(o, *page, d);
            else
                o.value(QJsonValue(), d);
        });
    };
    const auto writeStyles = [&styles](ZKJsonStream &o, int depth) {
        o.array(static_cast<qsizetype>(styles.size()), depth,
                [&](qsizetype i, int d) { o.value(sharedTextStyleObject(styles[static_cast<size_t>(i)]), d); });
    };
    const auto writeSharedStyles = [&writeStyles](ZKJsonStream &o, int depth) {
        o.object(QJsonObject{{QStringLiteral("textStyles"), QJsonArray()}}, depth, {{QStringLiteral("textStyles"), writeStyles}});
    };
    // The empty arrays only set the members and their order; the callbacks write their contents.
    const QJsonObject document{{QStringLiteral("pages"), QJsonArray()}, {QStringLiteral("sharedStyles"), QJsonArray()}};

    // The top level is written by hand: members indented four spaces and separated by ",\n", with
    // each value written at depth 1.
    out.raw("{\n");
    bool first = true;
    for (const QString &key : keys) {
        QJsonArray errors;
        if (key == QLatin1String("errors")) {
            // The records listed when the stages ended, then any the elements added, each once.
            errors = listedErrors;
            // New records are appended only if an equal object is not already listed, so each
            // appears once.
            for (const ZKErrorInfo &info : errorData()) {
                const QJsonObject record = errorObject(info);
                if (!errors.contains(record))
                    errors.append(record);
            }
            // The empty "errors" key is skipped before any separator is written, so no stray comma
            // is left.
            if (errors.isEmpty())
                continue; // no parse error: no "errors" at all
        }
        out.raw(first ? "    \"" : ",\n    \"");
        first = false;
        out.raw(key.toUtf8());
        out.raw("\": ");
        if (key == QLatin1String("document"))
            out.object(document, 1, {{QStringLiteral("pages"), writeLayers}, {QStringLiteral("sharedStyles"), writeSharedStyles}});
        else if (key == QLatin1String("errors"))
            out.value(errors, 1);
        else
            out.value(root.value(key), 1);
    }
    out.raw("\n}\n");
    // finish reports whether the sink accepted everything.
    return out.finish();
}

std::vector<ZKDocument::PackageImage> ZKDocument::packageImages() const
{
    // Each image the tree names goes in once, in the order of the layers. A picture the export had
    // to render but that is missing from the buffer is an error worth a line, not a silent gap.
    PackageImages archive;
    for (const auto &layer : documentData()->layers())
        _writeImageInSSArchive(archive, *layer);
    return std::move(archive.entries);
}

void ZKDocument::_writeImageInSSArchive(PackageImages &archive, const ZKLayer &layer)
{
    std::optional<QString> imageName;
    bool required = false;
    if (dynamic_cast<const ZKBitmapLayer *>(&layer)) {
        imageName = layer.imageId();
        required = true;
    } else if (dynamic_cast<const ZKShapeGroupLayer *>(&layer)) {
        imageName = layer.imageId();
        required = !layer.isSimpleObject();
    } else if (dynamic_cast<const ZKSymbolInstance *>(&layer)) {
        // required stays false, so a missing file for this name does not fail the package.
        imageName = layer.imageId(); // an instance's own name is never rendered
    }
    if (imageName)
        _filterImageNameAndDrawInSSArchive(archive, *imageName, required);
    if (layer.isPreview())
        _filterImageNameAndDrawInSSArchive(archive, layer.ID() + QStringLiteral("_preview"), true);
    if (const auto *instance = dynamic_cast<const ZKSymbolInstance *>(&layer)) {
        for (const auto &entry : instance->overrideImagesStorage())
            _filterImageNameAndDrawInSSArchive(archive, entry.first, true);
    }
}

void ZKDocument::_filterImageNameAndDrawInSSArchive(PackageImages &archive, const QString &imageName, bool required)
{
    // A name's first listing fixes its required flag; later listings of the same name are ignored.
    if (archive.names.insert(imageName).second)
        archive.entries.push_back({imageName, required});
}

struct ZKDocument::CompressedImage {
    QString name;
    bool required = false;
    bool found = false;
    ZKDeflatedEntry entry;
};

void ZKDocument::_writeImageBufferInSSArchiveWithName(const PackageImage &image, ZKOrderedJobs<CompressedImage> &archive, qint64 cost)
{
    // The job reads the PNG and deflates it on the pool. An empty path, a missing file or one that
    // cannot be opened gives found false and no bytes. cost counts against the ordered jobs' byte
    // budget.
    archive.submit(
        [image] {
            CompressedImage result{image.name, image.required, false, {}};
            const QString file = ZKExportManager::sharedInstance().pathForImageName(image.name);
            QFile png(file);
            if (file.isEmpty() || !png.exists() || !png.open(QIODevice::ReadOnly))
                return result;
            result.found = true;
            result.entry = zkDeflateEntry(png.readAll());
            return result;
        },
        cost);
}

namespace {
// Hands text from one thread to another a piece at a time, holding only a few pieces at once.
class TextPipe {
public:
    // Called by the writing side; false once the reading side has given up.
    bool put(QByteArrayView piece)
    {
        std::unique_lock lock(m_mutex);
        // The writer blocks while 8 pieces are queued, until the reader takes one or closes the
        // pipe.
        m_space.wait(lock, [&] { return m_pieces.size() < kPieces || m_closed; });
        if (m_closed)
            return false;
        // The piece is copied, because the view's memory belongs to the writer and may change
        // after put returns.
        m_pieces.emplace_back(piece.data(), piece.size());
        m_ready.notify_one();
        return true;
    }
    // Called by the writing side when it is done (or failed).
    void end(bool ok)
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ok = ok;
        m_ready.notify_one();
    }
    // Called by the reading side: the next piece, or nothing at the end.
    std::optional<QByteArray> take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_pieces.empty() || m_ended; });
        // Pieces queued before end are still handed out; nullopt comes only when the queue is
        // empty and the writer has ended.
        if (m_pieces.empty())
            return std::nullopt;
        QByteArray piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_space.notify_one();
        return piece;
    }
    // Called by the reading side to stop the writing side.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Queued pieces are dropped and every waiting writer is woken, so put returns false
        // instead of waiting for space.
        m_pieces.clear();
        m_space.notify_all();
    }
    bool endedWell()
    {
        std::lock_guard lock(m_mutex);
        return m_ended && m_ok;
    }
    void waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_ended; });
    }

private:
    static constexpr size_t kPieces = 8;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<QByteArray> m_pieces;
    bool m_ended = false;
    bool m_ok = false;
    bool m_closed = false;
};
} // namespace

bool ZKDocument::saveDocumetAsZIP(const QString &folder, const QString &name, QString *error)
{
    TObjLog &log = TObjLog::shared();
    log.debugActionLog(QStringLiteral("Save document as ZIP: "), QStringLiteral("%1 with name: %2").arg(folder, name));
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path);
    // A package removed here is no longer recorded as the run's package.
    if (path == m_packagePath)
        m_packagePath.clear();
    const auto failWith = [&](const QString &reason) {
        log.errorLog(QStringLiteral("The package could not be written: %1").arg(reason));
        if (error)
            *error = reason;
        return false;
    };

    // A package never names a picture it lacks: an image that could not be made ends the export
    // with the layer and the reason, rather than handing over a package that looks whole.
    if (const std::vector<QString> failures = imageFailures(); !failures.empty()) {
        // With 3 failures the reason is the first text plus "(and 2 more images could not be
        // made)".
        QString reason = failures.front();
        if (failures.size() > 1)
            reason += QStringLiteral(" (and %1 more images could not be made)").arg(failures.size() - 1);
        return failWith(reason);
    }

    ZKZipArchive zip;
    if (!zip.open(path))
        return failWith(zip.errorString());
    // The names written so far exist while the package is written, and only then, however the
    // writing ends.
    struct ImageNamesWhileWriting {
        // The list is made when writing starts and reset when this object goes out of scope, on
        // every return path below.
        explicit ImageNamesWhileWriting(ZKDocument &writer) : run(writer)
        {
            std::lock_guard lock(run.m_dataMutex);
            run.m_arrayOfAllImageNames.emplace();
        }
        ~ImageNamesWhileWriting()
        {
            std::lock_guard lock(run.m_dataMutex);
            run.m_arrayOfAllImageNames.reset();
        }
        ImageNamesWhileWriting(const ImageNamesWhileWriting &) = delete;
        ImageNamesWhileWriting &operator=(const ImageNamesWhileWriting &) = delete;
        ZKDocument &run;
    } imageNames(*this);

    // The images are read and compressed on the pool while "Data.json" is written, and go into
    // the archive in their order afterwards; only a few are held at a time, and only so many
    // bytes of them that a run of large pictures does not pile up either.
    const std::vector<PackageImage> images = packageImages();
    const qsizetype window = std::max(4, 2 * zkWorkPool().maxThreadCount());
    // 64 MiB of image bytes and their compressed copies may be held at once.
    constexpr qint64 kCompressingBudget = 64 * 1024 * 1024;
    bool imagesWritten = true;
    QString missingImage;
    ZKOrderedJobs<CompressedImage> compressing(
        window,
        [&](CompressedImage &&image) {
        // After the first failure, later results are dropped without being listed or written.
        if (!imagesWritten)
            return;
        {
            // A name whose picture is missing stays listed too: it is not tried again.
            std::lock_guard lock(m_dataMutex);
            m_arrayOfAllImageNames->append(image.name);
        }
        if (!image.found) {
            // A picture the export had to make but that is missing: no package that looks whole.
            if (image.required) {
                missingImage = image.name;
                imagesWritten = false;
            }
            return;
        }
        // Each image is stored as "Images/<name>.png".
        imagesWritten = zip.addDeflatedEntry(QString::fromLatin1(kImages) + QLatin1Char('/') + image.name + QStringLiteral(".png"),
                                             image.entry);
        },
        kCompressingBudget);
    size_t next = 0;
    // A job holds the picture's bytes and their compressed copy until its entry is written.
    const auto costOfNext = [&] {
        const QString file = ZKExportManager::sharedInstance().pathForImageName(images[next].name);
        // A 10 MB PNG costs 20 MB, so three of them use 60 of the 64 MiB. A name without a path
        // costs 0.
        return file.isEmpty() ? qint64(0) : 2 * QFileInfo(file).size();
    };
    const auto compressNext = [&](qint64 cost) { _writeImageBufferInSSArchiveWithName(images[next++], compressing, cost); };
    while (next < images.size()) {
        const qint64 cost = costOfNext();
        // Images are submitted until the window or the budget is full; the rest follow once
        // "Data.json" is written.
        if (!compressing.hasRoomFor(cost))
            break;
        compressNext(cost);
    }

    // "Data.json" is made on the pool and compressed into the archive here as it comes.
    if (!zip.beginEntry(QString::fromLatin1(kDataJson))) {
        compressing.finish();
        return failWith(zip.errorString());
    }
    auto pipe = std::make_shared<TextPipe>();
    std::shared_ptr<ZKDocument> self = shared_from_this();
    // The writer's lambda holds self and the pipe by shared_ptr, so neither depends on this stack
    // frame.
    zkWorkPool().start([self, pipe] {
        const bool written = self->writeDataJson([&pipe](QByteArrayView piece) { return pipe->put(piece); });
        pipe->end(written);
    });
    bool jsonWritten = true;
    while (std::optional<QByteArray> piece = pipe->take()) {
        if (!zip.writeEntry(*piece)) {
            jsonWritten = false;
            // Closing the pipe makes the writer's next put return false, so writeDataJson stops
            // early.
            pipe->close();
            break;
        }
    }
    // Waiting for the writer comes before checking how it ended and before any return.
    pipe->waitForEnd();
    if (!jsonWritten || !pipe->endedWell() || !zip.endEntry()) {
        compressing.finish();
        // If the archive took every piece, the fault was the writer's, so the description message
        // is used; otherwise the archive's own error is reported.
        return failWith(jsonWritten && zip.isOpen() ? QStringLiteral("the project description could not be written") : zip.errorString());
    }

    // The remaining images are submitted in order, stopping once a write fails or a required image
    // is missing.
    while (next < images.size() && imagesWritten)
        compressNext(costOfNext());
    compressing.finish();
    if (!missingImage.isEmpty()) {
        // A missing required picture discards the partial archive instead of leaving a package
        // that looks whole.
        zip.discard();
        return failWith(QStringLiteral("the image %1 that the project names is not in the images buffer").arg(missingImage));
    }
    if (!imagesWritten)
        return failWith(zip.errorString());
    log.debugLog(QStringLiteral("End create archive"));
    if (!zip.close())
        return failWith(zip.errorString());
    // The path is recorded only after the archive has closed successfully.
    m_packagePath = path;
    return true;
}

void ZKDocument::endStep()
{
    // Runs on the main thread. After a cancel, no package is written and the run finishes as
    // Cancelled.
    m_processingWindowController->stop();
    m_processingWindowController->close();
    if (isAbort()) {
        TObjLog::shared().debugLog(QStringLiteral("!!!! ABORT !!!!"));
        finish(ZKRunOutcome::Cancelled, QStringLiteral("The export was cancelled."));
        return;
    }
    presentWindowFileController();
}

void ZKDocument::presentWindowFileController()
{
    const QFileInfo zip(m_zipFilePath);
    QString error;
    QWidget *window = documentWindowWidget(QStringLiteral("window"));
    // The package is written here on the main thread, while "Data.json" is produced on the pool.
    const bool written = saveDocumetAsZIP(zip.path(), zip.fileName(), &error);
    {
        // The run stays registered for the image names of later runs, but its description is in
        // the package now; keeping the tree would make every export of the process cost memory.
        std::lock_guard lock(m_dataMutex);
        // The description is dropped whether or not the package was written.
        m_data = QJsonObject();
        m_documentPages.clear();
        m_documentStyles.clear();
    }
    if (!written) {
        const QString message = QStringLiteral("The project package could not be written: %1").arg(error);
        if (window)
            showSheetMessage(window, QMessageBox::Warning, QStringLiteral("The export failed"), message);
        finish(ZKRunOutcome::Failed, message);
        return;
    }
    if (!window) {
        // Nothing to show the save window on: say where the package is instead of losing it.
        const QString message =
            QStringLiteral("The project package was written to %1, but the document has no window to save it from.").arg(m_zipFilePath);
        TObjLog::shared().errorLog(message);
        finish(ZKRunOutcome::Failed, message);
        return;
    }
    // A document without a title still gets its save window, under a neutral name.
    const QString name = m_fileName && !m_fileName->isEmpty() ? *m_fileName : QStringLiteral("Untitled");
    // The save window gets the package path; the run then finishes as HandedOver.
    m_hobrin->saveFileWithName(name, m_zipFilePath, window);
    finish(ZKRunOutcome::HandedOver, QString());
}

void ZKDocument::finish(ZKRunOutcome outcome, const QString &message)
{
    // m_finished is set before the delegate hears the outcome.
    m_finished = true;
    if (auto d = delegateNow())
        d->zkDocumentDidFinish(*this, outcome, message);
    // The run stays registered for the image names of later runs, and keeps only what they ask;
    // the document and the scratch document are the host's to keep or close from now on.
    documentData()->retire();
    // The scratch and open document are released only after retire.
    m_tDocument.reset();
    m_document.reset();
}

} // namespace zk
