/*
 * Turns the JSON of a document's style into host objects. Each part of a style (context settings,
 * fills, borders, shadows, border options, blur, colour controls, gradients and colours) has a
 * small reader that fills in the given defaults for missing keys. Fill images are resolved through
 * the Context. An unreadable image or text-style archive is added to the caller's problem list,
 * and the rest of the style is still built. Text attributes go through a TextAttributeReader,
 * which caches colours, fonts and paragraph styles by their values and maps old and new key
 * spellings onto one set of names. Attributed strings are built from runs that are filtered,
 * sorted and trimmed so they don't overlap or run past the text.
 */
#include "host/DerivedValues.h"
#include "host/loader/Paths.h"
#include "host/loader/Reader.h"

#include <QJsonDocument>

#include <algorithm>

namespace host::loader {

namespace {

// A value that is not an object becomes an empty QJsonObject, so opacity falls back to 1 and every
// key still gets an entry.
ObjectPtr readContextSettings(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    return makeObject(QStringLiteral("MSGraphicsContextSettings"), {{QStringLiteral("opacity"), number(json, u"opacity", 1)},
                                                        {QStringLiteral("blendMode"), integer(json, u"blendMode")}});
}

// What fills and borders share.
ObjectPtr readBasicFill(const QString &className, const QJsonObject &json)
{
    // The class name is a parameter so that readFill and readBorder can each add their own keys to
    // the object built here. isEnabled defaults to true when the file omits it.
    ObjectPtr fill = makeObject(className, {{QStringLiteral("isEnabled"), flag(json, u"isEnabled", true)},
                                            {QStringLiteral("color"), readColor(json.value(u"color"))},
                                            {QStringLiteral("fillType"), integer(json, u"fillType")},
                                            {QStringLiteral("gradient"), readGradient(json.value(u"gradient"))},
                                            {QStringLiteral("contextSettings"), readContextSettings(json.value(u"contextSettings"))}});
    return fill;
}

// Only the image can fail. An UnreadableData thrown by the context is recorded and the fill keeps
// all its other values, so one bad image does not cost the whole style.
ObjectPtr readFill(const QJsonObject &json, Context &context, QStringList &problems)
{
    ObjectPtr fill = readBasicFill(QStringLiteral("MSStyleFill"), json);
    try {
        fill->setValue(QStringLiteral("image"), context.image(json.value(u"image")));
    } catch (const UnreadableData &unreadable) {
        problems << QStringLiteral("a fill (%1)").arg(unreadable.what); // the fill is left without its image
    }
    // These keys are set after the image so they are present whether or not the image lookup
    // threw.
    fill->setValue(QStringLiteral("patternFillType"), integer(json, u"patternFillType"));
    fill->setValue(QStringLiteral("noiseIntensity"), number(json, u"noiseIntensity"));
    return fill;
}

ObjectPtr readBorder(const QJsonObject &json)
{
    // Thickness defaults to 1 when the key is missing.
    ObjectPtr border = readBasicFill(QStringLiteral("MSStyleBorder"), json);
    border->setValue(QStringLiteral("position"), integer(json, u"position"));
    border->setValue(QStringLiteral("thickness"), number(json, u"thickness", 1));
    return border;
}

// Outer and inner shadows share one JSON shape; only the class name, chosen by inner, tells them
// apart.
ObjectPtr readShadow(const QJsonObject &json, bool inner)
{
    return makeObject(inner ? QStringLiteral("MSStyleInnerShadow") : QStringLiteral("MSStyleShadow"),
                      {{QStringLiteral("isEnabled"), flag(json, u"isEnabled", true)},
                       {QStringLiteral("color"), readColor(json.value(u"color"))},
                       {QStringLiteral("spread"), number(json, u"spread")},
                       {QStringLiteral("blurRadius"), number(json, u"blurRadius")},
                       {QStringLiteral("offsetX"), number(json, u"offsetX")},
                       {QStringLiteral("offsetY"), number(json, u"offsetY")},
                       {QStringLiteral("contextSettings"), readContextSettings(json.value(u"contextSettings"))}});
}

ObjectPtr readBorderOptions(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    List dashes;
    for (const QJsonValue &dash : json.value(u"dashPattern").toArray())
        dashes.emplace_back(dash.toDouble());
    // Taken before the list is moved into the object below, after which dashes would be empty. For
    // example, [4, 2] gives true and a missing pattern gives false.
    const bool hasDashes = !dashes.empty();
    return makeObject(QStringLiteral("MSStyleBorderOptions"), {{QStringLiteral("isEnabled"), flag(json, u"isEnabled", true)},
                                                  {QStringLiteral("hasDashPattern"), hasDashes},
                                                  {QStringLiteral("dashPattern"), std::move(dashes)},
                                                  {QStringLiteral("lineCapStyle"), integer(json, u"lineCapStyle")},
                                                  {QStringLiteral("lineJoinStyle"), integer(json, u"lineJoinStyle")}});
}

ObjectPtr readBlur(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    // A missing center is read from the string "{0.5, 0.5}", so the point always comes through
    // parsePointString.
    const Point center = parsePointString(json.value(u"center").toString(QStringLiteral("{0.5, 0.5}")));
    const double radius = number(json, u"radius", 10);
    const double motionAngle = number(json, u"motionAngle");
    const qint64 type = integer(json, u"type");
    // A blur nobody has changed: the values of a new blur in the host.
    const bool defaults = type == 0 && radius == 10 && motionAngle == 0 && center == Point{0.5, 0.5};
    return makeObject(QStringLiteral("MSStyleBlur"), {{QStringLiteral("isEnabled"), flag(json, u"isEnabled")},
                                         {QStringLiteral("type"), type},
                                         {QStringLiteral("radius"), radius},
                                         {QStringLiteral("motionAngle"), motionAngle},
                                         {QStringLiteral("center"), center},
                                         {QStringLiteral("hasDefaultValues"), defaults}});
}

ObjectPtr readColorControls(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    return makeObject(QStringLiteral("MSStyleColorControls"), {{QStringLiteral("isEnabled"), flag(json, u"isEnabled")},
                                                  {QStringLiteral("hue"), number(json, u"hue")},
                                                  {QStringLiteral("saturation"), number(json, u"saturation", 1)},
                                                  {QStringLiteral("brightness"), number(json, u"brightness")},
                                                  {QStringLiteral("contrast"), number(json, u"contrast", 1)}});
}

// Items that are not objects are skipped, so an array holding nulls or numbers yields only the
// readable entries. A missing key or non-array value gives an empty list.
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

} // namespace

ObjectPtr readGradient(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    List stops;
    // Stops are kept in file order, not sorted by position. A stop that isn't an object still
    // produces an entry, with a null colour from readColor.
    for (const QJsonValue &stop : json.value(u"stops").toArray()) {
        const QJsonObject stopJson = stop.toObject();
        stops.emplace_back(makeObject(QStringLiteral("MSGradientStop"), {{QStringLiteral("position"), number(stopJson, u"position")},
                                                             {QStringLiteral("color"), readColor(stopJson.value(u"color"))}}));
    }
    // Missing endpoints default to the points (0.5, 0) and (0.5, 1).
    return makeObject(QStringLiteral("MSGradient"),
                      {{QStringLiteral("gradientType"), integer(json, u"gradientType")},
                       {QStringLiteral("elipseLength"), number(json, u"elipseLength")},
                       {QStringLiteral("from"), parsePointString(json.value(u"from").toString(QStringLiteral("{0.5, 0}")))},
                       {QStringLiteral("to"), parsePointString(json.value(u"to").toString(QStringLiteral("{0.5, 1}")))},
                       {QStringLiteral("shouldSmoothenOpacity"), flag(json, u"shouldSmoothenOpacity")},
                       {QStringLiteral("stops"), std::move(stops)}});
}

// Returns a null pointer when the value is not an object, so an absent colour stays absent rather
// than becoming a made-up one. Alpha defaults to 1.
ObjectPtr readColor(const QJsonValue &value)
{
    if (!value.isObject())
        return {};
    const QJsonObject json = value.toObject();
    return makeColor(number(json, u"red"), number(json, u"green"), number(json, u"blue"), number(json, u"alpha", 1));
}

// Every key is set even when the JSON lacks it. Problems from fills and the text style are
// appended to problems; the style is returned either way.
ObjectPtr readStyle(const QJsonValue &value, Context &context, Value sharedObjectID, QStringList &problems)
{
    const QJsonObject json = value.toObject();
    ObjectPtr style = makeObject(QStringLiteral("MSStyle"));
    style->setValue(QStringLiteral("contextSettings"), readContextSettings(json.value(u"contextSettings")));
    style->setValue(QStringLiteral("fills"), readList(json.value(u"fills"), [&](const QJsonObject &o) { return readFill(o, context, problems); }));
    style->setValue(QStringLiteral("borders"), readList(json.value(u"borders"), readBorder));
    style->setValue(QStringLiteral("borderOptions"), readBorderOptions(json.value(u"borderOptions")));
    style->setValue(QStringLiteral("shadows"), readList(json.value(u"shadows"), [](const QJsonObject &o) { return readShadow(o, false); }));
    style->setValue(QStringLiteral("innerShadows"), readList(json.value(u"innerShadows"), [](const QJsonObject &o) { return readShadow(o, true); }));
    style->setValue(QStringLiteral("blur"), readBlur(json.value(u"blur")));
    style->setValue(QStringLiteral("colorControls"), readColorControls(json.value(u"colorControls")));
    ObjectPtr textStyle;
    // The text style is only read when present as an object. Otherwise textStyle stays a null
    // pointer, which is still stored under its key.
    if (json.value(u"textStyle").isObject()) {
        // A fresh reader per style, so its colour, font and paragraph caches are shared only
        // within this one text style.
        TextAttributeReader reader;
        QString textProblem;
        textStyle = readTextStyle(json.value(u"textStyle").toObject(), reader, &textProblem);
        // readTextStyle reports an unreadable archive through textProblem instead of throwing, so
        // the style above is kept.
        if (!textProblem.isEmpty())
            problems << QStringLiteral("its text style (%1)").arg(textProblem);
    }
    style->setValue(QStringLiteral("textStyle"), textStyle);
    style->setValue(QStringLiteral("sharedObjectID"), std::move(sharedObjectID));
    style->squeeze();
    return style;
}

// Built from an empty JSON object so each sub-object carries exactly the defaults its reader uses
// for missing keys. Text style and shared ID are empty Values.
ObjectPtr emptyStyle()
{
    static const QJsonObject none;
    return makeObject(QStringLiteral("MSStyle"), {{QStringLiteral("contextSettings"), readContextSettings(none)},
                                     {QStringLiteral("fills"), List{}},
                                     {QStringLiteral("borders"), List{}},
                                     {QStringLiteral("borderOptions"), readBorderOptions(none)},
                                     {QStringLiteral("shadows"), List{}},
                                     {QStringLiteral("innerShadows"), List{}},
                                     {QStringLiteral("blur"), readBlur(none)},
                                     {QStringLiteral("colorControls"), readColorControls(none)},
                                     {QStringLiteral("textStyle"), Value()},
                                     {QStringLiteral("sharedObjectID"), Value()}});
}

// The four components are joined into a text key. A matching key returns the object made earlier,
// so equal colours read by this reader share one object.
ObjectPtr TextAttributeReader::color(double red, double green, double blue, double alpha)
{
    const QString k = QStringLiteral("%1,%2,%3,%4").arg(red).arg(green).arg(blue).arg(alpha);
    if (const auto it = m_colors.constFind(k); it != m_colors.constEnd())
        return *it;
    ObjectPtr made = makePlatformColor(red, green, blue, alpha);
    m_colors.insert(k, made);
    return made;
}

ObjectPtr TextAttributeReader::font(const QString &name, double size)
{
    // The newline keeps name and size apart in the key. The size is written with 17 significant
    // digits so different sizes get different keys. Example: "Helvetica-Bold" at 12 gives
    // "Helvetica-Bold\n12".
    const QString k = name + QLatin1Char('\n') + QString::number(size, 'g', 17);
    if (const auto it = m_fonts.constFind(k); it != m_fonts.constEnd())
        return *it;
    // The family is the PostScript name up to its style suffix ("Helvetica-Bold" -> "Helvetica").
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    // dash > 0 means a name with no dash, or one starting with a dash, keeps the whole name as its
    // family.
    ObjectPtr made = makeFont(name, size, dash > 0 ? name.left(dash) : name);
    m_fonts.insert(k, made);
    return made;
}

// Paragraph styles are cached by their five fields, so runs with the same paragraph settings share
// one NSParagraphStyle object.
ObjectPtr TextAttributeReader::paragraph(const Paragraph &p)
{
    const QString k = QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(p.alignment)
                          .arg(p.maximumLineHeight)
                          .arg(p.minimumLineHeight)
                          .arg(p.lineSpacing)
                          .arg(p.paragraphSpacing);
    if (const auto it = m_paragraphs.constFind(k); it != m_paragraphs.constEnd())
        return *it;
    ObjectPtr made = makeObject(QStringLiteral("NSParagraphStyle"), {{QStringLiteral("alignment"), p.alignment},
                                                                     {QStringLiteral("maximumLineHeight"), p.maximumLineHeight},
                                                                     {QStringLiteral("minimumLineHeight"), p.minimumLineHeight},
                                                                     {QStringLiteral("lineSpacing"), p.lineSpacing},
                                                                     {QStringLiteral("paragraphSpacing"), p.paragraphSpacing}});
    m_paragraphs.insert(k, made);
    return made;
}

// Decodes the "_archive" string with decoding errors aborting. Bad Base64 throws UnreadableData,
// which readTextStyle catches for its attributes; attributedString lets it pass to its caller.
QByteArray archiveBytes(const QJsonObject &json)
{
    const auto decoded = QByteArray::fromBase64Encoding(json.value(u"_archive").toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw UnreadableData{QStringLiteral("the archive is not valid Base64")};
    return *decoded;
}

// Branches are tried in order. Any value that is an object with "_archive" is decoded as an
// archive whatever its name, before the named cases are checked. Values matching no branch
// (booleans, arrays, other objects) are dropped.
Dictionary TextAttributeReader::attributes(const QJsonObject &fileAttributes)
{
    Dictionary result;
    // Older files use the platform's own names for some keys; both spellings are read.
    for (auto it = fileAttributes.begin(); it != fileAttributes.end(); ++it) {
        const QString name = it.key();
        const QJsonValue value = it.value();
        // For a value that isn't an object this is empty, which is why the branches using it also
        // check value.isObject().
        const QJsonObject object = value.toObject();
        if (value.isObject() && object.contains(u"_archive")) {
            const QString key = archivedAttributeKey(name);
            result.insert(key, archivedAttribute(key, archiveBytes(object)));
        } else if (name == QLatin1String("MSAttributedStringFontAttribute") && value.isObject()) {
            const QJsonObject font = object.value(u"attributes").toObject();
            // The font's name and size sit under a nested "attributes" object; the size defaults
            // to 12.
            result.insert(QStringLiteral("NSFont"), this->font(font.value(u"name").toString(), number(font, u"size", 12)));
        } else if ((name == QLatin1String("MSAttributedStringColorAttribute") || name == QLatin1String("NSColor")) && value.isObject()) {
            result.insert(QStringLiteral("NSColor"), color(number(object, u"red"), number(object, u"green"), number(object, u"blue"),
                                                           number(object, u"alpha", 1)));
        } else if ((name == QLatin1String("paragraphStyle") || name == QLatin1String("NSParagraphStyle")) && value.isObject()) {
            result.insert(QStringLiteral("NSParagraphStyle"),
                          paragraph({integer(object, u"alignment"), number(object, u"maximumLineHeight"),
                                     number(object, u"minimumLineHeight"), number(object, u"lineSpacing"),
                                     number(object, u"paragraphSpacing")}));
        } else if ((name == QLatin1String("kerning") || name == QLatin1String("NSKern")) && value.isDouble()) {
            result.insert(QStringLiteral("NSKern"), value.toDouble());
        } else if (name == QLatin1String("underlineStyle") || name == QLatin1String("NSUnderline")) {
            result.insert(QStringLiteral("NSUnderline"), integer(fileAttributes, name));
        } else if (name == QLatin1String("strikethroughStyle") || name == QLatin1String("NSStrikethrough")) {
            result.insert(QStringLiteral("NSStrikethrough"), integer(fileAttributes, name));
        } else if (name == QLatin1String("MSAttributedStringTextTransformAttribute")) {
            result.insert(name, integer(fileAttributes, name));
        } else if (name == QLatin1String("textStyleVerticalAlignmentKey") || name == QLatin1String("MSTextStyleVerticalAlignment")) {
            result.insert(QStringLiteral("MSTextStyleVerticalAlignment"), integer(fileAttributes, name));
        } else if (value.isDouble()) {
            result.insert(name, value.toDouble()); // other plain attributes keep the file's name
        } else if (value.isString()) {
            result.insert(name, value.toString());
        }
    }
    return result;
}

// Example with text length 10 and runs {2,5}, {4,10}, {12,1}: {12,1} is removed, {2,5} gives 2..7,
// and {4,10} starts at 7 and ends at 4+min(10,6)=10, giving 7..10.
AttributedString TextAttributeReader::withRuns(QString string, std::vector<Range> ranges)
{
    AttributedString text;
    text.string = std::move(string);
    std::erase_if(ranges, [&](const Range &r) {
        return r.location < 0 || r.length <= 0 || r.location >= text.string.size(); // a run outside the text styles nothing
    });
    // The stable sort keeps file order among runs at the same location. The earlier one wins, and
    // a later one ends up empty or trimmed to start after it.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.location < b.location; });
    qsizetype covered = 0;
    for (const Range &range : ranges) {
        // Overlapping runs are cut back to where the previous one ended, and runs to the text.
        const qsizetype start = std::max(range.location, covered);
        const qsizetype end = range.location + std::min(range.length, text.string.size() - range.location);
        // An empty result means the run lies wholly inside text already covered, so it is dropped.
        if (end <= start)
            continue;
        text.runs.push_back({start, end - start, range.attributes});
        covered = end;
    }
    return text;
}

// An archived string, when present, takes precedence over the plain string and its runs.
AttributedString TextAttributeReader::attributedString(const QJsonObject &json)
{
    if (json.value(u"archivedAttributedString").isObject())
        return archivedAttributedString(archiveBytes(json.value(u"archivedAttributedString").toObject()));
    std::vector<Range> ranges;
    const QString string = json.value(u"string").toString();
    for (const QJsonValue &value : json.value(u"attributes").toArray()) {
        const QJsonObject run = value.toObject();
        // Location and length default to -1, so a run missing either is dropped by the check
        // below.
        const qint64 location = integer(run, u"location", -1);
        const qint64 length = integer(run, u"length", -1);
        // Checked here as well as in withRuns so the attributes of a run that would be dropped are
        // never read.
        if (location < 0 || length <= 0 || location >= string.size())
            continue;
        // The length is capped at the text size here; withRuns trims it again against the run's
        // location. The attributes are read once and held through a shared pointer to a const
        // dictionary.
        ranges.push_back({static_cast<qsizetype>(location), static_cast<qsizetype>(std::min<qint64>(length, string.size())),
                          std::make_shared<const Dictionary>(attributes(run.value(u"attributes").toObject()))});
    }
    return withRuns(string, std::move(ranges));
}

// problem may be null. On an unreadable archive the returned style holds only verticalAlignment.
ObjectPtr readTextStyle(const QJsonObject &json, TextAttributeReader &reader, QString *problem)
{
    const qint64 verticalAlignment = integer(json, u"verticalAlignment");
    Dictionary attributes;
    try {
        attributes = reader.attributes(json.value(u"encodedAttributes").toObject());
    } catch (const UnreadableData &unreadable) {
        if (problem)
            *problem = unreadable.what;
        return makeObject(QStringLiteral("MSTextStyle"), {{QStringLiteral("verticalAlignment"), verticalAlignment}});
    }
    // An alignment inside the attributes wins. The top-level value is added only when the
    // attributes lack one and the JSON actually has the key.
    if (!attributes.contains(QStringLiteral("MSTextStyleVerticalAlignment")) && json.contains(u"verticalAlignment"))
        attributes.insert(QStringLiteral("MSTextStyleVerticalAlignment"), verticalAlignment);
    // The nested form is kept with the style, as the host hands it out.
    Dictionary tree = textStyleTree(attributes);
    return makeObject(QStringLiteral("MSTextStyle"), {{QStringLiteral("attributes"), std::move(attributes)},
                                                      {QStringLiteral("treeAsDictionary"), std::move(tree)},
                                                      {QStringLiteral("verticalAlignment"), verticalAlignment}});
}

} // namespace host::loader
