// Styled text and text attributes kept as keyed archives, the form of older host versions, read
// into the same platform objects as the JSON form gives.
#include "host/loader/KeyedArchive.h"
#include "host/loader/Reader.h"

#include <cmath>
#include <unordered_map>

namespace host::loader {

namespace {

// The class names that the root of archived text is classified against.
const QStringList kAttributedStringClasses{QStringLiteral("NSAttributedString"), QStringLiteral("NSMutableAttributedString")};
// The classes an attribute value is classified against; whatever kind comes back selects the
// decoding branch in attribute().
const QStringList kAttributeClasses{QStringLiteral("NSColor"),          QStringLiteral("NSFontDescriptor"), QStringLiteral("NSFont"),
                                    QStringLiteral("NSParagraphStyle"), QStringLiteral("MSColor"),          QStringLiteral("MSImmutableColor"),
                                    QStringLiteral("NSDictionary"),     QStringLiteral("NSArray")};
// Plain containers under attributes the model does not read nest no deeper than this in real files.
constexpr int kMaxContainerDepth = 8;
// A catalog colour names its stand-in; stand-ins do not nest deeper than this in real archives.
constexpr int kMaxColorFallbacks = 4;

// "0.2 0.4 0.6 1" (the platform's component text, often ending in a NUL byte).
std::vector<double> components(const QByteArray &text)
{
    std::vector<double> values;
    // Cuts the text at its first NUL, collapses whitespace and splits on spaces, so "0.2 0.4 0.6
    // 1" followed by a NUL gives four numbers; any part that is not a finite number fails the
    // whole read.
    for (const QByteArray &part : text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')).simplified().split(' ')) {
        if (part.isEmpty())
            continue;
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            throw UnreadableData{QStringLiteral("the archive holds a colour whose components are not numbers")};
        values.push_back(value);
    }
    return values;
}

qint64 integerOf(double value)
{
    // Magnitudes above 9e15 read as 0; anything else truncates toward zero, so 2.9 gives 2 and
    // -2.9 gives -2.
    return std::abs(value) > 9.0e15 ? 0 : static_cast<qint64>(value);
}

// The attribute names whose values are whole numbers in the model.
bool isIntegerAttribute(const QString &key)
{
    return key == QLatin1String("NSUnderline") || key == QLatin1String("NSStrikethrough")
        || key == QLatin1String("MSAttributedStringTextTransformAttribute") || key == QLatin1String("MSTextStyleVerticalAlignment");
}

// Turns archive objects into model values, making colours, fonts and paragraph styles through the
// reader it holds; it keeps references, so the archive and the reader must outlive it.
class ArchiveDecoder {
public:
    ArchiveDecoder(const KeyedArchive &archive, TextAttributeReader &reader) : m_archive(archive), m_reader(reader) {}

    // key is the platform's name of the attribute (archivedAttributeKey).
    Value attribute(const QString &key, const PlistObject *value, int depth = 0)
    {
        if (!value)
            return {};
        // Numbers are tried first: under an integer attribute name 1.0 becomes Int 1, and under
        // any other name it stays a double.
        if (const std::optional<double> n = m_archive.number(*value))
            return isIntegerAttribute(key) ? Value(integerOf(*n)) : Value(*n);
        if (value->kind == PlistObject::Kind::String)
            return value->string;
        const QString kind = m_archive.kindOf(*value, kAttributeClasses);
        if (kind == QLatin1String("NSColor"))
            return color(*value, 0);
        if (kind == QLatin1String("NSParagraphStyle"))
            return paragraph(*value);
        if (kind == QLatin1String("NSFont") || kind == QLatin1String("NSFontDescriptor"))
            return font(*value, kind);
        // A plain dictionary under the key NSColor holds colour components rather than attributes,
        // so it is read as a colour.
        if (kind == QLatin1String("MSColor") || kind == QLatin1String("MSImmutableColor")
            || (kind == QLatin1String("NSDictionary") && key == QLatin1String("NSColor")))
            return componentColor(*value);
        // The depth limit applies only to containers; the colour, paragraph and font branches
        // above return before it.
        if (depth >= kMaxContainerDepth)
            throw UnreadableData{QStringLiteral("the archive nests its values too deeply")};
        if (kind == QLatin1String("NSArray")) {
            List list;
            // List items are decoded without a name, so a number inside a list always stays a
            // double.
            for (const PlistObject *item : m_archive.array(*value).value_or(std::vector<const PlistObject *>{}))
                list.emplace_back(attribute(QString(), item, depth + 1));
            return list;
        }
        // Any kind not matched above, and a value that is not a dictionary, ends here; a
        // non-dictionary gives an empty dictionary.
        Dictionary dictionary;
        for (const auto &[name, item] : m_archive.dictionary(*value).value_or(std::vector<std::pair<QString, const PlistObject *>>{}))
            dictionary.insert(name, attribute(name, item, depth + 1));
        return dictionary;
    }

