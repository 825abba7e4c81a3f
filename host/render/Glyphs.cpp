#include "host/render/Glyphs.h"

#include <QHash>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace host::render {

namespace {

// A glyph's outline and its bounds, in the face's units (y down, from the glyph's origin).
struct Outline {
    QPainterPath path;
    QRectF bounds;
};

// A face's file as read here: usable when the face opened from it is the one Qt set the text in.
struct FaceFile {
    bool usable = false;
    double unitsPerEm = 0;
    QByteArray bytes;
    QHash<quint32, Outline> outlines;
};

// The faces and glyphs read so far, for the process. The entries never change once made, and a
// glyph's outline is only ever read from its file, so every thread finds the same.
struct Store {
    std::mutex mutex;
    QHash<QByteArray, FaceFile> faces;
};

Store &store()
{
    static Store *shared = new Store; // never destroyed: threads may draw while the process ends
    return *shared;
}

// A face's file is named by its family, style and header (which carries the file's checksum and
// dates).
QByteArray faceKeyOf(const QRawFont &font)
{
    return font.familyName().toUtf8() + '\n' + font.styleName().toUtf8() + '\n' + font.fontTable("head");
}

Outline outlineOf(const QRawFont &face, quint32 glyph)
{
    Outline outline{face.pathForGlyph(glyph), {}};
    outline.bounds = outline.path.boundingRect();
    return outline;
}

// The outlines of the glyphs, in the face's units, in the order asked; nothing when the face's
// file cannot be read here or opens as another face.
std::optional<std::vector<Outline>> outlinesOf(const QRawFont &font, const QList<quint32> &glyphs, double *unitsPerEm)
{
    Store &s = store();
    const QByteArray key = faceKeyOf(font);
    QList<quint32> missing;
    bool known = false;
    {
        std::lock_guard lock(s.mutex);
        const auto face = s.faces.constFind(key);
        known = face != s.faces.cend();
        if (known && !face->usable)
            return std::nullopt;
        for (const quint32 glyph : glyphs) {
            if (!known || !face->outlines.contains(glyph))
                missing.append(glyph);
        }
    }
    if (!missing.isEmpty()) {
        // The face is opened for the glyphs missing and closed again on this thread: a face
        // belongs to the thread that opened it.
        FaceFile read;
        if (known) {
            std::lock_guard lock(s.mutex);
            read.bytes = s.faces.value(key).bytes;
            read.unitsPerEm = s.faces.value(key).unitsPerEm;
        } else {
            // FreeType hands out a face's whole file as its table 0.
            static const char wholeFile[4] = {0, 0, 0, 0};
            read.unitsPerEm = font.unitsPerEm();
            read.bytes = read.unitsPerEm > 0 ? font.fontTable(wholeFile) : QByteArray();
        }
        QRawFont face;
        if (!read.bytes.isEmpty())
            face = QRawFont(read.bytes, read.unitsPerEm, QFont::PreferNoHinting);
        // A collection's file opens at its first face, which need not be this one.
        read.usable = face.isValid() && face.familyName() == font.familyName() && face.styleName() == font.styleName()
                      && face.unitsPerEm() == read.unitsPerEm && face.fontTable("head") == font.fontTable("head");
        if (read.usable) {
            for (const quint32 glyph : missing)
                read.outlines.insert(glyph, outlineOf(face, glyph));
        } else {
            read.bytes.clear();
        }
        std::lock_guard lock(s.mutex);
        FaceFile &entry = s.faces[key];
        if (!known && entry.outlines.isEmpty() && !entry.usable) {
            entry.usable = read.usable;
            entry.unitsPerEm = read.unitsPerEm;
            entry.bytes = read.bytes;
        }
        for (auto it = read.outlines.cbegin(); it != read.outlines.cend(); ++it) {
            if (!entry.outlines.contains(it.key()))
                entry.outlines.insert(it.key(), it.value());
        }
    }
    std::lock_guard lock(s.mutex);
    const FaceFile &face = s.faces[key];
    if (!face.usable)
        return std::nullopt;
    std::vector<Outline> result;
    result.reserve(static_cast<size_t>(glyphs.size()));
    for (const quint32 glyph : glyphs)
        result.push_back(face.outlines.value(glyph));
    *unitsPerEm = face.unitsPerEm;
    return result;
}

// The run's outlines when they are the glyphs Qt sets: Qt makes a face bolder or slanted where a
// family lacks the weight or slant asked for, and draws some glyphs from pictures. The outline of
// the run's first glyph that has one, as Qt has it (off by at most a few 64ths of a pixel from the
// file's), is compared with the file's.
std::optional<std::vector<Outline>> runOutlines(const QGlyphRun &run, double *scale)
{
    const QRawFont font = run.rawFont();
    if (!font.isValid())
        return std::nullopt;
    const QList<quint32> glyphs = run.glyphIndexes();
    double unitsPerEm = 0;
    std::optional<std::vector<Outline>> outlines = outlinesOf(font, glyphs, &unitsPerEm);
    if (!outlines || !(unitsPerEm > 0))
        return std::nullopt;
    *scale = font.pixelSize() / unitsPerEm;
    bool compared = false;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QRectF own = (*outlines)[static_cast<size_t>(i)].bounds;
        if (own.isEmpty()) {
            if (!font.boundingRect(glyphs.at(i)).isEmpty())
                return std::nullopt;
            continue;
        }
        if (compared)
            continue;
        compared = true;
        const QRectF theirs = font.pathForGlyph(glyphs.at(i)).boundingRect();
        const QRectF mine(own.x() * *scale, own.y() * *scale, own.width() * *scale, own.height() * *scale);
        const double tolerance = 0.05 + font.pixelSize() * 0.005;
        if (std::abs(mine.left() - theirs.left()) > tolerance || std::abs(mine.right() - theirs.right()) > tolerance
            || std::abs(mine.top() - theirs.top()) > tolerance || std::abs(mine.bottom() - theirs.bottom()) > tolerance)
            return std::nullopt;
    }
    return outlines;
}

} // namespace

