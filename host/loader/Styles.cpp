#include "host/loader/Paths.h"
#include "host/loader/Reader.h"

#include <QJsonDocument>

#include <algorithm>

namespace host::loader {

namespace {

QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

ObjectPtr readContextSettings(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    return makeObject(s("MSGraphicsContextSettings"), {{s("opacity"), number(json, u"opacity", 1)},
                                                        {s("blendMode"), integer(json, u"blendMode")}});
}

ObjectPtr readGradient(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    List stops;
    for (const QJsonValue &stop : json.value(u"stops").toArray()) {
        const QJsonObject stopJson = stop.toObject();
        stops.emplace_back(makeObject(s("MSGradientStop"), {{s("position"), number(stopJson, u"position")},
                                                             {s("color"), readColor(stopJson.value(u"color"))}}));
    }
    return makeObject(s("MSGradient"),
                      {{s("gradientType"), integer(json, u"gradientType")},
                       {s("elipseLength"), number(json, u"elipseLength")},
                       {s("from"), parsePointString(json.value(u"from").toString(QStringLiteral("{0.5, 0}")))},
                       {s("to"), parsePointString(json.value(u"to").toString(QStringLiteral("{0.5, 1}")))},
                       {s("shouldSmoothenOpacity"), flag(json, u"shouldSmoothenOpacity")},
                       {s("stops"), std::move(stops)}});
}

// What fills and borders share.
ObjectPtr readBasicFill(const QString &className, const QJsonObject &json)
{
    ObjectPtr fill = makeObject(className, {{s("isEnabled"), flag(json, u"isEnabled", true)},
                                            {s("color"), readColor(json.value(u"color"))},
                                            {s("fillType"), integer(json, u"fillType")},
                                            {s("gradient"), readGradient(json.value(u"gradient"))},
                                            {s("contextSettings"), readContextSettings(json.value(u"contextSettings"))}});
    return fill;
}

ObjectPtr readFill(const QJsonObject &json, Context &context)
{
    ObjectPtr fill = readBasicFill(s("MSStyleFill"), json);
    fill->setValue(s("image"), context.image(json.value(u"image")));
    fill->setValue(s("patternFillType"), integer(json, u"patternFillType"));
    fill->setValue(s("noiseIntensity"), number(json, u"noiseIntensity"));
    return fill;
}

ObjectPtr readBorder(const QJsonObject &json)
{
    ObjectPtr border = readBasicFill(s("MSStyleBorder"), json);
    border->setValue(s("position"), integer(json, u"position"));
    border->setValue(s("thickness"), number(json, u"thickness", 1));
    return border;
}

ObjectPtr readShadow(const QJsonObject &json, bool inner)
{
    return makeObject(inner ? s("MSStyleInnerShadow") : s("MSStyleShadow"),
                      {{s("isEnabled"), flag(json, u"isEnabled", true)},
                       {s("color"), readColor(json.value(u"color"))},
                       {s("spread"), number(json, u"spread")},
                       {s("blurRadius"), number(json, u"blurRadius")},
                       {s("offsetX"), number(json, u"offsetX")},
                       {s("offsetY"), number(json, u"offsetY")},
                       {s("contextSettings"), readContextSettings(json.value(u"contextSettings"))}});
}

ObjectPtr readBorderOptions(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    List dashes;
    for (const QJsonValue &dash : json.value(u"dashPattern").toArray())
        dashes.emplace_back(dash.toDouble());
    const bool hasDashes = !dashes.empty();
    return makeObject(s("MSStyleBorderOptions"), {{s("isEnabled"), flag(json, u"isEnabled", true)},
                                                  {s("hasDashPattern"), hasDashes},
                                                  {s("dashPattern"), std::move(dashes)},
                                                  {s("lineCapStyle"), integer(json, u"lineCapStyle")},
                                                  {s("lineJoinStyle"), integer(json, u"lineJoinStyle")}});
}

ObjectPtr readBlur(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    const Point center = parsePointString(json.value(u"center").toString(QStringLiteral("{0.5, 0.5}")));
    const double radius = number(json, u"radius", 10);
    const double motionAngle = number(json, u"motionAngle");
    const qint64 type = integer(json, u"type");
    // A blur nobody has changed: the values of a new blur in the host.
    const bool defaults = type == 0 && radius == 10 && motionAngle == 0 && center == Point{0.5, 0.5};
    return makeObject(s("MSStyleBlur"), {{s("isEnabled"), flag(json, u"isEnabled")},
                                         {s("type"), type},
                                         {s("radius"), radius},
                                         {s("motionAngle"), motionAngle},
                                         {s("center"), center},
                                         {s("hasDefaultValues"), defaults}});
}

ObjectPtr readColorControls(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    return makeObject(s("MSStyleColorControls"), {{s("isEnabled"), flag(json, u"isEnabled")},
                                                  {s("hue"), number(json, u"hue")},
                                                  {s("saturation"), number(json, u"saturation", 1)},
                                                  {s("brightness"), number(json, u"brightness")},
                                                  {s("contrast"), number(json, u"contrast", 1)}});
}

template<typename Read>
List readList(const QJsonValue &value, Read read)
{
    List list;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isObject())
            list.emplace_back(read(item.toObject()));
    }
    return list;
}

