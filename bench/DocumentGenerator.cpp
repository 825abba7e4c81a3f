/*
 * Writes generated host documents as zip archives: a document.json that references page files, a
 * meta.json, one JSON file per page, and the PNG pictures that bitmaps and fills name. A Generator
 * builds pages as JSON objects while keeping counters: a serial that numbers each layer and its
 * style, the count of non-page layers, and the count of groups; it also records each picture entry
 * once. writeDocument asks it for the masters' page first, then for artboards until the layer
 * target is met. The archive entries are written in a chain that stops at the first failure and
 * reports the archive's error string.
 */
#include "bench/DocumentGenerator.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <set>
#include <utility>
#include <vector>

#include "export/ZKDocument/ZKZipArchive.h"

namespace zk::bench {

namespace {

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Stable object IDs in the host's UUID spelling: a kind letter code and a serial number.
QString objectID(int kind, qsizetype serial)
{
    // The kind fills the first group as eight hex digits and the serial fills the last as twelve,
    // both zero-padded and upper-cased: objectID(0x1A, 26) gives
    // "0000001A-0000-4000-8000-00000000001A".
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(kind, 8, 16, QLatin1Char('0'))
        .arg(serial, 12, 16, QLatin1Char('0'))
        .toUpper();
}

QJsonObject rect(double x, double y, double width, double height)
{
    return QJsonObject{{s("_class"), s("rect")}, {s("x"), x}, {s("y"), y}, {s("width"), width}, {s("height"), height}};
}

QJsonObject color(double red, double green, double blue, double alpha = 1.0)
{
    return QJsonObject{{s("_class"), s("color")}, {s("red"), red}, {s("green"), green}, {s("blue"), blue}, {s("alpha"), alpha}};
}

QJsonObject contextSettings()
{
    return QJsonObject{{s("_class"), s("graphicsContextSettings")}, {s("blendMode"), 0}, {s("opacity"), 1}};
}

QJsonObject fill(const QJsonObject &fillColor)
{
    // A solid fill of the given colour; gradientFill and the image fill in imageFillPage start
    // from it, then overwrite fillType and add their own key.
    return QJsonObject{{s("_class"), s("fill")}, {s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), fillColor},
                       {s("contextSettings"), contextSettings()}, {s("patternFillType"), 1}, {s("noiseIntensity"), 0}};
}

QJsonObject gradientFill()
{
    const QJsonArray stops{QJsonObject{{s("_class"), s("gradientStop")}, {s("position"), 0}, {s("color"), color(1, 1, 1)}},
                           QJsonObject{{s("_class"), s("gradientStop")}, {s("position"), 1}, {s("color"), color(0, 0, 0)}}};
    QJsonObject gradient{{s("_class"), s("gradient")}, {s("elipseLength"), 0}, {s("from"), s("{0.5, 0}")},
                         {s("gradientType"), 0}, {s("to"), s("{0.5, 1}")}, {s("stops"), stops}};
    QJsonObject f = fill(color(0, 0, 0));
    f.insert(s("fillType"), 1);
    f.insert(s("gradient"), gradient);
    return f;
}

QJsonObject border(const QJsonObject &borderColor, double thickness)
{
    return QJsonObject{{s("_class"), s("border")}, {s("isEnabled"), true}, {s("fillType"), 0}, {s("color"), borderColor},
                       {s("contextSettings"), contextSettings()}, {s("position"), 0}, {s("thickness"), thickness}};
}

QJsonObject shadow()
{
    return QJsonObject{{s("_class"), s("shadow")}, {s("isEnabled"), true}, {s("blurRadius"), 4}, {s("offsetX"), 2}, {s("offsetY"), 3},
                       {s("spread"), 0}, {s("color"), color(0, 0, 0, 0.5)}, {s("contextSettings"), contextSettings()}};
}

QJsonObject blur(bool enabled)
{
    return QJsonObject{{s("_class"), s("blur")}, {s("isEnabled"), enabled}, {s("center"), s("{0.5, 0.5}")}, {s("motionAngle"), 0},
                       {s("radius"), 4}, {s("saturation"), 1}, {s("type"), 0}};
}

QJsonObject textStyle(const QString &font, double size, const QJsonObject &textColor)
{
    const QJsonObject attributes{
        {s("MSAttributedStringFontAttribute"),
         QJsonObject{{s("_class"), s("fontDescriptor")}, {s("attributes"), QJsonObject{{s("name"), font}, {s("size"), size}}}}},
        {s("MSAttributedStringColorAttribute"), textColor},
        {s("textStyleVerticalAlignmentKey"), 0},
        {s("paragraphStyle"), QJsonObject{{s("_class"), s("paragraphStyle")}, {s("alignment"), 0}}},
        {s("kerning"), 0}};
    return QJsonObject{{s("_class"), s("textStyle")}, {s("encodedAttributes"), attributes}, {s("verticalAlignment"), 0}};
}

// Layers pass their own serial, so each layer's style gets its own ID; the arrays default to
// empty, and the blur entry is always present but enabled only when asked.
QJsonObject style(qsizetype serial, QJsonArray fills = {}, QJsonArray borders = {}, QJsonArray shadows = {}, bool blurred = false)
{
    return QJsonObject{{s("_class"), s("style")},
                       {s("do_objectID"), objectID(0x57, serial)},
                       {s("fills"), fills},
                       {s("borders"), borders},
                       {s("shadows"), shadows},
                       {s("innerShadows"), QJsonArray{}},
                       {s("blur"), blur(blurred)},
                       {s("borderOptions"), QJsonObject{{s("_class"), s("borderOptions")}, {s("isEnabled"), true}, {s("dashPattern"), QJsonArray{}},
                                                        {s("lineCapStyle"), 0}, {s("lineJoinStyle"), 0}}},
                       {s("contextSettings"), contextSettings()}};
}

QJsonObject curvePoint(const char *point, const char *from, const char *to, bool curved)
{
    return QJsonObject{{s("_class"), s("curvePoint")}, {s("cornerRadius"), 0}, {s("point"), s(point)}, {s("curveFrom"), s(from)},
                       {s("curveTo"), s(to)}, {s("curveMode"), curved ? 2 : 1}, {s("hasCurveFrom"), curved}, {s("hasCurveTo"), curved}};
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small picture that differs from every other one of its seed.
QByteArray picture(qsizetype seed)
{
    // The hue is the seed times 37 modulo 360, and each set bit among the seed's low 24 draws one
    // black dot on an 8-by-3 grid at 3-pixel steps from (4, 4). Seed 5, for example, gives hue 185
    // and dots at (4, 4) and (10, 4).
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(static_cast<int>((seed * 37) % 360), 160, 220));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (int bit = 0; bit < 24; ++bit) {
        if (seed & (qsizetype(1) << bit))
            painter.drawPoint(4 + bit % 8 * 3, 4 + bit / 8 * 3);
    }
    painter.end();
    return pngOf(image);
}

// m_serial numbers every layer including pages, m_layers counts all but pages, and m_groups
// numbers the groups. Callers read layers() and pictures() after building the pages they write.
class Generator {
public:
    // One page holding one square filled with a picture.
    QJsonObject imageFillPage(double points, const QString &entry)
    {
        // The square is built first, so m_serial is still its serial when its style is replaced
        // below; the page made afterwards takes the next serial.
        QJsonObject square = rectangle(rect(0, 0, points, points), 1);
        QJsonObject imageFill = fill(color(0, 0, 0));
        imageFill.insert(s("fillType"), 4);
        imageFill.insert(s("image"), QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), entry}});
        square.insert(s("name"), s("Large image fill"));
        square.insert(s("style"), style(m_serial, QJsonArray{imageFill}));
        return page(s("Large"), QJsonArray{square});
    }

    // The masters' page: a few masters of three layers each, the text's ID kept for overrides.
    QJsonObject symbolsPage()
    {
        QJsonArray masters;
        for (int m = 0; m < kMasters; ++m) {
            // Each master holds a rectangle, a text, an oval and a bitmap, so with the master
            // itself it adds five layers: twenty for the four masters.
            QJsonObject master = layer("symbolMaster", QStringLiteral("Master %1").arg(m), rect(m * 300.0, 0, 200, 100));
            master.insert(s("symbolID"), symbolID(m));
            master.insert(s("backgroundColor"), color(1, 1, 1));
            master.insert(s("hasBackgroundColor"), m % 2 == 0);
            master.insert(s("includeBackgroundColorInExport"), true);
            master.insert(s("includeBackgroundColorInInstance"), false);
            QJsonObject label = text(QStringLiteral("Label %1").arg(m), rect(10, 10, 180, 20), m % kTextStyles);
            // Fixed IDs per master let instance overrides name the label and badge without looking
            // them up.
            label.insert(s("do_objectID"), masterTextID(m));
            QJsonObject badge = bitmap(QStringLiteral("Badge"), rect(110, 50, 30, 30), pictureEntry(m));
            badge.insert(s("do_objectID"), masterBadgeID(m));
            master.insert(s("layers"), QJsonArray{rectangle(rect(0, 0, 200, 100), m), label, oval(rect(150, 50, 40, 40), false), badge});
            masters.append(master);
        }
        return page(s("Symbols"), masters);
    }

    // The artboards: groups of a fixed mix until the document holds at least 'target' layers.
    QJsonObject artboardsPage(qsizetype target)
    {
        QJsonArray artboards;
        // The target is checked before each group, and a group adds eleven layers, so the total
        // can pass the target by up to ten. With the masters' twenty and a target of 100, one
        // artboard makes 21, then eight groups end at 109, since 98 after seven is still short. A
        // target already met yields a page with no artboards.
        while (m_layers < target) {
            const qsizetype index = artboards.size();
            QJsonObject artboard = layer("artboard", QStringLiteral("Artboard %1").arg(index), rect(index * 1200.0, 0, 1000, 1000));
            artboard.insert(s("backgroundColor"), color(1, 1, 1));
            artboard.insert(s("hasBackgroundColor"), true);
            artboard.insert(s("includeBackgroundColorInExport"), true);
            QJsonArray groups;
            for (int g = 0; g < kGroupsPerArtboard && m_layers < target; ++g)
                groups.append(group(g));
            artboard.insert(s("layers"), groups);
            artboards.append(artboard);
        }
        return page(s("Page 1"), artboards);
    }

    QJsonArray sharedTextStyles() const
    {
        QJsonArray styles;
        for (int t = 0; t < kTextStyles; ++t) {
            // Uses fixed serials from 900000 rather than m_serial, so calling it changes no
            // counter; style t has a red fill of 0.1·t and a text size of 12 + 2t, for example 16
            // for t = 2.
            QJsonObject value = style(900000 + t, QJsonArray{fill(color(0.1 * t, 0, 0))});
            value.insert(s("textStyle"), textStyle(s("Helvetica"), 12.0 + t * 2, color(0, 0, 0.2 * t)));
            styles.append(QJsonObject{{s("_class"), s("sharedStyle")},
                                      {s("do_objectID"), textStyleID(t)},
                                      {s("name"), QStringLiteral("Text style %1").arg(t)},
                                      {s("value"), value}});
        }
        return styles;
    }

    // The pictures the bitmaps name, by entry name.
    const std::vector<std::pair<QString, QByteArray>> &pictures() const { return m_pictures; }
    qsizetype layers() const { return m_layers; }

