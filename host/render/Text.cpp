// Text of the renderer: the styles of a text's runs, the fonts they are set in, the layout of
// the text in lines, where the lines lie in the layer, and their drawing.
#include "host/render/RenderCommon.h"

#include "host/FontMatch.h"
#include "host/render/Glyphs.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace host::render {

// ---- text ----------------------------------------------------------------------------------

namespace {

struct TextStyle {
    QFont font;
    QString postscriptName; // the face the document names, which `font` stands in for
    bool standIn = false;   // `font` is another face than the one the document names
    QColor color = Qt::black;
    double kern = 0;
    bool underline = false;
    bool strike = false;
    int transform = 0;      // 1 upper case, 2 lower case
    int verticalAlign = 0;  // 0 top, 1 middle, 2 bottom
    int alignment = 0;      // 0 left, 1 right, 2 centre, 3 justified, 4 natural
    double lineHeight = 0;  // 0: the font's own
    double paragraphSpacing = 0;
};

void applyAttributes(TextStyle &style, const Dictionary &attributes)
{
    const auto object = [&](const char *key) { return attributes.value(str(key)).toObject(); };
    const auto num = [&](const char *key, double fallback) {
        const Value v = attributes.value(str(key));
        return v.isNumber() ? v.toDouble() : fallback;
    };
    if (const ObjectPtr font = object("NSFont")) {
        style.postscriptName = get(font, "fontName").toString();
        const QString family = get(font, "familyName").toString();
        style.font = fontFor(style.postscriptName, family, number(font, "pointSize", style.font.pointSizeF()));
        style.standIn = !matchFont(style.postscriptName, family).exact;
    }
    if (const QColor color = colorOf(object("NSColor")); color.isValid())
        style.color = color;
    style.kern = num("NSKern", style.kern);
    style.underline = num("NSUnderline", style.underline ? 1 : 0) != 0;
    style.strike = num("NSStrikethrough", style.strike ? 1 : 0) != 0;
    style.transform = static_cast<int>(num("MSAttributedStringTextTransformAttribute", style.transform));
    style.verticalAlign = static_cast<int>(num("MSTextStyleVerticalAlignment", style.verticalAlign));
    if (const ObjectPtr paragraph = object("NSParagraphStyle")) {
        style.alignment = static_cast<int>(number(paragraph, "alignment", style.alignment));
        const double maximum = number(paragraph, "maximumLineHeight", 0);
        const double minimum = number(paragraph, "minimumLineHeight", 0);
        if (maximum > 0 || minimum > 0)
            style.lineHeight = maximum > 0 ? maximum : minimum;
        style.paragraphSpacing = number(paragraph, "paragraphSpacing", style.paragraphSpacing);
    }
}

TextStyle layerTextStyle(const ObjectPtr &layer)
{
    TextStyle style;
    style.postscriptName = get(layer, "fontPostscriptName").toString();
    style.font = fontFor(style.postscriptName, QString(), number(layer, "fontSize", 12));
    style.standIn = !matchFont(style.postscriptName).exact;
    if (const QColor color = colorOf(objectAt(layer, "textColor")); color.isValid())
        style.color = color;
    style.alignment = static_cast<int>(number(layer, "textAlignment", 0));
    style.lineHeight = std::max(0.0, number(layer, "lineHeight", 0));
    const Value attributes = get(layer, "styleAttributes");
    if (attributes.kind() == Value::Kind::DictionaryValue)
        applyAttributes(style, attributes.toDictionary());
    return style;
}

Qt::Alignment qtAlignment(int alignment)
{
    switch (alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    case 3: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}

// Text is laid out for Qt's default resolution, with fonts sized so that they measure what they
// measure on the device (Qt drops the character spacing of fonts it re-resolves for a device of
// another resolution); this is the factor for font sizes.
double layoutSizeFactor(QPaintDevice *device)
{
    if (!device)
        return 1;
    QFont probe;
    probe.setPointSizeF(100);
    probe.setHintingPreference(QFont::PreferNoHinting);
    const double onDevice = QFontMetricsF(probe, device).height();
    const double byDefault = QFontMetricsF(probe).height();
    return onDevice > 0 && byDefault > 0 ? onDevice / byDefault : 1;
}

QFont layoutFont(const TextStyle &style, double sizeFactor)
{
    QFont font = style.font;
    font.setPointSizeF(style.font.pointSizeF() * sizeFactor);
    if (style.kern != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.kern);
    return font;
}

QTextCharFormat charFormat(const TextStyle &style, double sizeFactor)
{
    QTextCharFormat format;
    format.setFont(layoutFont(style, sizeFactor), QTextCharFormat::FontPropertiesAll);
    format.setForeground(style.color);
    format.setFontUnderline(style.underline);
    format.setFontStrikeOut(style.strike);
    return format;
}


bool isParagraphBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

// The shared text style an instance above the layer sets for it, looked up among the document's
// own and library text styles.
ObjectPtr textStyleOverrideFor(const ObjectPtr &layer, const Context &ctx)
{
    if (!ctx.textStyles || !ctx.documentData)
        return nullptr;
    const QString styleID = ctx.textStyles->value(get(layer, "objectID").toString()).toString();
    if (styleID.isEmpty())
        return nullptr;
    std::vector<ObjectPtr> candidates = objectsAt(objectAt(ctx.documentData, "layerTextStyles"), "objects");
    for (ObjectPtr &style : objectsAt(ctx.documentData, "foreignTextStyles"))
        candidates.push_back(std::move(style));
    for (const ObjectPtr &style : candidates) {
        if (get(style, "objectID").toString() == styleID)
            return style;
    }
    return nullptr;
}

// The characters of a layer's text with the style of each.
struct StyledText {
    QString text;
    std::vector<TextStyle> styles;
    std::vector<size_t> styleOf; // per UTF-16 unit
    bool restyled = false;       // an instance set the text in a shared style of its choice
    bool replaced = false;       // an instance replaced the text with another
};

StyledText styledTextOf(const ObjectPtr &layer, const Context &ctx)
{
    StyledText result;
    TextStyle base = layerTextStyle(layer);
    // A text-style override of an instance sets the whole text in that style.
    const Dictionary *overrideStyle = nullptr;
    const ObjectPtr sharedStyle = textStyleOverrideFor(layer, ctx);
    const Value overrideAttributes = get(objectAt(objectAt(sharedStyle, "style"), "textStyle"), "attributes");
    if (overrideAttributes.kind() == Value::Kind::DictionaryValue) {
        overrideStyle = &overrideAttributes.toDictionary();
        applyAttributes(base, *overrideStyle);
        result.restyled = true;
    }
    QString &text = result.text;
    std::vector<TextStyle> &styles = result.styles;
    std::vector<size_t> &styleOf = result.styleOf;
    styles.push_back(base);

    const Value styled = get(layer, "attributedStringValue");
    const Value replaced = overrideFor(layer, ctx);
    if (styled.kind() == Value::Kind::StyledText) {
        const AttributedString &s = styled.toAttributedString();
        text = s.string;
        styleOf.assign(static_cast<size_t>(text.size()), 0);
        for (const TextRun &run : s.runs) {
            if (!run.attributes || overrideStyle)
                continue;
            TextStyle style = base;
            applyAttributes(style, *run.attributes);
            styles.push_back(style);
            const qsizetype end = std::min(text.size(), run.location + run.length);
            for (qsizetype i = std::max<qsizetype>(0, run.location); i < end; ++i)
                styleOf[static_cast<size_t>(i)] = styles.size() - 1;
        }
    } else {
        text = get(layer, "stringValue").toString();
        styleOf.assign(static_cast<size_t>(text.size()), 0);
    }
    if (replaced.kind() == Value::Kind::String && !replaced.toString().isEmpty() && replaced.toString() != text) {
        // The replacement takes the look of the text's first character.
        const size_t first = styleOf.empty() ? 0 : styleOf.front();
        text = replaced.toString();
        styleOf.assign(static_cast<size_t>(text.size()), first);
        result.replaced = true;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int transform = styles[styleOf[static_cast<size_t>(i)]].transform;
        if (transform == 1)
            text[i] = text.at(i).toUpper();
        else if (transform == 2)
            text[i] = text.at(i).toLower();
    }
    return result;
}

// A text set in lines for a width: the paragraphs' layouts, each line at its place from the top
// of the text, how far down the lines reach, and the boxes of their lines and their glyphs.
struct Lines {
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double height = 0;
    int count = 0;
    int paragraphs = 0;
    QRectF area; // the lines' boxes
    QRectF ink;  // the glyphs' boxes
};

Lines setInLines(const StyledText &styled, double width, bool wrap, double sizeFactor)
{
    Lines result;
    const QString &text = styled.text;
    const std::vector<TextStyle> &styles = styled.styles;
    const std::vector<size_t> &styleOf = styled.styleOf;
    double y = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isParagraphBreak(text.at(end)))
            ++end;
        const size_t styleIndex = styleOf[static_cast<size_t>(std::min(start, text.size() - 1))];
        const TextStyle &paragraphStyle = styles[styleIndex];
        auto layout = std::make_unique<QTextLayout>(text.mid(start, end - start), layoutFont(paragraphStyle, sizeFactor));
        QList<QTextLayout::FormatRange> formats;
        for (qsizetype i = start; i < end;) {
            qsizetype j = i;
            while (j < end && styleOf[static_cast<size_t>(j)] == styleOf[static_cast<size_t>(i)])
                ++j;
            formats.append({static_cast<int>(i - start), static_cast<int>(j - i), charFormat(styles[styleOf[static_cast<size_t>(i)]], sizeFactor)});
            i = j;
        }
        QTextOption option(qtAlignment(paragraphStyle.alignment));
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout->setTextOption(option);
        layout->setFormats(formats);
        // Lines are as tall as the largest font of the paragraph asks, measured as the host
        // measures fonts: ascender, descender and line gap. The host sets the gap below each
        // line's text, so the first baseline lies an ascender below the top of the text.
        LineMetrics metrics;
        for (qsizetype i = start; i < std::max(end, start + 1) && i < text.size(); ++i) {
            const TextStyle &style = styles[styleOf[static_cast<size_t>(i)]];
            if (style.font.pointSizeF() > metrics.ascent + metrics.descent + metrics.gap - 1e-9 || i == start) {
                const LineMetrics m = lineMetricsFor(style.font, style.postscriptName);
                if (i == start || m.ascent + m.descent + m.gap > metrics.ascent + metrics.descent + metrics.gap)
                    metrics = m;
            }
        }
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            double height = metrics.ascent + metrics.descent + metrics.gap;
            double baseline = y + metrics.ascent;
            if (paragraphStyle.lineHeight > 0) {
                // Each line keeps the height it is set to, its descender at the bottom: extra
                // height goes above the text, and too little lets the glyphs rise above the line
                // (into the one before, or above the text's frame), never moving the lines down.
                height = paragraphStyle.lineHeight;
                baseline = y + height - metrics.descent;
            }
            line.setPosition(QPointF(0, baseline - line.ascent()));
            y += height;
            ++result.count;
        }
        layout->endLayout();
        result.area = unite(result.area, layout->boundingRect());
        for (const QGlyphRun &run : layout->glyphRuns())
            result.ink = unite(result.ink, glyphInk(run));
        result.layouts.push_back(std::move(layout));
        ++result.paragraphs;
        if (end >= text.size())
            break;
        y += paragraphStyle.paragraphSpacing;
        start = end + 1;
    }
    result.height = y;
    return result;
}