    Dictionary attributes(const PlistObject *value)
    {
        const auto entries = value ? m_archive.dictionary(*value) : std::nullopt;
        if (!entries)
            throw UnreadableData{QStringLiteral("the archived text's attributes are not a dictionary")};
        Dictionary result;
        // The host's own font and colour attributes win over the platform's.
        for (const bool hostNames : {false, true}) {
            for (const auto &[name, item] : *entries) {
                const QString key = archivedAttributeKey(name);
                if ((key != name && name.startsWith(QLatin1String("MS"))) == hostNames)
                    result.insert(key, attribute(key, item));
            }
        }
        return result;
    }

private:
    // Gives the fallback when the field is absent or is not a number.
    double numberField(const PlistObject &object, QStringView key, double fallback = 0) const
    {
        const PlistObject *value = m_archive.field(object, key);
        const std::optional<double> n = value ? m_archive.number(*value) : std::nullopt;
        return n.value_or(fallback);
    }

    ObjectPtr color(const PlistObject &object, int depth)
    {
        // NSRGB needs three or four components and NSWhite one or two, with alpha 1 when the last
        // is missing; NSWhite "0.5" gives the grey (0.5, 0.5, 0.5, 1).
        for (const QStringView key : {QStringView(u"NSRGB"), QStringView(u"NSWhite")}) {
            const PlistObject *field = m_archive.field(object, key);
            const std::optional<QByteArray> text = field ? m_archive.data(*field) : std::nullopt;
            if (!text)
                continue;
            const std::vector<double> c = components(*text);
            const bool rgb = key == u"NSRGB";
            const size_t needed = rgb ? 3 : 1;
            if (c.size() < needed || c.size() > needed + 1)
                throw UnreadableData{QStringLiteral("the archive holds a colour with %1 components").arg(c.size())};
            const double alpha = c.size() > needed ? c[needed] : 1.0;
            return rgb ? m_reader.color(c[0], c[1], c[2], alpha) : m_reader.color(c[0], c[0], c[0], alpha);
        }
        // An absent colour space reads as -1, which then appears in the error message.
        const qint64 space = integerOf(numberField(object, u"NSColorSpace", -1));
        // A named (catalog) colour carries the colour it stands for.
        if (const PlistObject *fallback = m_archive.field(object, u"NSColor"); space == 6 && fallback && depth < kMaxColorFallbacks) {
            m_archive.kindOf(*fallback, {QStringLiteral("NSColor")});
            return color(*fallback, depth + 1);
        }
        throw UnreadableData{QStringLiteral("the archive holds a colour in colour space %1, which this loader does not read").arg(space)};
    }

    // A colour kept as its components: the host's colour objects, or a dictionary of them.
    ObjectPtr componentColor(const PlistObject &object)
    {
        // Starts from opaque black; each channel is read from its field, then from a same-named
        // entry when the object is a dictionary, and a non-number keeps the earlier value, so
        // {red: 1} gives (1, 0, 0, 1).
        double c[4] = {0, 0, 0, 1};
        const QStringView names[4] = {u"red", u"green", u"blue", u"alpha"};
        const auto entries = m_archive.dictionary(object);
        for (int i = 0; i < 4; ++i) {
            const PlistObject *value = m_archive.field(object, names[i]);
            for (const auto &[name, item] : entries.value_or(std::vector<std::pair<QString, const PlistObject *>>{})) {
                if (name == names[i])
                    value = item;
            }
            if (value)
                c[i] = m_archive.number(*value).value_or(c[i]);
        }
        return m_reader.color(c[0], c[1], c[2], c[3]);
    }

    ObjectPtr font(const PlistObject &object, const QString &kind)
    {
        // An NSFont must have a name; its size defaults to 12 when NSSize is missing or is not a
        // number.
        if (kind == QLatin1String("NSFont")) {
            const PlistObject *name = m_archive.field(object, u"NSName");
            const std::optional<QString> text = name ? m_archive.string(*name) : std::nullopt;
            if (!text)
                throw UnreadableData{QStringLiteral("the archive holds a font without a name")};
            return m_reader.font(*text, numberField(object, u"NSSize", 12));
        }
        const PlistObject *attributes = m_archive.field(object, u"NSFontDescriptorAttributes");
        const auto entries = attributes ? m_archive.dictionary(*attributes) : std::nullopt;
        if (!entries)
            throw UnreadableData{QStringLiteral("the archive holds a font descriptor without attributes")};
        std::optional<QString> name;
        double size = 12;
        // A size that is not a number keeps 12, but a missing name fails the read.
        for (const auto &[key, value] : *entries) {
            if (key == QLatin1String("NSFontNameAttribute") && value)
                name = m_archive.string(*value);
            else if (key == QLatin1String("NSFontSizeAttribute") && value)
                size = m_archive.number(*value).value_or(size);
        }
        if (!name)
            throw UnreadableData{QStringLiteral("the archive holds a font descriptor without a font name")};
        return m_reader.font(*name, size);
    }