private:
    static constexpr int kMasters = 4;
    static constexpr int kTextStyles = 3;
    static constexpr int kRepeatedPictures = 3;
    static constexpr int kGroupsPerArtboard = 10;

    // Each of these uses its own kind code, distinct from the layer, style and document codes, so
    // these fixed IDs stay apart from serial-numbered ones.
    static QString symbolID(int master) { return objectID(0x5D, master); }
    static QString masterTextID(int master) { return objectID(0x7E, master); }
    static QString masterBadgeID(int master) { return objectID(0xBA, master); }
    static QString textStyleID(int style) { return objectID(0x55, style); }

    QJsonObject layer(const char *fileClass, const QString &name, const QJsonObject &frame)
    {
        // Serials start at 1 and pages use them too. Callers that replace the default style must
        // build the new one before making another layer, while m_serial still holds this layer's
        // serial.
        const qsizetype serial = ++m_serial;
        if (QLatin1String(fileClass) != QLatin1String("page"))
            ++m_layers;
        return QJsonObject{{s("_class"), s(fileClass)}, {s("do_objectID"), objectID(0x1A, serial)}, {s("name"), name},
                           {s("isVisible"), true},     {s("isLocked"), false},                   {s("frame"), frame},
                           {s("resizingConstraint"), 63}, {s("rotation"), 0},                   {s("style"), style(serial)}};
    }

    QJsonObject page(const QString &name, const QJsonArray &layers)
    {
        QJsonObject p = layer("page", name, rect(0, 0, 0, 0));
        p.insert(s("layers"), layers);
        return p;
    }

    QJsonObject rectangle(const QJsonObject &frame, qsizetype variant)
    {
        QJsonObject r = layer("rectangle", QStringLiteral("Rectangle"), frame);
        // The variant picks the look: a gradient when divisible by 3, otherwise a solid fill whose
        // blue is (variant % 10) / 10; a border of thickness 1 + variant % 3 when even; a shadow
        // when variant % 4 is 1; a radius of 6 when divisible by 5. Variant 6 gives a gradient, a
        // 1-point border, no shadow and radius 0.
        QJsonArray fills{variant % 3 == 0 ? gradientFill() : fill(color(0.2, 0.4, (variant % 10) / 10.0))};
        QJsonArray borders;
        QJsonArray shadows;
        if (variant % 2 == 0)
            borders.append(border(color(0, 0, 0), 1 + variant % 3));
        if (variant % 4 == 1)
            shadows.append(shadow());
        r.insert(s("style"), style(m_serial, fills, borders, shadows));
        r.insert(s("isClosed"), true);
        r.insert(s("fixedRadius"), variant % 5 == 0 ? 6 : 0);
        r.insert(s("points"), QJsonArray{curvePoint("{0, 0}", "{0, 0}", "{0, 0}", false), curvePoint("{1, 0}", "{1, 0}", "{1, 0}", false),
                                         curvePoint("{1, 1}", "{1, 1}", "{1, 1}", false), curvePoint("{0, 1}", "{0, 1}", "{0, 1}", false)});
        return r;
    }

    QJsonObject oval(const QJsonObject &frame, bool blurred)
    {
        QJsonObject o = layer("oval", QStringLiteral("Oval"), frame);
        o.insert(s("style"), style(m_serial, QJsonArray{fill(color(0.9, 0.5, 0.1))}, {}, {}, blurred));
        o.insert(s("isClosed"), true);
        o.insert(s("points"), QJsonArray{curvePoint("{0.5, 0}", "{0.776, 0}", "{0.224, 0}", true),
                                         curvePoint("{1, 0.5}", "{1, 0.776}", "{1, 0.224}", true),
                                         curvePoint("{0.5, 1}", "{0.224, 1}", "{0.776, 1}", true),
                                         curvePoint("{0, 0.5}", "{0, 0.224}", "{0, 0.776}", true)});
        return o;
    }

    QJsonObject text(const QString &string, const QJsonObject &frame, int sharedStyle)
    {
        // The layer name keeps only the first 20 characters; a negative sharedStyle adds no
        // sharedStyleID.
        QJsonObject t = layer("text", string.left(20), frame);
        const QJsonObject ownStyle = textStyle(s("Helvetica"), 14, color(0, 0, 0));
        QJsonObject textLayerStyle = style(m_serial);
        textLayerStyle.insert(s("textStyle"), ownStyle);
        t.insert(s("style"), textLayerStyle);
        if (sharedStyle >= 0)
            t.insert(s("sharedStyleID"), textStyleID(sharedStyle));
        // One attribute run spans the whole string and reuses the layer's own encoded attributes.
        const QJsonObject run{{s("_class"), s("stringAttribute")}, {s("location"), 0}, {s("length"), string.size()},
                              {s("attributes"), ownStyle.value(s("encodedAttributes"))}};
        t.insert(s("attributedString"),
                 QJsonObject{{s("_class"), s("attributedString")}, {s("string"), string}, {s("attributes"), QJsonArray{run}}});
        t.insert(s("textBehaviour"), 0);
        return t;
    }

    QJsonObject bitmap(const QString &name, const QJsonObject &frame, const QString &entry)
    {
        QJsonObject b = layer("bitmap", name, frame);
        b.insert(s("image"), QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), entry}});
        return b;
    }

    QString pictureEntry(qsizetype seed)
    {
        const QString entry = QStringLiteral("images/picture-%1.png").arg(seed);
        // Only the first request for a seed records the picture, so repeated seeds share one
        // archive entry; the name is returned either way.
        if (m_pictureSeeds.insert(seed).second)
            m_pictures.emplace_back(entry, picture(seed));
        return entry;
    }

    // Every second instance overrides its label, every eighth its badge with a picture of its own.
    QJsonObject instance(const QJsonObject &frame, int master, qsizetype variant)
    {
        // Overrides name the master's fixed label or badge ID plus a suffix: variant 8 gets both,
        // variant 4 only the label, and variant 3 none. The badge uses seed 1000000 + variant,
        // giving each overriding instance its own picture.
        QJsonObject i = layer("symbolInstance", QStringLiteral("Instance %1").arg(master), frame);
        i.insert(s("symbolID"), symbolID(master));
        QJsonArray overrides;
        if (variant % 2 == 0)
            overrides.append(QJsonObject{{s("_class"), s("overrideValue")},
                                         {s("overrideName"), masterTextID(master) + s("_stringValue")},
                                         {s("value"), QStringLiteral("Override %1").arg(m_serial)}});
        if (variant % 8 == 0)
            overrides.append(QJsonObject{{s("_class"), s("overrideValue")},
                                         {s("overrideName"), masterBadgeID(master) + s("_image")},
                                         {s("value"), QJsonObject{{s("_class"), s("MSJSONFileReference")},
                                                                  {s("_ref_class"), s("MSImageData")},
                                                                  {s("_ref"), pictureEntry(1000000 + variant)}}}});
        i.insert(s("overrideValues"), overrides);
        return i;
    }

    // One group of eleven layers: the group, two rectangles, an oval, two texts, two bitmaps, an
    // instance and a nested group holding a rectangle.
    QJsonObject group(int index)
    {
        // The group counter, not the index, drives the variants, so they keep cycling across
        // artboards; the index only places the group in a three-column grid, for example index 7
        // at (320, 500).
        const qsizetype n = ++m_groups;
        const double x = (index % 3) * 300.0 + 20;
        const double y = (index / 3) * 240.0 + 20;
        QJsonObject g = layer("group", QStringLiteral("Group %1").arg(n), rect(x, y, 280, 220));
        QJsonObject nested = layer("group", QStringLiteral("Nested %1").arg(n), rect(200, 150, 60, 60));
        nested.insert(s("layers"), QJsonArray{rectangle(rect(0, 0, 60, 60), n + 1)});
        // Serials follow build order: the group, the nested group and its rectangle, then the
        // children left to right. Logos use seeds n % 3, the same as the first three master
        // badges, while photos use 3 + n, a new picture for each group.
        g.insert(s("layers"),
                 QJsonArray{rectangle(rect(0, 0, 120, 80), n),
                            rectangle(rect(130, 0, 60, 60), n + 2),
                            oval(rect(200, 0, 60, 60), n % 10 == 0), // every tenth oval is blurred and rendered
                            text(QStringLiteral("Heading %1").arg(n), rect(0, 90, 180, 20), static_cast<int>(n % 3)),
                            text(QStringLiteral("Body text of group %1 that runs on").arg(n), rect(0, 115, 180, 40), n % 4 == 0 ? 0 : -1),
                            bitmap(QStringLiteral("Logo"), rect(0, 160, 40, 40), pictureEntry(n % kRepeatedPictures)),
                            bitmap(QStringLiteral("Photo %1").arg(n), rect(50, 160, 40, 40), pictureEntry(kRepeatedPictures + n)),
                            instance(rect(100, 160, 90, 45), static_cast<int>(n % kMasters), n),
                            nested});
        return g;
    }

    qsizetype m_serial = 0;
    qsizetype m_layers = 0;
    qsizetype m_groups = 0;
    std::set<qsizetype> m_pictureSeeds;
    std::vector<std::pair<QString, QByteArray>> m_pictures;
};

