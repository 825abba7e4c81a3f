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
    if (name.isEmpty() || name.size() > 200)
        return false;
    for (const QChar c : name) {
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
    static ZKExportManager instance;
    return instance;
}

QString ZKExportManager::imagesPath() const
{
    std::lock_guard lock(m_mutex);
    return m_imagesPath;
}

void ZKExportManager::setImagesPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_imagesPath = path;
}

QString ZKExportManager::pathForImageName(const QString &name) const
{
    if (!isImageName(name)) {
        TObjLog::shared().errorLog(QStringLiteral("refused image name '%1'").arg(name));
        return {};
    }
    const QString folder = imagesPath();
    if (folder.isEmpty()) {
        TObjLog::shared().errorLog(QStringLiteral("no images buffer for %1").arg(name));
        return {};
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool ZKExportManager::writePng(const QByteArray &encoded, const QString &name)
{
    const QString path = pathForImageName(name);
    if (path.isEmpty())
        return false;
    QImage image;
    if (encoded.isEmpty() || !image.loadFromData(encoded)) {
        TObjLog::shared().errorLog(QStringLiteral("image %1: the data is not an image").arg(name));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        TObjLog::shared().errorLog(QStringLiteral("image %1: cannot write %2: %3").arg(name, path, file.errorString()));
        return false;
    }
    return true;
}

ZKImageWork ZKExportManager::prepareBitMap(const ZKBitmapLayer &layer, const QString &name) const
{
    const host::Value image = host::send(layer.bitmap(), QStringLiteral("image"));
    return prepareBitMapWithData(host::send(image, QStringLiteral("data")).toBytes(), name);
}

ZKImageWork ZKExportManager::prepareBitMapWithData(const QByteArray &data, const QString &name) const
{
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

bool ZKExportManager::make(const ZKImageWork &work)
{
    if (work.data)
        return writePng(*work.data, work.name);
    return render(requestFor(work.source), work.document, work.name, work.scale);
}

host::ObjectPtr ZKExportManager::requestFor(const host::ObjectPtr &hostLayer)
{
    const host::ObjectPtr requestClass = host::classNamed(QStringLiteral("MSExportRequest"));
    if (!requestClass || !hostLayer)
        return {};
    const host::List requests =
        requestClass->send(QStringLiteral("exportRequestsFromExportableLayer:"), {hostLayer}).toList();
    return requests.empty() ? host::ObjectPtr() : requests.back().toObject();
}

bool ZKExportManager::render(const host::ObjectPtr &request, const host::ObjectPtr &document, const QString &name,
                             std::optional<double> scale)
{
    const QString path = pathForImageName(name);
    if (path.isEmpty())
        return false;
    if (!request || !document) {
        TObjLog::shared().errorLog(QStringLiteral("image %1: nothing to render it with").arg(name));
        return false;
    }
    if (scale && ZKValidator::isObj(request, QStringLiteral("scale")))
        request->send(QStringLiteral("setScale:"), {*scale});
    const bool written = document->send(QStringLiteral("saveArtboardOrSlice:toFile:"), {request, path}).toBool();
    if (!written)
        TObjLog::shared().errorLog(QStringLiteral("image %1: the host could not render it").arg(name));
    return written;
}

namespace {
// The scratch layer as it is now. The export keeps changing the scratch copy (records made later
// switch shadows, rotation and opacity), so a drawing done later is made from this copy, which
// nothing else touches; it keeps its place under its parent.
host::ObjectPtr snapshotOf(const host::ObjectPtr &layer)
{
    if (!layer)
        return nullptr;
    host::ObjectPtr copy = layer->copy();
    copy->setParent(layer->parent());
    return copy;
}
} // namespace

ZKImageWork ZKExportManager::prepareLayer(ZKLayer &layer, const QString &imageName, double scale) const
{
    ShadowsOff shadowsOff(layer);
    ZKImageWork work;
    work.name = imageName;
    work.source = snapshotOf(layer.cloneLayer());
    work.document = layer.document();
    work.scale = scale;
    return work;
}

bool ZKExportManager::exportLayer(ZKLayer &layer, const QString &imageName, double scale)
{
    return make(prepareLayer(layer, imageName, scale));
}

std::optional<double> ZKExportManager::previewScale(double w, double h, double maxWidth, double maxHeight)
{
    if (w > maxWidth && h > maxHeight)
        return w > h ? maxWidth / w : maxHeight / h;
    return std::nullopt;
}

ZKImageWork ZKExportManager::preparePreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size) const
{
    // A foreign master exists only in the scratch copy; every other preview is drawn from the
    // layer of the open document, which the export never changes.
    const auto *master = dynamic_cast<const ZKSymbolMaster *>(&layer);
    const bool fromScratch = master && master->externalSymbol();
    const auto frame = layer.frame();
    const double w = frame ? frame->width() : 0;
    const double h = frame ? frame->height() : 0;
    ZKImageWork work;
    work.name = imageName;
    work.source = fromScratch ? snapshotOf(layer.cloneLayer()) : layer.layer();
    work.document = layer.document();
    work.scale = previewScale(w, h, size.width(), size.height());
    return work;
}

bool ZKExportManager::exportPreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size)
{
    return make(preparePreviewLayerWithMaxSizeFrame(layer, imageName, size));
}

} // namespace zk