// How far a stand-in face's text is stretched across at most, either way, to meet the width the
// host measured; beyond that the measurement cannot be of the text as set here.
constexpr double kMinStretch = 0.5;
constexpr double kMaxStretch = 2.0;

// The box of the glyphs as the host measured them with the document's own faces, when a stand-in
// draws the text and it is the text that was measured: not one an instance replaced or set in a
// style of its choice, nor one laid out anew in an instance of another size.
std::optional<QRectF> hostGlyphBox(const ObjectPtr &layer, const StyledText &styled)
{
    if (styled.restyled || styled.replaced)
        return std::nullopt;
    const bool standIn = std::any_of(styled.styleOf.begin(), styled.styleOf.end(),
                                     [&](size_t style) { return styled.styles[style].standIn; });
    if (!standIn)
        return std::nullopt;
    const Value measured = get(layer, "glyphBounds");
    if (measured.kind() != Value::Kind::RectValue)
        return std::nullopt;
    const Rect r = measured.toRect();
    if (!isSaneNumber(r.x) || !isSaneNumber(r.y) || !isSaneNumber(r.width) || !isSaneNumber(r.height) || !(r.width > 0)
        || !(r.height > 0))
        return std::nullopt;
    const QRectF now = frameOf(layer);
    const QRectF stored = storedFrameOf(layer);
    if (std::abs(now.width() - stored.width()) > 1e-6 || std::abs(now.height() - stored.height()) > 1e-6)
        return std::nullopt;
    return QRectF(r.x, r.y, r.width, r.height);
}