// writeDocument appends ".json" to this same _ref for the entry name, so document.json's
// references match the archive's page entries.
QJsonObject pageReference(const QJsonObject &page)
{
    return QJsonObject{{s("_class"), s("MSJSONFileReference")},
                       {s("_ref_class"), s("MSImmutablePage")},
                       {s("_ref"), s("pages/") + page.value(s("do_objectID")).toString()}};
}

} // namespace

GeneratedDocument writeDocument(const QString &path, qsizetype layers)
{
    Generator generator;
    const QJsonObject symbols = generator.symbolsPage();
    // Built after the masters, so artboards take the higher serials and only the layers still
    // missing from the target; document.json still lists this page first.
    const QJsonObject artboards = generator.artboardsPage(layers);
    const QJsonObject document{{s("_class"), s("document")},
                               {s("do_objectID"), objectID(0xD0, 1)},
                               {s("pages"), QJsonArray{pageReference(artboards), pageReference(symbols)}},
                               {s("layerTextStyles"), QJsonObject{{s("_class"), s("sharedTextStyleContainer")},
                                                                  {s("objects"), generator.sharedTextStyles()}}},
                               {s("foreignSymbols"), QJsonArray{}}};
    const QJsonObject meta{{s("version"), 121}, {s("compatibilityVersion"), 99}, {s("app"), s("com.bohemiancoding.sketch3")}};

    GeneratedDocument result;
    ZKZipArchive zip;
    // Each step runs only if every earlier one succeeded; on a failure close is skipped, and the
    // result carries the archive's error string without layers or pictures filled in.
    bool ok = zip.open(path) && zip.addEntry(s("document.json"), QJsonDocument(document).toJson(QJsonDocument::Compact))
              && zip.addEntry(s("meta.json"), QJsonDocument(meta).toJson(QJsonDocument::Compact));
    for (const QJsonObject &page : {artboards, symbols})
        ok = ok && zip.addEntry(pageReference(page).value(s("_ref")).toString() + s(".json"), QJsonDocument(page).toJson(QJsonDocument::Compact));
    // Pictures go in the order they were first requested, one entry per distinct seed.
    for (const auto &[entry, bytes] : generator.pictures())
        ok = ok && zip.addEntry(entry, bytes);
    if (!ok || !zip.close()) {
        result.error = zip.errorString();
        return result;
    }
    result.layers = generator.layers();
    result.pictures = static_cast<qsizetype>(generator.pictures().size());
    return result;
}

