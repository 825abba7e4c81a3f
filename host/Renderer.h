#pragma once
// The host's renderer: draws a layer and everything beneath it into an image, the way the host
// draws a layer it exports. It paints with QPainter on a QImage only, so it may run on any thread;
// the same layer always gives the same bytes.
//
// What it draws: outline paths with their winding rule; solid, gradient (linear, radial,
// angular) and image fills with their opacity and blend mode; borders centred, inside and outside
// with thickness, dashes, caps and joins; enabled outer and inner shadows with offset, blur and
// spread; gaussian layer blur; layer opacity, blend mode, rotation and flips; clipping masks;
// bitmaps; styled text; groups, artboards with their background, and symbol instances through
// their masters with their overrides, the masters' layers laid out in the instance's size by their
// resizing constraints. Hidden layers are left out.
#include <QImage>
#include <QString>

#include <functional>

#include "host/Object.h"

namespace host {

// Finds a symbol master by its symbol ID; nothing when there is none.
using SymbolResolver = std::function<ObjectPtr(const QString &symbolID)>;

// The masters a document knows: its "layerSymbols", then the "symbolMaster" of each of its
// "foreignSymbols", then the masters lying directly on its pages. Nothing is resolved when
// documentData is nothing.
SymbolResolver symbolResolverFor(const ObjectPtr &documentData);

class Renderer {
public:
    explicit Renderer(SymbolResolver resolver = {});

    // The absolute area the drawing of the layer covers: its shape, borders reaching outside it,
    // enabled outer shadows and layer blur, and its visible children (an artboard clips them),
    // widened to whole points. Read at call time, so switching a shadow off changes it.
    Rect coveredRect(const ObjectPtr &layer) const;

    // Draws the layer over an absolute area at a scale: the image is the area's size times the
    // scale, rounded up (at least one pixel), transparent where nothing is drawn, 72 dots per inch
    // at scale 1. A slice draws what lies beneath it on its page. Gives a null image when the
    // area is empty or too large to allocate, with the reason in *error.
    QImage render(const ObjectPtr &layer, const Rect &area, double scale, QString *error = nullptr) const;

    // Draws the layer exactly as render() does and writes it as a PNG at the path, band after
    // band of whole rows, so memory stays bounded whatever the image's size: a band of about
    // kBandBytes (bandRows > 0 sets its height instead), the images of layers with effects within
    // it, and one row of the PNG writer. The file is complete under the path, or the path keeps
    // what it held before and *error says why (too large, not writable).
    bool renderToPng(const ObjectPtr &layer, const Rect &area, double scale, const QString &path,
                     QString *error = nullptr, int bandRows = 0) const;

    // The largest side, in pixels, of an image render() makes in memory.
    static constexpr int kMaxSide = 16384;
    // The ceiling of an exported image. Decoders of browsers and image libraries commonly refuse
    // a side above 32,767 pixels (a signed 16-bit size), and a viewer that opens the picture holds
    // it whole: 2^28 pixels are 1 GiB of RGBA. Real documents stay well inside: a 5,000-point
    // image at the export scale of 3 is 15,000 pixels a side (225 million pixels). Beyond it a
    // document's size is broken or hostile, and the export says so instead of drawing it.
    static constexpr int kMaxExportSide = 32767;
    static constexpr qint64 kMaxExportPixels = qint64(1) << 28;
    // Memory of one band of the PNG renderer.
    static constexpr qint64 kBandBytes = qint64(32) << 20;

private:
    // Draws into an image whose first row is row `top` of the picture; why a part could not be
    // drawn, or nothing.
    QString drawInto(QImage &image, int top, const ObjectPtr &layer, const Rect &area, double scale) const;

    SymbolResolver m_resolver;
};

// Writes an image as PNG: to a temporary file beside the path, renamed into place once complete,
// so no half-written file ever sits under the name. Returns false with the reason in *error.
bool writePng(const QImage &image, const QString &path, QString *error = nullptr);

} // namespace host
