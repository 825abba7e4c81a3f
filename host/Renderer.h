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
// their masters with their overrides. Hidden layers are left out.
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

    // The largest side, in pixels, of an image the renderer makes.
    static constexpr int kMaxSide = 16384;

private:
    SymbolResolver m_resolver;
};

// Writes an image as PNG: to a temporary file beside the path, renamed into place once complete,
// so no half-written file ever sits under the name. Returns false with the reason in *error.
bool writePng(const QImage &image, const QString &path, QString *error = nullptr);

} // namespace host
