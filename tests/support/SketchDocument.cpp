/*
 * Builds the JSON objects of a layered design file (layers, styles, fills, curve points, image
 * references) and writes them into a zip archive. The private helpers produce the shared pieces
 * that the public builders combine. `writeSketchDocument` wraps the given layers in a single page,
 * has the document object reference that page, and stores the document, the meta, the page and the
 * caller's image entries as deflated zip entries.
 */
#include "tests/support/SketchDocument.h"

#include <QJsonDocument>
#include <QUuid>

#include <minizip/zip.h>

namespace zk::test {

namespace {

// Keys and literals here are plain ASCII, so a Latin-1 conversion is enough.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

QString newID()
{
    // Each call makes a fresh uppercase UUID without braces, so every layer, style and page gets
    // its own object ID.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject frame(double x, double y, double width, double height)
{
    return QJsonObject{{s("_class"), s("rect")}, {s("x"), x}, {s("y"), y}, {s("width"), width}, {s("height"), height}};
}

QJsonObject context()
{
    return QJsonObject{{s("_class"), s("graphicsContextSettings")}, {s("blendMode"), 0}, {s("opacity"), 1}};
}

// The blur is enabled only for a radius above zero. A radius of 0 still writes a blur record, with
// the flag false.
QJsonObject style(const QJsonArray &fills, double blurRadius)
{
    return QJsonObject{{s("_class"), s("style")},
                       {s("do_objectID"), newID()},
                       {s("fills"), fills},
                       {s("borders"), QJsonArray{}},
                       {s("shadows"), QJsonArray{}},
                       {s("innerShadows"), QJsonArray{}},
                       {s("blur"), QJsonObject{{s("_class"), s("blur")}, {s("isEnabled"), blurRadius > 0}, {s("center"), s("{0.5, 0.5}")},
                                               {s("motionAngle"), 0}, {s("radius"), blurRadius}, {s("type"), 0}}},
                       {s("contextSettings"), context()}};
}

// The layer starts with an empty style: `sketchRectangle` replaces it with its own fills and blur,
// and `sketchBitmap` keeps it.
QJsonObject layer(const char *fileClass, const QString &name, double x, double y, double width, double height)
{
    return QJsonObject{{s("_class"), s(fileClass)}, {s("do_objectID"), newID()}, {s("name"), name},
                       {s("isVisible"), true},     {s("isLocked"), false},      {s("frame"), frame(x, y, width, height)},
                       {s("resizingConstraint"), 63}, {s("rotation"), 0},      {s("style"), style({}, 0)}};
}

// The point, both curve controls and the returned point all hold the same string, and both curve
// flags are false, so each corner is sharp.
QJsonObject point(const char *at)
{
    return QJsonObject{{s("_class"), s("curvePoint")}, {s("cornerRadius"), 0}, {s("point"), s(at)}, {s("curveFrom"), s(at)},
                       {s("curveTo"), s(at)}, {s("curveMode"), 1}, {s("hasCurveFrom"), false}, {s("hasCurveTo"), false}};
}

// `_ref` holds the entry name exactly as given. Pass the same name as the image entry handed to
// `writeSketchDocument`.
QJsonObject reference(const QString &entry)
{
    return QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), entry}};
}

} // namespace

QJsonObject sketchSolidFill(double red, double green, double blue)
{
    return QJsonObject{{s("_class"), s("fill")}, {s("isEnabled"), true}, {s("fillType"), 0},
                       {s("color"), QJsonObject{{s("_class"), s("color")}, {s("red"), red}, {s("green"), green}, {s("blue"), blue}, {s("alpha"), 1}}},
                       {s("contextSettings"), context()}, {s("patternFillType"), 1}};
}

// The fill starts as a black solid fill and switches to type 4 with an image reference, so its
// colour stays black.
QJsonObject sketchImageFill(const QString &imageEntry)
{
    QJsonObject fill = sketchSolidFill(0, 0, 0);
    fill.insert(s("fillType"), 4);
    fill.insert(s("image"), reference(imageEntry));
    return fill;
}

QJsonObject sketchRectangle(const QString &name, double x, double y, double width, double height, const QJsonArray &fills,
                            double blurRadius)
{
    QJsonObject r = layer("rectangle", name, x, y, width, height);
    r.insert(s("style"), style(fills, blurRadius));
    r.insert(s("isClosed"), true);
    r.insert(s("fixedRadius"), 0);
    // The four corner points are the same for every size. Only the frame carries the position and
    // size.
    r.insert(s("points"), QJsonArray{point("{0, 0}"), point("{1, 0}"), point("{1, 1}"), point("{0, 1}")});
    return r;
}

QJsonObject sketchBitmap(const QString &name, double x, double y, double width, double height, const QString &imageEntry)
{
    QJsonObject b = layer("bitmap", name, x, y, width, height);
    b.insert(s("image"), reference(imageEntry));
    return b;
}

bool writeSketchDocument(const QString &path, const QJsonArray &layers, const std::vector<std::pair<QString, QByteArray>> &images,
                         QString *error)
{
    // The one page ID names both the document's reference, "pages/<id>", and the entry
    // "pages/<id>.json". The reference has no extension.
    const QString pageID = newID();
    const QJsonObject document{{s("_class"), s("document")},
                               {s("do_objectID"), newID()},
                               {s("pages"), QJsonArray{QJsonObject{{s("_class"), s("MSJSONFileReference")},
                                                                   {s("_ref_class"), s("MSImmutablePage")},
                                                                   {s("_ref"), s("pages/") + pageID}}}}};
    const QJsonObject page{{s("_class"), s("page")}, {s("do_objectID"), pageID}, {s("name"), s("Page 1")},
                           {s("isVisible"), true},   {s("frame"), frame(0, 0, 0, 0)}, {s("layers"), layers}};
    const QJsonObject meta{{s("version"), 121}, {s("compatibilityVersion"), 99}};
    std::vector<std::pair<QString, QByteArray>> entries{{s("document.json"), QJsonDocument(document).toJson()},
                                                        {s("meta.json"), QJsonDocument(meta).toJson()},
                                                        {s("pages/") + pageID + s(".json"), QJsonDocument(page).toJson()}};
    // Image entries follow the three JSON entries in the caller's order. Their names are used as
    // given, and duplicates are not checked.
    entries.insert(entries.end(), images.begin(), images.end());

    zipFile zip = zipOpen(path.toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        if (error)
            *error = s("cannot create ") + path;
        return false;
    }
    bool ok = true;
    for (const auto &[name, bytes] : entries) {
        zip_fileinfo info{};
        // Once any step fails, `ok` stays false and the short-circuit skips every later entry.
        ok = ok && zipOpenNewFileInZip(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK
            && zipWriteInFileInZip(zip, bytes.constData(), static_cast<unsigned>(bytes.size())) == ZIP_OK
            && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // `zipClose` runs even after a failure, so the handle is always released. A failed close also
    // makes the result false.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    // The message names only the path, not the failing step.
    if (!ok && error)
        *error = s("cannot write ") + path;
    return ok;
}

} // namespace zk::test
