/*
 * Writes one PNG image into the images buffer for each call, as a bitmap's own image, as loose
 * encoded data or as a layer drawn by the host renderer. Each public export builds a ZKImageWork
 * with a prepare...() method and hands it to make(). make() either decodes the data and saves it
 * through a QSaveFile, or asks the host document to render the request to the file path.
 * pathForImageName() turns a name into that path. It reads the buffer folder under the same mutex
 * that guards the setters, so make() may run on another thread. The ShadowsOff guard keeps outer
 * shadows off only while a scratch request is being taken.
 */
#include "export/ZKExportManager/ZKExportManager.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKLayer/ZKBitmapLayer/ZKBitmapLayer.h"
#include "export/ZKLayer/ZKLayer.h"
#include "export/ZKSymbolMaster/ZKSymbolMaster.h"
#include "export/ZKValidator/ZKValidator.h"
#include "host/ExportRequest.h"

namespace zk {

namespace {
bool isImageName(const QString &name)
{
    // An empty name or one longer than 200 characters is refused before the characters are looked
    // at.
    if (name.isEmpty() || name.size() > 200)
        return false;
    for (const QChar c : name) {
        // Only the ASCII ranges are accepted, so a non-ASCII letter such as 'é' fails as surely as
        // '/' or '.'.
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

// Switches outer shadows off for the lifetime of the guard; back on whatever happens in between.
class ShadowsOff {
public:
    explicit ShadowsOff(ZKLayer &layer) : m_layer(layer) { m_layer.resetAllParentShadow(); }
    ~ShadowsOff() { m_layer.restoreAllParentShadow(); }
    ShadowsOff(const ShadowsOff &) = delete;
    ShadowsOff &operator=(const ShadowsOff &) = delete;

private:
    ZKLayer &m_layer;
};
} // namespace

ZKExportManager &ZKExportManager::sharedInstance()
{
    // A function-local static is built once, on the first call, and the language makes that first
    // construction safe across threads.
    static ZKExportManager instance;
    return instance;
}

QString ZKExportManager::imagesPath() const
{
    // The lock is needed because make() and pathForImageName() may read the folder on a worker
    // thread while another thread sets it.
    std::lock_guard lock(m_mutex);
    return m_imagesPath;
}

void ZKExportManager::setImagesPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_imagesPath = path;
}

host::ObjectPtr ZKExportManager::document() const
{
    std::lock_guard lock(m_mutex);
    return m_document;
}

void ZKExportManager::setDocument(host::ObjectPtr document)
{
    std::lock_guard lock(m_mutex);
    m_document = std::move(document);
}

QString ZKExportManager::pathForImageName(const QString &name) const
{
    if (!isImageName(name)) {
        TObjLog::shared().errorLog(QStringLiteral("refused image name '%1'").arg(name));
        return {};
    }
    // The folder is read once, so the check and the path use the same value. For example, folder
    // "/tmp/buf" and name "abc_1" give "/tmp/buf/abc_1.png".
    const QString folder = imagesPath();
    // Without this check an unset folder would give "/abc_1.png", a file at the file-system root.
    if (folder.isEmpty()) {
        TObjLog::shared().errorLog(QStringLiteral("no images buffer for %1").arg(name));
        return {};
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

namespace {
// Always returns false, so that callers can write "return failed(...)". notAnImage defaults to
// false and is set only by the null-image branch.
bool failed(ZKImageFailure *failure, const QString &name, const QString &reason, bool notAnImage = false)
{
    TObjLog::shared().errorLog(QStringLiteral("image %1: %2").arg(name, reason));
    if (failure) {
        failure->notAnImage = notAnImage;
        failure->reason = reason;
    }
    return false;
}
} // namespace

bool ZKExportManager::_exportBitmapWithImgRep(const QImage &imgRep, const QString &name, ZKImageFailure *failure)
{
    const QString path = pathForImageName(name);
    // The path is checked before the image, so a bad name reports no place to write even when the
    // data is also no picture.
    if (path.isEmpty())
        return failed(failure, name, QStringLiteral("there is no place to write it"));
    if (imgRep.isNull())
        return failed(failure, name, QStringLiteral("the data is not an image"), true);
    QSaveFile file(path);
    // The three steps short-circuit in order, and errorString() reports whichever of them failed.
    // Nothing replaces the target file unless commit() succeeds.
    if (!file.open(QIODevice::WriteOnly) || !imgRep.save(&file, "PNG") || !file.commit())
        return failed(failure, name, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

ZKImageWork ZKExportManager::prepareBitMap(const ZKBitmapLayer &layer, const QString &name) const
{
    // The host bitmap is asked for its image and that image for its encoded bytes now, at prepare
    // time, so make() needs no access to the layer.
    const host::Value image = host::send(layer.bitmap(), QStringLiteral("image"));
    return prepareBitMapWithData(host::send(image, QStringLiteral("data")).toBytes(), name);
}

ZKImageWork ZKExportManager::prepareBitMapWithData(const QByteArray &data, const QString &name) const
{
    // Only the name and data are set and the request stays null, which sends make() down the data
    // branch.
    ZKImageWork work;
    work.name = name;
    work.data = data;
    return work;
}

bool ZKExportManager::exportBitMap(const ZKBitmapLayer &layer, const QString &name)
{
    return make(prepareBitMap(layer, name));
}

bool ZKExportManager::exportBitMapWithData(const QByteArray &data, const QString &name)
{
    return make(prepareBitMapWithData(data, name));
}

bool ZKExportManager::make(const ZKImageWork &work, ZKImageFailure *failure)
{
    // The presence of data, not of a request, picks the branch. A work item with both set is
    // treated as data.
    if (work.data) {
        // The image representation of the data; a null one when the data is no picture.
        QImage imgRep;
        // Empty data skips decoding. Both empty data and data that fails to decode leave imgRep
        // null, which is reported as "not an image".
        if (!work.data->isEmpty())
            imgRep.loadFromData(*work.data);
        return _exportBitmapWithImgRep(imgRep, work.name, failure);
    }
    return render(work.request, work.document, work.name, work.scale, failure);
}

host::ObjectPtr ZKExportManager::_getSliseOrigin(const ZKLayer &layer)
{
    // This uses the layer's original host layer, not the scratch clone that _getSlise() reads.
    return requestFor(layer.layer());
}

host::ObjectPtr ZKExportManager::requestFor(const host::ObjectPtr &hostLayer)
{
    // The host class is looked up by name on every call. If it is missing, or the layer is null,
    // the request is null, and render() then reports "nothing to render it with".
    const host::ObjectPtr requestClass = host::classNamed(QStringLiteral("MSExportRequest"));
    if (!requestClass || !hostLayer)
        return {};
    const host::List requests =
        requestClass->send(QStringLiteral("exportRequestsFromExportableLayer:"), {hostLayer}).toList();
    // The last request of the list is used. An empty list gives a null request.
    return requests.empty() ? host::ObjectPtr() : requests.back().toObject();
}

bool ZKExportManager::render(const host::ObjectPtr &request, const host::ObjectPtr &document, const QString &name,
                             std::optional<double> scale, ZKImageFailure *failure)
{
    const QString path = pathForImageName(name);
    if (path.isEmpty())
        return failed(failure, name, QStringLiteral("there is no place to write it"));
    if (!request || !document)
        return failed(failure, name, QStringLiteral("nothing to render it with"));
    // The scale is applied only when one is given and ZKValidator::isObj accepts the request for
    // "scale". Otherwise the request keeps its own scale.
    if (scale && ZKValidator::isObj(request, QStringLiteral("scale")))
        request->send(QStringLiteral("setScale:"), {*scale});
    // The host answers true once the file is written; otherwise, when it can, why not.
    const host::Value answer = document->send(QStringLiteral("saveArtboardOrSlice:toFile:"), {request, path});
    // Only a Bool kind holding true counts as written. Any other kind, a number included, falls
    // through to a failure.
    if (answer.kind() == host::Value::Kind::Bool && answer.toBool())
        return true;
    // A non-empty string answer becomes the logged reason. Anything else gets the generic text.
    const QString why = answer.kind() == host::Value::Kind::String && !answer.toString().isEmpty()
        ? answer.toString()
        : QStringLiteral("the host could not render it");
    return failed(failure, name, why);
}

namespace {
// The scratch layer as it is now. The export keeps changing the scratch copy (records made later
// switch shadows, rotation and opacity), so a drawing done later is made from this copy, which
// nothing else touches; it keeps its place under its parent.
host::ObjectPtr snapshotOf(const host::ObjectPtr &layer)
{
    // A null layer gives a null copy, and requestFor() turns that into a null request.
    if (!layer)
        return nullptr;
    host::ObjectPtr copy = layer->copy();
    copy->setParent(layer->parent());
    return copy;
}
} // namespace

host::ObjectPtr ZKExportManager::_getSlise(const ZKLayer &layer)
{
    // The chain is: the scratch clone, then a snapshot copy of it, then the host's request for
    // that copy.
    return requestFor(snapshotOf(layer.cloneLayer()));
}

ZKImageWork ZKExportManager::prepareLayer(ZKLayer &layer, const QString &imageName, double scale) const
{
    // The guard lives until return, so the snapshot inside _getSlise() is copied with shadows off.
    // Restoring them afterwards changes only the scratch layer, not the copy.
    ShadowsOff shadowsOff(layer);
    ZKImageWork work;
    work.name = imageName;
    work.request = _getSlise(layer);
    work.fromScratch = true;
    work.document = layer.document();
    work.scale = scale;
    return work;
}

bool ZKExportManager::_exportLayer(ZKLayer &layer, const QString &imageName, double scale)
{
    return make(prepareLayer(layer, imageName, scale));
}

bool ZKExportManager::exportLayer(ZKLayer &layer, const QString &imageName, double scale)
{
    return _exportLayer(layer, imageName, scale);
}

std::optional<double> ZKExportManager::previewScale(double w, double h, double maxWidth, double maxHeight)
{
    // A preview is scaled only when both sides exceed the box, and then by the longer side. For
    // example, 400x300 in 200x200 gives 200/400 = 0.5, which makes 200x150. A 400x100 layer in the
    // same box gives no scale, so it keeps the request's own.
    if (w > maxWidth && h > maxHeight)
        return w > h ? maxWidth / w : maxHeight / h;
    return std::nullopt;
}

ZKImageWork ZKExportManager::preparePreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size) const
{
    // A foreign master exists only in the scratch copy; every other preview is drawn from the
    // layer of the open document, which the export never changes.
    const auto *master = dynamic_cast<const ZKSymbolMaster *>(&layer);
    // The scratch copy is used only for a symbol master whose externalSymbol() is set. Any other
    // layer, masters included, is drawn from the open document.
    const bool fromScratch = master && master->externalSymbol();
    const auto frame = layer.frame();
    // A layer without a frame counts as 0x0, which never exceeds the box, so it gets no scale.
    const double w = frame ? frame->width() : 0;
    const double h = frame ? frame->height() : 0;
    ZKImageWork work;
    work.name = imageName;
    work.request = fromScratch ? _getSlise(layer) : _getSliseOrigin(layer);
    work.fromScratch = fromScratch;
    work.document = layer.document();
    work.scale = previewScale(w, h, size.width(), size.height());
    return work;
}

bool ZKExportManager::exportPreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size)
{
    return make(preparePreviewLayerWithMaxSizeFrame(layer, imageName, size));
}

} // namespace zk