    ObjectPtr paragraph(const PlistObject &object)
    {
        TextAttributeReader::Paragraph p;
        // Each field that is missing or is not a number reads as 0.
        p.alignment = integerOf(numberField(object, u"NSAlignment"));
        p.maximumLineHeight = numberField(object, u"NSMaxLineHeight");
        p.minimumLineHeight = numberField(object, u"NSMinLineHeight");
        p.lineSpacing = numberField(object, u"NSLineSpacing");
        p.paragraphSpacing = numberField(object, u"NSParagraphSpacing");
        return m_reader.paragraph(p);
    }

    const KeyedArchive &m_archive;
    TextAttributeReader &m_reader;
};

// The run table of archived text: pairs of (length, index of the attribute dictionary), each an
// unsigned number in base-128 digits, least significant first.
std::vector<std::pair<quint64, quint64>> runTable(const QByteArray &info)
{
    std::vector<quint64> numbers;
    quint64 value = 0;
    int shift = 0;
    for (const char c : info) {
        const auto byte = static_cast<quint8>(c);
        // A tenth byte would shift past bit 63, so any number longer than nine bytes fails the
        // read.
        if (shift > 56)
            throw UnreadableData{QStringLiteral("the archived text's run table is damaged")};
        value |= quint64(byte & 0x7F) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
            numbers.push_back(value);
            value = 0;
            shift = 0;
        }
    }
    // A final byte with its high bit set, or an odd count of numbers, leaves a run without its
    // index.
    if (shift != 0 || numbers.size() % 2 != 0)
        throw UnreadableData{QStringLiteral("the archived text's run table is cut short")};
    std::vector<std::pair<quint64, quint64>> runs;
    for (size_t i = 0; i < numbers.size(); i += 2)
        runs.emplace_back(numbers[i], numbers[i + 1]);
    return runs;
}

} // namespace

QString archivedAttributeKey(const QString &name)
{
    // Maps the host's font name and both of its colour names onto the platform's, and leaves every
    // other name as it is.
    if (name == QLatin1String("MSAttributedStringFontAttribute"))
        return QStringLiteral("NSFont");
    if (name == QLatin1String("MSAttributedStringColorAttribute") || name == QLatin1String("MSAttributedStringColorDictionaryAttribute"))
        return QStringLiteral("NSColor");
    return name;
}

AttributedString TextAttributeReader::archivedAttributedString(const QByteArray &bytes)
{
    const KeyedArchive archive(bytes);
    const PlistObject &root = *archive.root();
    archive.kindOf(root, kAttributedStringClasses);
    const PlistObject *stringField = archive.field(root, u"NSString");
    const std::optional<QString> string = stringField ? archive.string(*stringField) : std::nullopt;
    if (!string)
        throw UnreadableData{QStringLiteral("the archived text has no string")};

    ArchiveDecoder decoder(archive, *this);
    std::vector<Range> ranges;
    const PlistObject *attributes = archive.field(root, u"NSAttributes");
    // Text without attributes has no runs at all.
    if (!attributes)
        return withRuns(*string, {});
    if (const auto list = archive.array(*attributes)) {
        // Several runs: a list of attribute dictionaries and a table of which covers how much.
        // A dictionary the list names several times is read once and shared by its runs.
        std::vector<std::shared_ptr<const Dictionary>> dictionaries;
        std::unordered_map<const PlistObject *, std::shared_ptr<const Dictionary>> read;
        for (const PlistObject *item : *list) {
            // The cache is keyed by the object's pointer, so a dictionary met again through the
            // same pointer is shared rather than read twice.
            std::shared_ptr<const Dictionary> &dictionary = read[item];
            if (!dictionary)
                dictionary = std::make_shared<const Dictionary>(decoder.attributes(item));
            dictionaries.push_back(dictionary);
        }
        const PlistObject *infoField = archive.field(root, u"NSAttributeInfo");
        const std::optional<QByteArray> info = infoField ? archive.data(*infoField) : std::nullopt;
        if (!info)
            throw UnreadableData{QStringLiteral("the archived text has several runs but no run table")};
        // Each run's length is capped at the whole text's size, not at the part that remains, and
        // runs that start at or past the end are dropped: for a text of 5 with runs (3, a), (4,
        // b), (2, c), the result is (0, 3, a) and (3, 4, b).
        quint64 location = 0;
        for (const auto &[length, index] : runTable(*info)) {
            if (index >= dictionaries.size())
                throw UnreadableData{QStringLiteral("the archived text's run table names attributes it does not hold")};
            if (location < static_cast<quint64>(string->size()))
                ranges.push_back({static_cast<qsizetype>(location), static_cast<qsizetype>(std::min<quint64>(length, string->size())),
                                  dictionaries[index]});
            location += std::min<quint64>(length, string->size());
        }
    } else {
        // One run over the whole text.
        ranges.push_back({0, string->size(), std::make_shared<const Dictionary>(decoder.attributes(attributes))});
    }
    return withRuns(*string, std::move(ranges));
}

Value TextAttributeReader::archivedAttribute(const QString &key, const QByteArray &bytes)
{
    const KeyedArchive archive(bytes);
    ArchiveDecoder decoder(archive, *this);
    // Decodes a lone archived attribute under its key, so integer attributes and colour
    // dictionaries read as they do inside text.
    return decoder.attribute(key, archive.root());
}

} // namespace host::loader