QString colorKey(const QJsonObject &json)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(number(json, u"red"))
        .arg(number(json, u"green"))
        .arg(number(json, u"blue"))
        .arg(number(json, u"alpha", 1));
}

} // namespace

ObjectPtr readColor(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    return makeColor(number(json, u"red"), number(json, u"green"), number(json, u"blue"), number(json, u"alpha", 1));
}

ObjectPtr readStyle(const QJsonValue &value, Context &context, Value sharedObjectID)
{
    const QJsonObject json = value.toObject();
    ObjectPtr style = makeObject(s("MSStyle"));
    style->setValue(s("contextSettings"), readContextSettings(json.value(u"contextSettings")));
    style->setValue(s("fills"), readList(json.value(u"fills"), [&](const QJsonObject &o) { return readFill(o, context); }));
    style->setValue(s("borders"), readList(json.value(u"borders"), readBorder));
    style->setValue(s("borderOptions"), readBorderOptions(json.value(u"borderOptions")));
    style->setValue(s("shadows"), readList(json.value(u"shadows"), [](const QJsonObject &o) { return readShadow(o, false); }));
    style->setValue(s("innerShadows"), readList(json.value(u"innerShadows"), [](const QJsonObject &o) { return readShadow(o, true); }));
    style->setValue(s("blur"), readBlur(json.value(u"blur")));
    style->setValue(s("colorControls"), readColorControls(json.value(u"colorControls")));
    ObjectPtr textStyle;
    if (json.value(u"textStyle").isObject()) {
        TextAttributeReader reader;
        textStyle = readTextStyle(json.value(u"textStyle").toObject(), reader);
    }
    style->setValue(s("textStyle"), textStyle);
    style->setValue(s("sharedObjectID"), std::move(sharedObjectID));
    return style;
}

ObjectPtr emptyStyle()
{
    static const QJsonObject none;
    return makeObject(s("MSStyle"), {{s("contextSettings"), readContextSettings(none)},
                                     {s("fills"), List{}},
                                     {s("borders"), List{}},
                                     {s("borderOptions"), readBorderOptions(none)},
                                     {s("shadows"), List{}},
                                     {s("innerShadows"), List{}},
                                     {s("blur"), readBlur(none)},
                                     {s("colorControls"), readColorControls(none)},
                                     {s("textStyle"), Value()},
                                     {s("sharedObjectID"), Value()}});
}

void rejectArchivedText(const QJsonValue &value)
{
    // Older hosts kept styled text and its attributes as keyed archives ("_archive", Base64).
    const QJsonObject json = value.toObject();
    bool archived = json.contains(u"archivedAttributedString") || json.contains(u"_archive");
    for (auto it = json.begin(); !archived && it != json.end(); ++it)
        archived = it->isObject() && it->toObject().contains(u"_archive");
    if (archived)
        throw LoadFailure{QStringLiteral("its text is stored as an archived binary blob (the form of host versions before 50), "
                                         "which this loader can't read; saving it again in a newer host version converts it")};
}

ObjectPtr TextAttributeReader::color(const QJsonObject &json)
{
    const QString k = colorKey(json);
    if (const auto it = m_colors.constFind(k); it != m_colors.constEnd())
        return *it;
    ObjectPtr made = makePlatformColor(number(json, u"red"), number(json, u"green"), number(json, u"blue"), number(json, u"alpha", 1));
    m_colors.insert(k, made);
    return made;
}

ObjectPtr TextAttributeReader::font(const QJsonObject &json)
{
    const QJsonObject attributes = json.value(u"attributes").toObject();
    const QString name = attributes.value(u"name").toString();
    const double size = number(attributes, u"size", 12);
    const QString k = name + QLatin1Char('\n') + QString::number(size, 'g', 17);
    if (const auto it = m_fonts.constFind(k); it != m_fonts.constEnd())
        return *it;
    // The family is the PostScript name up to its style suffix ("Helvetica-Bold" -> "Helvetica").
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    ObjectPtr made = makeFont(name, size, dash > 0 ? name.left(dash) : name);
    m_fonts.insert(k, made);
    return made;
}