// The host measures the box of its glyphs in whole points, rounded outwards (and its right edge
// at times a point further out): its glyphs' left and top edges lie within a point inside the
// box's, and their width is up to two points short of the box's. Text of a stand-in face that
// lies within a point of these ranges keeps its place and width, so a stand-in that matches the
// host's face is drawn as it is; text further off is moved and stretched into them.
double intoRange(double value, double low, double high)
{
    constexpr double kTolerance = 1;
    if (value >= low - kTolerance && value <= high + kTolerance)
        return value;
    return std::clamp(value, low, std::max(low, high));
}

// Whether the host's measurement can be of the text as set here, in another face: older files
// hold a size without a place ({{0, 0}, {w, h}}) or a measurement of text since changed, which
// lie elsewhere; the measurement must cover at least a quarter of the glyphs' box, or they of it.
bool measuresText(const QRectF &measured, const QRectF &ink)
{
    if (measured.topLeft() == QPointF(0, 0) || ink.isEmpty())
        return false;
    const QRectF common = measured.intersected(ink);
    const auto area = [](const QRectF &r) { return r.width() * r.height(); };
    return area(common) >= std::min(area(measured), area(ink)) / 4;
}

// How far text of a stand-in face is stretched across to be as wide as the host's.
double stretchToHost(const QRectF &ink, const QRectF &measured)
{
    const double width = intoRange(ink.width(), measured.width() - 2, measured.width());
    return std::clamp(width / ink.width(), kMinStretch, kMaxStretch);
}