GeneratedDocument writeLargeImageDocument(const QString &path, double points)
{
    // Only the square's frame grows with points; its fill is the same 32-by-32 picture at any
    // size. The fixed counts match the single square the generator counted.
    Generator generator;
    const QString entry = s("images/large-fill.png");
    const QJsonObject large = generator.imageFillPage(points, entry);
    const QJsonObject document{{s("_class"), s("document")}, {s("do_objectID"), objectID(0xD0, 2)}, {s("pages"), QJsonArray{pageReference(large)}}};
    const QJsonObject meta{{s("version"), 121}, {s("compatibilityVersion"), 99}, {s("app"), s("com.bohemiancoding.sketch3")}};
    GeneratedDocument result;
    ZKZipArchive zip;
    const bool ok = zip.open(path) && zip.addEntry(s("document.json"), QJsonDocument(document).toJson(QJsonDocument::Compact))
        && zip.addEntry(s("meta.json"), QJsonDocument(meta).toJson(QJsonDocument::Compact))
        && zip.addEntry(pageReference(large).value(s("_ref")).toString() + s(".json"), QJsonDocument(large).toJson(QJsonDocument::Compact))
        && zip.addEntry(entry, picture(0x5A5A5A));
    if (!ok || !zip.close()) {
        result.error = zip.errorString();
        return result;
    }
    result.layers = 1;
    result.pictures = 1;
    return result;
}

} // namespace zk::bench
