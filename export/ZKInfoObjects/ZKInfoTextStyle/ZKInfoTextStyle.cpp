/*
 * Builds the text-style record from either a host text layer or a shared text style, and turns it
 * into a dictionary and a digest. initWithText holds the layer weakly and reads its top-level
 * properties. It then reads the style attribute table and finally walks the styled text's runs.
 * The run pass compares against what readAttributeTable stored, so it must come after it.
 * initWithStyle instead reads a dictionary tree the style answers for "treeAsDictionary", plus the
 * same attribute table, and keeps no layer or styled text. dictionary() adds the styled text as
 * base64 RTF when present, and hashForComparison digests that dictionary's JSON text.
 */
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"

#include "export/MD5/MD5.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/RTFWriter.h"
#include "export/ZKValidator/ZKValidator.h"
#include "platform/Log.h"

namespace zk {

namespace {
// An entry of an attribute table (a dictionary, or an object read by key).
host::Value entryOf(const host::Value &table, const char *key)
{
    // The key is read as Latin-1. A dictionary is looked up directly; any other value asks the
    // host for the key.
    const QString name = QString::fromLatin1(key);
    if (table.kind() == host::Value::Kind::DictionaryValue)
        return table.toDictionary().value(name);
    return host::valueForKey(table, name);
}

// A value of a nested table by dotted key path.
host::Value valueAtPath(const host::Value &tree, const char *path)
{
    // A dictionary resolves the whole path itself. Otherwise each dot-separated part is looked up
    // in turn: by entry on a dictionary, by asking the host on anything else.
    // "NSFont.attributes.NSFontSizeAttribute" therefore takes three lookups.
    if (tree.kind() == host::Value::Kind::DictionaryValue)
        return tree.toDictionary().valueForKeyPath(QString::fromLatin1(path));
    host::Value current = tree;
    for (const QString &part : QString::fromLatin1(path).split(QLatin1Char('.')))
        current = current.kind() == host::Value::Kind::DictionaryValue ? current.toDictionary().value(part)
                                                                        : host::valueForKey(current, part);
    return current;
}
} // namespace

// A null layer gives no record. Otherwise the record is filled at once, while the layer is alive,
// because it keeps the layer only weakly.
std::shared_ptr<ZKInfoTextStyle> ZKInfoTextStyle::initWithText(const host::ObjectPtr &layer)
{
    if (!layer)
        return nullptr;
    auto record = std::make_shared<ZKInfoTextStyle>(Made{});
    record->m_layer = layer;
    record->getInfo();
    return record;
}

void ZKInfoTextStyle::getInfo()
{
    const host::ObjectPtr layer = m_layer.lock();
    const auto read = [&](const char *key) { return ZKValidator::getValueIfObj(layer, QString::fromLatin1(key)); };
    m_value = textOf(read("stringValue"));
    m_color = ZKInfoColor::initWithColor(read("textColor"));
    m_textBehaviour = read("textBehaviour").toInt();
    // Font size is stored as an integer through truncated, while line height keeps its double
    // value.
    m_fontSize = truncated(read("fontSize").toDouble());
    m_fontName = textOf(read("fontPostscriptName"));
    m_textAligment = read("textAlignment").toInt();
    m_lineSpacing = read("lineHeight").toDouble();
    // The same style-attribute value feeds both the table read and the run pass. Because the run
    // pass compares runs with the fields readAttributeTable sets, these two calls must stay in
    // this order.
    const host::Value styleAttributes = read("styleAttributes");
    readAttributeTable(styleAttributes);
    getRangeAttributesInfoFromStringWithStyle(styleAttributes);
}

void ZKInfoTextStyle::readAttributeTable(const host::Value &table)
{
    // Kern stays a double, whereas underline and strikethrough are stored as integers.
    m_characterSpacing = entryOf(table, "NSKern").toDouble();
    m_underLine = truncated(entryOf(table, "NSUnderline").toDouble());
    m_strikeThrough = truncated(entryOf(table, "NSStrikethrough").toDouble());
    m_textTransformAttribute = entryOf(table, "MSAttributedStringTextTransformAttribute").toInt();
    m_textVerticalAligment = entryOf(table, "MSTextStyleVerticalAlignment").toInt();
}

void ZKInfoTextStyle::getRangeAttributesInfoFromStringWithStyle(const host::Value & /*styleAttributes*/)
{
    // The runs are compared with the values just read from the style attributes.
    const host::Value stringValue = ZKValidator::getValueIfObj(m_layer.lock(), QStringLiteral("attributedStringValue"));
    // Only styled text is kept. Any other answer leaves m_attributedString unset, so dictionary()
    // then writes null for the RTF.
    if (stringValue.kind() == host::Value::Kind::StyledText)
        m_attributedString = stringValue.toAttributedString();

    // With no styled text, empty text or no runs, it logs and leaves m_rangeAttributes unset, and
    // dictionary() writes null for it.
    if (!m_attributedString || m_attributedString->string.isEmpty() || m_attributedString->runs.empty()) {
        platform::consoleLog(QStringLiteral("error parse RangeAttributesInfoFromString"));
        return;
    }

    // Runs without an attribute dictionary read from this one shared empty dictionary, so the
    // lookups below need no null checks.
    static const host::Dictionary noAttributes;
    const auto attributesOf = [](const host::TextRun &run) -> const host::Dictionary & {
        return run.attributes ? *run.attributes : noAttributes;
    };
    // Two missing values match, and a missing value never matches a present one. Otherwise the
    // kinds must agree, and objects compare by pointer while other values compare with ==.
    const auto sameObject = [](const host::Value &a, const host::Value &b) {
        // Identity, not equality: an equal colour held in another object counts as different.
        return a.isNone() ? b.isNone() : (a.kind() == b.kind() && (a.toObject() ? a.toObject() == b.toObject() : a == b));
    };

    // The first run is the baseline for colour and font, so the first run itself never records a
    // colour or font entry.
    const host::Dictionary &first = attributesOf(m_attributedString->runs.front());
    const host::Value c0 = first.value(QStringLiteral("NSColor"));
    const host::Value f0 = first.value(QStringLiteral("NSFont"));

    QJsonArray runs;
    for (const host::TextRun &run : m_attributedString->runs) {
        const host::Dictionary &attributes = attributesOf(run);
        QJsonObject record;

        const host::Value color = attributes.value(QStringLiteral("NSColor"));
        if (!sameObject(color, c0)) {
            // When the colour cannot be read, the entry still appears, with a null hex and an
            // alpha of 0.
            const std::shared_ptr<ZKInfoColor> runColor = ZKInfoColor::initWithNSColor(color);
            record.insert(QStringLiteral("color"),
                          QJsonObject{{QStringLiteral("hex"), textOrNull(runColor ? runColor->hex() : std::nullopt)},
                                      {QStringLiteral("alpha"), runColor ? runColor->alpha() : 0.0}});
        }
        const host::Value font = attributes.value(QStringLiteral("NSFont"));
        if (!sameObject(font, f0)) {
            record.insert(QStringLiteral("fontName"), textOrNull(textOf(host::valueForKey(font, QStringLiteral("fontName")))));
            record.insert(QStringLiteral("fontSize"), ZKValidator::saneNumber(font.typeName(), QStringLiteral("pointSize"),
                                                                              host::valueForKey(font, QStringLiteral("pointSize")).toDouble()));
        }
        const auto attribute = [&](const char *name) {
            const QString key = QString::fromLatin1(name);
            return ZKValidator::saneNumber(QStringLiteral("NSDictionary"), key, attributes.value(key).toDouble());
        };
        // Kern, underline and strikethrough are compared with the style-wide values. For example,
        // with m_underLine at 1, a run whose NSUnderline is 0 gets "underLine": 0, and a run with
        // 1 gets nothing.
        const double kern = attribute("NSKern");
        if (kern != m_characterSpacing)
            record.insert(QStringLiteral("charseterSpacing"), kern);
        const double underline = attribute("NSUnderline");
        if (underline != static_cast<double>(m_underLine))
            record.insert(QStringLiteral("underLine"), underline);
        const double strike = attribute("NSStrikethrough");
        if (strike != static_cast<double>(m_strikeThrough))
            record.insert(QStringLiteral("strikeThrough"), strike);
        // The text transform is compared as read, without going through saneNumber.
        const qint64 transform = attributes.value(QStringLiteral("MSAttributedStringTextTransformAttribute")).toInt();
        if (transform != m_textTransformAttribute)
            record.insert(QStringLiteral("textTransformAttribute"), transform);

        // Only runs that differ in at least one field are written, each with its range. When every
        // run matches, the result is an empty array, not null.
        if (!record.isEmpty()) {
            // Positions count UTF-16 code units of the text.
            record.insert(QStringLiteral("range"), QJsonObject{{QStringLiteral("start"), static_cast<qint64>(run.location)},
                                                               {QStringLiteral("length"), static_cast<qint64>(run.length)}});
            runs.append(record);
        }
    }
    m_rangeAttributes = runs;
}

// A style record has no layer and no styled text, so its RTF and run fields are written as null.
std::shared_ptr<ZKInfoTextStyle> ZKInfoTextStyle::initWithStyle(const host::Value &style)
{
    if (style.isNone())
        return nullptr;
    auto record = std::make_shared<ZKInfoTextStyle>(Made{});
    record->readStyle(style);
    return record;
}

void ZKInfoTextStyle::readStyle(const host::Value &style)
{
    // If the style does not answer "treeAsDictionary", tree stays a default value, and every path
    // below is read from it.
    host::Value tree;
    if (ZKValidator::isObj(style, QStringLiteral("treeAsDictionary")))
        tree = host::send(style, QStringLiteral("treeAsDictionary"));

    // Shared styles carry no text, so the value is the empty string rather than null.
    m_value = QString(QLatin1String(""));
    m_color = ZKInfoColor::initWithInfo(textOf(valueAtPath(tree, "NSColor.color")));
    m_fontName = textOf(valueAtPath(tree, "NSFont.attributes.NSFontNameAttribute"));
    m_fontSize = truncated(valueAtPath(tree, "NSFont.attributes.NSFontSizeAttribute").toDouble());
    m_textAligment = valueAtPath(tree, "NSParagraphStyle.style.alignment").toInt();

    // Line spacing is set only when both heights, after singlePrecision, are equal and positive.
    // For example, 24 and 24 give 24, while 20 and 24 leave it at 0.
    const double maximum = singlePrecision(valueAtPath(tree, "NSParagraphStyle.style.maximumLineHeight").toDouble());
    const double minimum = singlePrecision(valueAtPath(tree, "NSParagraphStyle.style.minimumLineHeight").toDouble());
    if (minimum == maximum && minimum > 0)
        m_lineSpacing = minimum;

    readAttributeTable(ZKValidator::getValueIfObj(style, QStringLiteral("attributes")));
}

// The RTF is produced only when styled text was kept. The output key spellings feed the hash, so
// renaming any of them changes every digest.
QJsonObject ZKInfoTextStyle::dictionary() const
{
    QJsonValue rtf(QJsonValue::Null);
    if (m_attributedString)
        rtf = base64Lines(RTFWriter::write(*m_attributedString));
    return QJsonObject{{QStringLiteral("value"), textOrNull(m_value)},
                       {QStringLiteral("color"), dictionaryOrNull(m_color)},
                       {QStringLiteral("fontName"), textOrNull(m_fontName)},
                       {QStringLiteral("fontSize"), m_fontSize},
                       {QStringLiteral("aligment"), m_textAligment},
                       {QStringLiteral("verticalAligment"), m_textVerticalAligment},
                       {QStringLiteral("charseterSpacing"), m_characterSpacing},
                       {QStringLiteral("lineSpacing"), m_lineSpacing},
                       {QStringLiteral("underLine"), m_underLine},
                       {QStringLiteral("strikeThrough"), m_strikeThrough},
                       {QStringLiteral("textTransformAttribute"), m_textTransformAttribute},
                       {QStringLiteral("textBehaviour"), m_textBehaviour},
                       {QStringLiteral("attributedStringData"), rtf},
                       {QStringLiteral("rangeAttributes"),
                        m_rangeAttributes ? QJsonValue(*m_rangeAttributes) : QJsonValue(QJsonValue::Null)}};
}

QString ZKInfoTextStyle::hashForComparison() const
{
    // QJsonObject keeps its keys sorted, so the digested text does not depend on insertion order,
    // and any field change changes the digest.
    return MD5(jsonText(dictionary()));
}

} // namespace zk
