#pragma once
// Glyphs of the renderer's text, measured and filled from outlines read from the faces' files.
//
// Qt takes the outlines of large glyphs from a face it shares on a thread among every font of
// the face's file, and drawing small glyphs at fractional positions leaves an offset in that face
// which moves later outlines by fractions of a pixel: the same text came out a little different
// depending on which images the thread had drawn before, so an export could give other bytes
// from run to run. Here the outlines come from a face opened from the file's bytes for that
// purpose alone and are kept for the process, so the same text has the same outlines on any
// thread and in any order, and glyphs of every size are filled from them.
#include <QBrush>
#include <QGlyphRun>
#include <QPainter>
#include <QRectF>

namespace host::render {

// The box the run's glyphs cover, in the run's coordinates (their outlines' bounds; Qt's boxes
// for a run whose outlines are not read here).
QRectF glyphInk(const QGlyphRun &run);

// Fills the run's glyphs with the brush, each glyph's baseline on a whole pixel of the device
// where the painter is not turned. A run whose face's file cannot be read here, or whose glyphs Qt
// changes (made bold or slanted for a face that lacks the style, or drawn from pictures), is
// drawn by Qt.
void fillGlyphs(QPainter &painter, const QGlyphRun &run, const QBrush &brush);

} // namespace host::render