// Sets text of a stand-in face for the host's measurement of its own face's glyphs: text that
// wraps is wrapped into as many lines as the host's glyph box is tall, at the width that the
// stretch to the host's width makes the frame's. The stretch; the lines are replaced by those
// set anew.
double fitLinesToHost(Lines &lines, const StyledText &styled, const QRectF &measured, double width, bool wrap, double sizeFactor)
{
    double stretch = stretchToHost(lines.ink, measured);
    if (!wrap || lines.count <= 0 || !(lines.height > 0))
        return stretch;
    // The host's lines: as many more or fewer than ours as its glyphs reach further or less far
    // down, in whole lines.
    const double advance = lines.height / lines.count;
    const double hostHeight = measured.height() - 1;
    const int wanted = std::clamp(lines.count + static_cast<int>(std::lround((hostHeight - lines.ink.height()) / advance)),
                                  std::max(1, lines.paragraphs), lines.count * 4 + 4);
    const auto setAt = [&](double wrapWidth) { return setInLines(styled, wrapWidth, true, sizeFactor); };
    // Wrapped at the frame's width before the stretch, the stretched lines fill the frame as the
    // host's do.
    double wrapWidth = width / stretch;
    Lines candidate = setAt(wrapWidth);
    for (int round = 0; round < 3 && candidate.count == wanted && !candidate.ink.isEmpty(); ++round) {
        const double next = stretchToHost(candidate.ink, measured);
        if (std::abs(next - stretch) < 1e-3)
            break;
        stretch = next;
        wrapWidth = width / stretch;
        candidate = setAt(wrapWidth);
    }
    if (candidate.count != wanted) {
        // The width nearest to that one at which the text takes the host's number of lines: lines
        // only grow fewer as the width grows.
        const bool tooMany = candidate.count > wanted;
        double near = wrapWidth;
        double far = tooMany ? width / kMinStretch : width / kMaxStretch;
        Lines atFar = setAt(far);
        if (tooMany ? atFar.count <= wanted : atFar.count >= wanted) {
            for (int step = 0; step < 10; ++step) {
                const double middle = (near + far) / 2;
                Lines atMiddle = setAt(middle);
                if (tooMany ? atMiddle.count <= wanted : atMiddle.count >= wanted) {
                    far = middle;
                    atFar = std::move(atMiddle);
                } else {
                    near = middle;
                }
            }
            if (atFar.count == wanted)
                candidate = std::move(atFar);
        }
    }
    if (!candidate.ink.isEmpty())
        lines = std::move(candidate);
    return stretchToHost(lines.ink, measured);
}

// Where text of a stand-in face goes for the host's measurement: its glyphs' box, at the
// vertical offset it has, moved into the host's ranges and stretched across.
QTransform placementForHost(const QRectF &ink, double offset, double stretch, const QRectF &measured)
{
    const double left = intoRange(ink.left(), measured.left(), measured.left() + 1);
    const double top = intoRange(ink.top() + offset, measured.top(), measured.top() + 1);
    QTransform placement;
    placement.translate(left, top);
    placement.scale(stretch, 1);
    placement.translate(-ink.left(), -ink.top());
    return placement;
}