QRectF glyphInk(const QGlyphRun &run)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const qsizetype count = std::min(glyphs.size(), positions.size());
    QRectF ink;
    const auto add = [&](const QRectF &glyph) {
        if (!glyph.isEmpty())
            ink = ink.isNull() ? glyph : ink.united(glyph);
    };
    double scale = 1;
    if (const auto outlines = runOutlines(run, &scale)) {
        for (qsizetype i = 0; i < count; ++i) {
            const QRectF b = (*outlines)[static_cast<size_t>(i)].bounds;
            add(QRectF(positions.at(i).x() + b.x() * scale, positions.at(i).y() + b.y() * scale, b.width() * scale, b.height() * scale));
        }
        return ink;
    }
    const QRawFont font = run.rawFont();
    for (qsizetype i = 0; i < count; ++i)
        add(font.boundingRect(glyphs.at(i)).translated(positions.at(i)));
    return ink;
}

void fillGlyphs(QPainter &painter, const QGlyphRun &run, const QBrush &brush)
{
    double scale = 1;
    const std::optional<std::vector<Outline>> outlines = runOutlines(run, &scale);
    if (!outlines) {
        painter.save();
        painter.setPen(QPen(brush, 0));
        painter.drawGlyphRun(QPointF(), run);
        painter.restore();
        return;
    }
    // Where the drawing is not turned, glyphs lie on the image's pixels as the host's (and Qt's
    // own) text drawing puts them: baselines on whole pixels, and across at the quarter of a
    // pixel below the glyph's position.
    const QTransform &device = painter.transform();
    const bool upright = device.m12() == 0 && device.m21() == 0 && device.m11() != 0 && device.m22() != 0;
    const QList<QPointF> positions = run.positions();
    QPainterPath glyphs;
    glyphs.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < positions.size() && i < static_cast<qsizetype>(outlines->size()); ++i) {
        const QPainterPath &outline = (*outlines)[static_cast<size_t>(i)].path;
        QPointF at = positions.at(i);
        if (upright) {
            const QPointF on = device.map(at);
            const double whole = std::floor(on.x());
            const double across = whole + std::floor((on.x() - whole + 1.0 / 64) * 4) / 4;
            at.rx() += (across - on.x()) / device.m11();
            at.ry() += (std::round(on.y()) - on.y()) / device.m22();
        }
        const auto point = [&](int element) {
            const QPainterPath::Element e = outline.elementAt(element);
            return QPointF(at.x() + e.x * scale, at.y() + e.y * scale);
        };
        for (int e = 0; e < outline.elementCount(); ++e) {
            switch (outline.elementAt(e).type) {
            case QPainterPath::MoveToElement:
                glyphs.moveTo(point(e));
                break;
            case QPainterPath::LineToElement:
                glyphs.lineTo(point(e));
                break;
            case QPainterPath::CurveToElement:
                if (e + 2 < outline.elementCount()) {
                    glyphs.cubicTo(point(e), point(e + 1), point(e + 2));
                    e += 2;
                }
                break;
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
    }
    if (!glyphs.isEmpty())
        painter.fillPath(glyphs, brush);
}

} // namespace host::render