ObjectPtr TextAttributeReader::paragraph(const QJsonObject &json)
{
    const QString k = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    if (const auto it = m_paragraphs.constFind(k); it != m_paragraphs.constEnd())
        return *it;
    ObjectPtr made = makeObject(s("NSParagraphStyle"), {{s("alignment"), integer(json, u"alignment")},
                                                        {s("maximumLineHeight"), number(json, u"maximumLineHeight")},
                                                        {s("minimumLineHeight"), number(json, u"minimumLineHeight")},
                                                        {s("lineSpacing"), number(json, u"lineSpacing")},
                                                        {s("paragraphSpacing"), number(json, u"paragraphSpacing")}});
    m_paragraphs.insert(k, made);
    return made;
}

Dictionary TextAttributeReader::attributes(const QJsonObject &fileAttributes)
{
    Dictionary result;
    for (auto it = fileAttributes.begin(); it != fileAttributes.end(); ++it) {
        const QString name = it.key();
        const QJsonValue value = it.value();
        if (name == QLatin1String("MSAttributedStringFontAttribute") && value.isObject())
            result.insert(s("NSFont"), font(value.toObject()));
        else if (name == QLatin1String("MSAttributedStringColorAttribute") && value.isObject())
            result.insert(s("NSColor"), color(value.toObject()));
        else if (name == QLatin1String("paragraphStyle") && value.isObject())
            result.insert(s("NSParagraphStyle"), paragraph(value.toObject()));
        else if (name == QLatin1String("kerning") && value.isDouble())
            result.insert(s("NSKern"), value.toDouble());
        else if (name == QLatin1String("underlineStyle"))
            result.insert(s("NSUnderline"), integer(fileAttributes, name));
        else if (name == QLatin1String("strikethroughStyle"))
            result.insert(s("NSStrikethrough"), integer(fileAttributes, name));
        else if (name == QLatin1String("MSAttributedStringTextTransformAttribute"))
            result.insert(name, integer(fileAttributes, name));
        else if (name == QLatin1String("textStyleVerticalAlignmentKey"))
            result.insert(s("MSTextStyleVerticalAlignment"), integer(fileAttributes, name));
        else if (value.isDouble())
            result.insert(name, value.toDouble()); // other plain attributes keep the file's name
        else if (value.isString())
            result.insert(name, value.toString());
    }
    return result;
}

AttributedString TextAttributeReader::attributedString(const QJsonObject &json)
{
    AttributedString text;
    text.string = json.value(u"string").toString();
    struct Range {
        qsizetype location;
        qsizetype length;
        QJsonObject attributes;
    };
    std::vector<Range> ranges;
    for (const QJsonValue &value : json.value(u"attributes").toArray()) {
        const QJsonObject run = value.toObject();
        const qint64 location = integer(run, u"location", -1);
        const qint64 length = integer(run, u"length", -1);
        if (location < 0 || length <= 0 || location >= text.string.size())
            continue; // a run outside the text styles nothing
        ranges.push_back({static_cast<qsizetype>(location),
                          static_cast<qsizetype>(std::min<qint64>(length, text.string.size() - location)),
                          run.value(u"attributes").toObject()});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.location < b.location; });
    qsizetype covered = 0;
    for (const Range &range : ranges) {
        // Overlapping runs are cut back to where the previous one ended.
        const qsizetype start = std::max(range.location, covered);
        const qsizetype end = range.location + range.length;
        if (end <= start)
            continue;
        text.runs.push_back({start, end - start, std::make_shared<const Dictionary>(attributes(range.attributes))});
        covered = end;
    }
    return text;
}

ObjectPtr readTextStyle(const QJsonObject &json, TextAttributeReader &reader)
{
    rejectArchivedText(json.value(u"encodedAttributes"));
    Dictionary attributes = reader.attributes(json.value(u"encodedAttributes").toObject());
    if (!attributes.contains(s("MSTextStyleVerticalAlignment")) && json.contains(u"verticalAlignment"))
        attributes.insert(s("MSTextStyleVerticalAlignment"), integer(json, u"verticalAlignment"));
    return makeObject(s("MSTextStyle"), {{s("attributes"), std::move(attributes)},
                                         {s("verticalAlignment"), integer(json, u"verticalAlignment")}});
}

} // namespace host::loader