// Draws the lines' glyphs and their underlines and strikes, run by run in each run's colour.
void drawLines(QPainter &painter, const SetText &set)
{
    painter.save();
    painter.setTransform(set.placement, true);
    for (const auto &layout : set.layouts) {
        const QList<QTextLayout::FormatRange> formats = layout->formats();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            for (const QTextLayout::FormatRange &range : formats) {
                const QBrush brush = range.format.foreground().style() == Qt::NoBrush ? QBrush(Qt::black) : range.format.foreground();
                for (const QGlyphRun &run : line.glyphRuns(range.start, range.length))
                    fillGlyphs(painter, run, brush);
                const int from = std::max(range.start, line.textStart());
                const int to = std::min(range.start + range.length, line.textStart() + line.textLength());
                if (from >= to || !(range.format.fontUnderline() || range.format.fontStrikeOut()))
                    continue;
                const QFontMetricsF metrics(range.format.font());
                const double left = std::min(line.cursorToX(from), line.cursorToX(to));
                const double length = std::abs(line.cursorToX(to) - line.cursorToX(from));
                const double thickness = metrics.lineWidth();
                const double baseline = line.y() + line.ascent();
                if (range.format.fontUnderline())
                    painter.fillRect(QRectF(left, baseline + metrics.underlinePos() - thickness / 2, length, thickness), brush);
                if (range.format.fontStrikeOut())
                    painter.fillRect(QRectF(left, baseline - metrics.strikeOutPos() - thickness / 2, length, thickness), brush);
            }
        }
    }
    painter.restore();
}

// A paint device at the resolution of every image of the renderer, for measuring text.
QPaintDevice *measuringDevice()
{
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter);
        image.setDotsPerMeterY(kDotsPerMeter);
        return image;
    }();
    return &device;
}

} // namespace

SetText setText(const ObjectPtr &layer, const Context &ctx, QPaintDevice *device)
{
    SetText result;
    const StyledText styled = styledTextOf(layer, ctx);
    if (styled.text.isEmpty())
        return result;
    for (const TextStyle &style : styled.styles)
        result.largestSize = std::max(result.largestSize, style.font.pointSizeF());

    const QRectF box = boxOf(layer);
    const bool wrap = static_cast<int>(number(layer, "textBehaviour", 0)) != 0;
    const double sizeFactor = layoutSizeFactor(device ? device : measuringDevice());
    Lines lines = setInLines(styled, box.width(), wrap, sizeFactor);
    const auto offsetOf = [&](const Lines &set) {
        switch (styled.styles[styled.styleOf.front()].verticalAlign) {
        case 1: return (box.height() - set.height) / 2;
        case 2: return box.height() - set.height;
        default: return 0.0;
        }
    };
    std::optional<QRectF> measured = hostGlyphBox(layer, styled);
    if (measured && !measuresText(*measured, lines.ink.translated(0, offsetOf(lines))))
        measured.reset();
    const double stretch = measured ? fitLinesToHost(lines, styled, *measured, box.width(), wrap, sizeFactor) : 1;
    const double offset = offsetOf(lines);
    result.placement = measured ? placementForHost(lines.ink, offset, stretch, *measured) : QTransform::fromTranslate(0, offset);
    result.ink = result.placement.mapRect(lines.ink);
    result.bounds = unite(result.placement.mapRect(lines.area), result.ink);
    result.layouts = std::move(lines.layouts);
    return result;
}

// Text is drawn in its runs' colours; the layer's enabled fills, when it has any, paint over the
// glyphs (and only the glyphs), as the host fills text.
void drawText(QPainter &painter, const ObjectPtr &layer, const Context &ctx)
{
    const SetText set = setText(layer, ctx, painter.device());
    if (set.layouts.empty())
        return;
    // Slanted and swashed glyphs reach beyond their advances.
    const double reach = set.largestSize / 2;
    drawWithFillsOver(painter, unite(set.bounds, boxOf(layer)).adjusted(-reach, -reach, reach, reach), boxOf(layer),
                      enabledFills(layer), [&](QPainter &p) { drawLines(p, set); });
}

QRectF textCover(const ObjectPtr &layer, const Context &ctx)
{
    return unite(boxOf(layer), setText(layer, ctx, nullptr).ink);
}

bool runsPastInstance(const ObjectPtr &layer, const Context &ctx)
{
    if (!layer || !layer->isKindOfClass(str("MSTextLayer")))
        return false;
    return overrideFor(layer, ctx).kind() == Value::Kind::String || static_cast<int>(number(layer, "textBehaviour", 0)) == 0;
}

} // namespace host::render
