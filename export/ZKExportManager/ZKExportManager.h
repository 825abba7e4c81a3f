#pragma once
// Writes every image a package carries as a PNG file into the images buffer: a bitmap's own image,
// loose image data (the override images of symbol instances), and layers drawn by the host's
// renderer through its export requests.
//
// Each operation writes at most one file and has written it (completely, under its final name) when
// it returns true. A failure is logged and answered false, so the caller does not mark the name as
// exported and a later run can still render it; a file already at the path is left as it was.
#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <mutex>
#include <optional>

#include "host/Object.h"

class QImage;

namespace zk {

class ZKLayer;
class ZKBitmapLayer;

// The scale of the render requests for shape groups.
inline constexpr double kScaleExport = 3.0;

// Why an image was not written: data that is no picture (a fault of the document) or a reason
// the image could not be drawn or stored (too large, disk full).
struct ZKImageFailure {
    bool notAnImage = false;
    QString reason;
};

// An image to make, with everything it is made from taken when it was prepared, so that it can be
// drawn or encoded later on any thread while the export goes on changing its scratch copy.
struct ZKImageWork {
    QString name;
    // A layer drawn by the host: the render request of the layer (of an original, or of a copy of
    // the scratch layer as it was when prepared), the document that draws it and the scale, when
    // one is set.
    host::ObjectPtr request;
    host::ObjectPtr document;
    std::optional<double> scale;
    // Whether the request draws the scratch layer rather than the open document's.
    bool fromScratch = false;
    // Or encoded image data.
    std::optional<QByteArray> data;
};

class ZKExportManager {
public:
    static ZKExportManager &sharedInstance();

    QString imagesPath() const;
    void setImagesPath(const QString &path);
    // A host document; nothing in the export sets or reads it.
    host::ObjectPtr document() const;
    void setDocument(host::ObjectPtr document);

    // The bitmap's own image, as PNG.
    bool exportBitMap(const ZKBitmapLayer &layer, const QString &name);
    // The given encoded image, as PNG.
    bool exportBitMapWithData(const QByteArray &data, const QString &name);
    // The layer drawn by the host without outer shadows (its own and its ancestors'), at the scale
    // (_exportLayer()).
    bool exportLayer(ZKLayer &layer, const QString &imageName, double scale);
    // The layer drawn by the host, scaled down into the size when both of its sides exceed it.
    bool exportPreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size);
    // The layer as exportLayer() draws it, then its shadow image under the second name; true when
    // both were written.
    bool exportLayerAndShadows(ZKLayer &layer, const QString &imageName, const QString &shadowName, double scale);
    // The layer's shadows alone: its fills, borders and inner shadows are off while the host draws
    // it, and back on afterwards whatever happened. False, without a line, for a layer whose style
    // has no shadow (nothing is drawn then).
    bool exportShadow(ZKLayer &layer, const QString &imageName, double scale);

    // The same work in two steps: prepare...() takes what the image is made from (on the thread
    // that owns the records and the scratch copy), make() draws or encodes it (on any thread).
    ZKImageWork prepareBitMap(const ZKBitmapLayer &layer, const QString &name) const;
    ZKImageWork prepareBitMapWithData(const QByteArray &data, const QString &name) const;
    ZKImageWork prepareLayer(ZKLayer &layer, const QString &imageName, double scale) const;
    ZKImageWork preparePreviewLayerWithMaxSizeFrame(ZKLayer &layer, const QString &imageName, const QSizeF &size) const;
    // Fills *failure, when given, with why it wrote nothing.
    bool make(const ZKImageWork &work, ZKImageFailure *failure = nullptr);

    // The scale a preview of a w x h layer gets within W x H; nothing keeps the request's own.
    static std::optional<double> previewScale(double w, double h, double maxWidth, double maxHeight);
    // The buffer path of an image name; empty (and logged) for a name that is not one the export
    // makes (letters, digits, "-" and "_"), so no name from a document can reach another folder.
    QString pathForImageName(const QString &name) const;

private:
    ZKExportManager() = default;
    // Encodes the image representation as PNG into the name's file; a null image (data that is no
    // picture) writes nothing.
    bool _exportBitmapWithImgRep(const QImage &imgRep, const QString &name, ZKImageFailure *failure);
    // exportLayer(): prepareLayer() (outer shadows off, the request of the scratch layer, the
    // scale, shadows back on), then make() draws it into the name's file.
    bool _exportLayer(ZKLayer &layer, const QString &imageName, double scale);
    // The render request of the layer's scratch layer (cloneLayer), of a copy of it as it is now:
    // the export goes on changing the scratch tree while the image waits to be drawn.
    static host::ObjectPtr _getSlise(const ZKLayer &layer);
    // The render request of the layer's layer in the open document, which the export never changes.
    static host::ObjectPtr _getSliseOrigin(const ZKLayer &layer);
    // The last of the host's render requests for a host layer.
    static host::ObjectPtr requestFor(const host::ObjectPtr &hostLayer);
    bool render(const host::ObjectPtr &request, const host::ObjectPtr &document, const QString &name,
                std::optional<double> scale, ZKImageFailure *failure = nullptr);
    bool _exportShadow(ZKLayer &layer, const QString &imageName, double scale);

    mutable std::mutex m_mutex;
    QString m_imagesPath;
    host::ObjectPtr m_document;
};

} // namespace zk
