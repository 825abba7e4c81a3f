// Documents of older file-format versions: styled text kept as keyed archives, older layouts of
// paths, overrides and styles, and text that cannot be read.
#include <gtest/gtest.h>

#include "export/ZKLayer/ZKKeyedArchive.h"
#include "host/DerivedValues.h"
#include "host/DocumentLoader.h"
#include "host/loader/Reader.h"
#include "platform/Log.h"
#include "tests/host/LoaderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace host;
using zk::ZKPlistObject;

namespace {

// UTF-8 so that literals such as the umlauts and the clef in the sample text come through intact.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds keyed archives the way the platform's archiver lays them out.
class ArchiveBuilder {
public:
    // Object 0 of every archive is the string "$null", so a uid of 0 refers to it; paragraph uses
    // that for its tab stops.
    ArchiveBuilder() { m_objects.push_back(ZKPlistObject::string(s("$null"))); }

    // The index in $objects is the uid other objects use to refer to this one.
    quint32 add(ZKPlistObject object)
    {
        m_objects.push_back(std::move(object));
        return static_cast<quint32>(m_objects.size() - 1);
    }
    quint32 string(const QString &text) { return add(ZKPlistObject::string(text)); }
    // An archived object of the class (most derived first) with the given fields.
    quint32 object(const QStringList &classes, std::vector<std::pair<QString, ZKPlistObject>> fields)
    {
        std::vector<ZKPlistObject> names;
        for (const QString &name : classes + QStringList{s("NSObject")})
            names.push_back(ZKPlistObject::string(name));
        ZKPlistObject description = ZKPlistObject::dictionary();
        description.insert(s("$classname"), ZKPlistObject::string(classes.front())).insert(s("$classes"), ZKPlistObject::array(names));
        const quint32 classUid = add(std::move(description));
        ZKPlistObject o = ZKPlistObject::dictionary();
        o.insert(s("$class"), ZKPlistObject::uid(classUid));
        for (auto &[key, value] : fields)
            o.insert(key, std::move(value));
        return add(std::move(o));
    }
    // Archived as NSDictionary with parallel NS.keys and NS.objects arrays; each key becomes a new
    // string object, while values are uids the caller already added.
    quint32 dictionary(const std::vector<std::pair<QString, quint32>> &entries)
    {
        std::vector<ZKPlistObject> keys;
        std::vector<ZKPlistObject> values;
        for (const auto &[key, value] : entries) {
            keys.push_back(ZKPlistObject::uid(string(key)));
            values.push_back(ZKPlistObject::uid(value));
        }
        return object({s("NSDictionary")}, {{s("NS.keys"), ZKPlistObject::array(keys)}, {s("NS.objects"), ZKPlistObject::array(values)}});
    }
    // Reals and integers are kept apart; the colour-dictionary case relies on an integer blue
    // being read as a number.
    quint32 number(double value) { return add(ZKPlistObject::real(value)); }
    quint32 integer(qint64 value) { return add(ZKPlistObject::integer(value)); }

    // Components go as space-separated text followed by a NUL byte, under colour space 1. With
    // withColorSpace, a nested NSColorSpace object with NSID 1 is added as well; without it the
    // reader must still manage.
    quint32 rgb(const char *components, bool withColorSpace = true)
    {
        std::vector<std::pair<QString, ZKPlistObject>> fields{{s("NSColorSpace"), ZKPlistObject::integer(1)},
                                                              {s("NSRGB"), ZKPlistObject::data(QByteArray(components) + '\0')}};
        if (withColorSpace)
            fields.emplace_back(s("NSCustomColorSpace"), ZKPlistObject::uid(object({s("NSColorSpace")}, {{s("NSID"), ZKPlistObject::integer(1)}})));
        return object({s("NSColor")}, std::move(fields));
    }
    // Colour space 3 with NSWhite text: a grey level and, optionally, an alpha.
    quint32 grey(const char *components)
    {
        return object({s("NSColor")}, {{s("NSColorSpace"), ZKPlistObject::integer(3)}, {s("NSWhite"), ZKPlistObject::data(QByteArray(components) + '\0')}});
    }
    quint32 font(const QString &name, double size)
    {
        const quint32 attributes = dictionary({{s("NSFontSizeAttribute"), number(size)}, {s("NSFontNameAttribute"), string(name)}});
        return object({s("NSFontDescriptor")}, {{s("NSFontDescriptorAttributes"), ZKPlistObject::uid(attributes)}});
    }
    // Minimum and maximum line heights are both set to lineHeight; the tab stops point at the
    // $null object.
    quint32 paragraph(qint64 alignment, double lineHeight, double paragraphSpacing)
    {
        return object({s("NSMutableParagraphStyle"), s("NSParagraphStyle")},
                      {{s("NSAlignment"), ZKPlistObject::integer(alignment)},
                       {s("NSMinLineHeight"), ZKPlistObject::real(lineHeight)},
                       {s("NSMaxLineHeight"), ZKPlistObject::real(lineHeight)},
                       {s("NSParagraphSpacing"), ZKPlistObject::real(paragraphSpacing)},
                       {s("NSTabStops"), ZKPlistObject::uid(0)}});
    }
    // Styled text with runs of (length, index into dictionaries).
    quint32 text(const QString &string, const std::vector<quint32> &dictionaries, const std::vector<std::pair<int, int>> &runs)
    {
        const quint32 stringUid = object({s("NSMutableString"), s("NSString")}, {{s("NS.string"), ZKPlistObject::string(string)}});
        if (dictionaries.size() == 1 && runs.empty())
            return object({s("NSAttributedString")}, {{s("NSString"), ZKPlistObject::uid(stringUid)}, {s("NSAttributes"), ZKPlistObject::uid(dictionaries[0])}});
        std::vector<ZKPlistObject> items;
        for (const quint32 d : dictionaries)
            items.push_back(ZKPlistObject::uid(d));
        const quint32 list = object({s("NSArray")}, {{s("NS.objects"), ZKPlistObject::array(items)}});
        QByteArray info;
        for (const auto &[length, index] : runs) {
            // Each number is written as base-128 groups, lowest seven bits first, with the high
            // bit set on every byte but the last: 8 becomes 0x08, 300 becomes 0xAC 0x02.
            for (quint64 v : {quint64(length), quint64(index)}) {
                do {
                    const quint8 low = v & 0x7F;
                    v >>= 7;
                    info.append(static_cast<char>(v ? (low | 0x80) : low));
                } while (v);
            }
        }
        return object({s("NSMutableAttributedString"), s("NSAttributedString")},
                      {{s("NSString"), ZKPlistObject::uid(stringUid)},
                       {s("NSAttributes"), ZKPlistObject::uid(list)},
                       {s("NSAttributeInfo"), ZKPlistObject::uid(object({s("NSMutableData"), s("NSData")}, {{s("NS.data"), ZKPlistObject::data(info)}}))}});
    }

    // Wraps the objects in the keyed archive's top-level dictionary, with root pointing at the
    // given uid, and writes it as a binary plist. m_objects is copied, so more objects may be
    // added and bytes called again.
    QByteArray bytes(quint32 root) const
    {
        ZKPlistObject top = ZKPlistObject::dictionary();
        top.insert(s("root"), ZKPlistObject::uid(root));
        ZKPlistObject plist = ZKPlistObject::dictionary();
        plist.insert(s("$version"), ZKPlistObject::integer(100000))
            .insert(s("$archiver"), ZKPlistObject::string(s("NSKeyedArchiver")))
            .insert(s("$top"), std::move(top))
            .insert(s("$objects"), ZKPlistObject::array(m_objects));
        return zk::zkWriteBinaryPlist(plist);
    }

private:
    std::vector<ZKPlistObject> m_objects;
};

// The archive goes into the JSON as Base64 text under _archive.
QJsonObject archived(const QByteArray &bytes)
{
    return {{s("_archive"), QString::fromLatin1(bytes.toBase64())}};
}

QJsonObject rect(double w, double h)
{
    return {{s("_class"), s("rect")}, {s("x"), 0}, {s("y"), 0}, {s("width"), w}, {s("height"), h}};
}

// The layer name is "Title " followed by the id, which the messages for unreadable layers quote. A
// text style is added only when encodedAttributes are given.
QJsonObject textLayer(const QString &id, const QJsonObject &attributedString, const QJsonObject &encodedAttributes = {})
{
    QJsonObject style{{s("_class"), s("style")}};
    if (!encodedAttributes.isEmpty())
        style.insert(s("textStyle"), QJsonObject{{s("_class"), s("textStyle")}, {s("encodedAttributes"), encodedAttributes}, {s("verticalAlignment"), 0}});
    return {{s("_class"), s("text")}, {s("do_objectID"), id}, {s("name"), s("Title ") + id}, {s("frame"), rect(200, 40)},
            {s("style"), style}, {s("attributedString"), attributedString}};
}

QJsonObject archivedString(const QByteArray &bytes)
{
    return {{s("_class"), s("MSAttributedString")}, {s("archivedAttributedString"), archived(bytes)}};
}

// Version 95 by default; the document is zipped in memory and loaded under the name Old.sketch.
DocumentLoadResult load(const QJsonArray &layers, int version = 95)
{
    return loadDocumentFromData(loadertest::makeZip(loadertest::documentEntries(layers, version)), s("Old.sketch"));
}

std::vector<ObjectPtr> pageLayers(const DocumentLoadResult &result)
{
    const ObjectPtr page = valueForKey(result.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject();
    return layersOf(page);
}

// An empty vector when the value is not an object, so a missing colour fails the comparison
// instead of dereferencing null.
std::vector<double> rgba(const Value &color)
{
    const ObjectPtr c = color.toObject();
    if (!c)
        return {};
    return {c->valueForKey(s("redComponent")).toDouble(), c->valueForKey(s("greenComponent")).toDouble(),
            c->valueForKey(s("blueComponent")).toDouble(), c->valueForKey(s("alphaComponent")).toDouble()};
}

// A text of two runs as the archive of an older file, the same text as today's JSON, and its
// text style as archived attribute values.
struct TwoRunText {
    // "Grüße " takes six UTF-16 code units and the clef two, so the string is 17 units long and
    // the runs split it 8 and 9.
    QString string = s("Grüße 𝄞 aus Köln");
    QByteArray archive;
    QJsonObject encodedAttributes;

    // Both run dictionaries refer to the same font uid, so the archive holds one font object for
    // both runs. Each dictionary gets its own paragraph object, and the second colour has no
    // colour space object and an alpha of 0.5.
    TwoRunText()
    {
        ArchiveBuilder a;
        const quint32 font = a.font(s("WorkSans-Regular"), 16);
        const quint32 first = a.dictionary({{s("NSColor"), a.rgb("0.2 0.4 0.6")},
                                            {s("MSAttributedStringFontAttribute"), font},
                                            {s("NSParagraphStyle"), a.paragraph(2, 24, 6)},
                                            {s("NSKern"), a.number(1.5)}});
        const quint32 second = a.dictionary({{s("NSColor"), a.rgb("1 0 0 0.5", false)},
                                             {s("MSAttributedStringFontAttribute"), font},
                                             {s("NSParagraphStyle"), a.paragraph(2, 24, 6)},
                                             {s("NSUnderline"), a.integer(1)}});
        // "Grüße " is 6 code units, the clef 2; the first run covers "Grüße 𝄞".
        archive = a.bytes(a.text(string, {first, second}, {{8, 0}, {static_cast<int>(string.size()) - 8, 1}}));

        // Each encoded attribute is an archive of its own with its own root, so each needs a fresh
        // builder.
        ArchiveBuilder color;
        ArchiveBuilder fontArchive;
        ArchiveBuilder paragraph;
        // Archived values sit next to plain JSON numbers for kerning and text transform, as the
        // loader must read both kinds in one style.
        encodedAttributes = {{s("NSColor"), archived(color.bytes(color.rgb("0.2 0.4 0.6")))},
                             {s("MSAttributedStringFontAttribute"), archived(fontArchive.bytes(fontArchive.font(s("WorkSans-Regular"), 16)))},
                             {s("NSParagraphStyle"), archived(paragraph.bytes(paragraph.paragraph(2, 24, 6)))},
                             {s("NSKern"), 1.5},
                             {s("MSAttributedStringTextTransformAttribute"), 1}};
    }

    // Today's JSON form of the same text.
    QJsonObject json() const
    {
        const QJsonObject font{{s("_class"), s("fontDescriptor")},
                               {s("attributes"), QJsonObject{{s("name"), s("WorkSans-Regular")}, {s("size"), 16}}}};
        const QJsonObject paragraph{{s("_class"), s("paragraphStyle")}, {s("alignment"), 2}, {s("minimumLineHeight"), 24},
                                    {s("maximumLineHeight"), 24}, {s("paragraphSpacing"), 6}};
        const auto run = [&](int location, int length, QJsonObject attributes) {
            attributes.insert(s("MSAttributedStringFontAttribute"), font);
            attributes.insert(s("paragraphStyle"), paragraph);
            return QJsonObject{{s("_class"), s("stringAttribute")}, {s("location"), location}, {s("length"), length}, {s("attributes"), attributes}};
        };
        const auto color = [](double r, double g, double b, double alpha) {
            return QJsonObject{{s("_class"), s("color")}, {s("red"), r}, {s("green"), g}, {s("blue"), b}, {s("alpha"), alpha}};
        };
        return {{s("_class"), s("attributedString")},
                {s("string"), string},
                {s("attributes"), QJsonArray{run(0, 8, {{s("MSAttributedStringColorAttribute"), color(0.2, 0.4, 0.6, 1)}, {s("kerning"), 1.5}}),
                                             run(8, static_cast<int>(string.size()) - 8,
                                                 {{s("MSAttributedStringColorAttribute"), color(1, 0, 0, 0.5)}, {s("underlineStyle"), 1}})}}};
    }
};

} // namespace

// The same text is loaded once as a version 95 archive and once as version 121 JSON; every derived
// property, the style tree and each run must come out the same.
TEST(HostOlderDocuments, ArchivedTextGivesTheModelOfTodaysJson)
{
    const TwoRunText text;
    const QJsonObject modernAttributes{
        {s("MSAttributedStringColorAttribute"), QJsonObject{{s("_class"), s("color")}, {s("red"), 0.2}, {s("green"), 0.4}, {s("blue"), 0.6}, {s("alpha"), 1}}},
        {s("MSAttributedStringFontAttribute"),
         QJsonObject{{s("_class"), s("fontDescriptor")}, {s("attributes"), QJsonObject{{s("name"), s("WorkSans-Regular")}, {s("size"), 16}}}}},
        {s("paragraphStyle"), QJsonObject{{s("_class"), s("paragraphStyle")}, {s("alignment"), 2}, {s("minimumLineHeight"), 24},
                                          {s("maximumLineHeight"), 24}, {s("paragraphSpacing"), 6}}},
        {s("kerning"), 1.5},
        {s("MSAttributedStringTextTransformAttribute"), 1}};
    const DocumentLoadResult old = load({textLayer(s("A"), archivedString(text.archive), text.encodedAttributes)}, 95);
    const DocumentLoadResult today = load({textLayer(s("A"), text.json(), modernAttributes)}, 121);
    ASSERT_TRUE(old.ok()) << old.error.toStdString();
    ASSERT_TRUE(today.ok()) << today.error.toStdString();
    EXPECT_TRUE(old.unreadable.isEmpty());
    const ObjectPtr archivedLayer = pageLayers(old).front();
    const ObjectPtr jsonLayer = pageLayers(today).front();

    for (const char *key : {"stringValue", "fontSize", "fontPostscriptName", "textAlignment", "lineHeight", "textBehaviour"})
        EXPECT_EQ(archivedLayer->valueForKey(s(key)), jsonLayer->valueForKey(s(key))) << key;
    EXPECT_EQ(archivedLayer->valueForKey(s("stringValue")).toString(), text.string);
    EXPECT_EQ(textStyleTree(archivedLayer->valueForKey(s("styleAttributes")).toDictionary()),
              textStyleTree(jsonLayer->valueForKey(s("styleAttributes")).toDictionary()));

    const AttributedString archivedText = archivedLayer->valueForKey(s("attributedStringValue")).toAttributedString();
    const AttributedString jsonText = jsonLayer->valueForKey(s("attributedStringValue")).toAttributedString();
    ASSERT_EQ(archivedText.runs.size(), 2u);
    ASSERT_EQ(jsonText.runs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(archivedText.runs[i].location, jsonText.runs[i].location);
        EXPECT_EQ(archivedText.runs[i].length, jsonText.runs[i].length);
        EXPECT_EQ(textStyleTree(*archivedText.runs[i].attributes), textStyleTree(*jsonText.runs[i].attributes));
        // Underline is compared directly on the runs' attributes, in addition to the style trees.
        EXPECT_EQ(archivedText.runs[i].attributes->value(s("NSUnderline")), jsonText.runs[i].attributes->value(s("NSUnderline")));
    }
    EXPECT_EQ(archivedText.runs[0].length, 8);
    EXPECT_EQ(rgba(archivedText.runs[1].attributes->value(s("NSColor"))), (std::vector<double>{1, 0, 0, 0.5}));
    EXPECT_EQ(archivedText.runs[1].attributes->value(s("NSUnderline")), Value(qint64(1)));
    // One font object serves both runs, as the export compares fonts by identity.
    EXPECT_EQ(archivedText.runs[0].attributes->value(s("NSFont")).toObject(), archivedText.runs[1].attributes->value(s("NSFont")).toObject());
    // Each run's colour comes from a different archived object, so the loaded colours are distinct
    // objects.
    EXPECT_NE(archivedText.runs[0].attributes->value(s("NSColor")).toObject(), archivedText.runs[1].attributes->value(s("NSColor")).toObject());
}

TEST(HostOlderDocuments, ArchivedColourForms)
{
    struct Case {
        const char *what;
        std::function<quint32(ArchiveBuilder &)> make;
        std::vector<double> expected;
        // The colour-dictionary case uses its own key, yet the run must still present the colour
        // as NSColor.
        const char *key = "NSColor"; // the attribute the colour is kept under
    };
    const std::vector<Case> cases = {
        {"RGB with a colour space", [](ArchiveBuilder &a) { return a.rgb("0.1 0.2 0.3 0.4"); }, {0.1, 0.2, 0.3, 0.4}},
        {"RGB without a colour space, no alpha", [](ArchiveBuilder &a) { return a.rgb("1 0.5 0", false); }, {1, 0.5, 0, 1}},
        {"grey with alpha", [](ArchiveBuilder &a) { return a.grey("0.25 0.5"); }, {0.25, 0.25, 0.25, 0.5}},
        {"catalog colour with its stand-in", [](ArchiveBuilder &a) {
             // Colour space 6 names a catalog colour; the expected opaque black is what the nested
             // grey "0" gives, so that nested colour is the one read.
             const quint32 standIn = a.grey("0");
             return a.object({s("NSColor")}, {{s("NSColorSpace"), ZKPlistObject::integer(6)},
                                             {s("NSCatalogName"), ZKPlistObject::string(s("System"))},
                                             {s("NSColorName"), ZKPlistObject::string(s("textColor"))},
                                             {s("NSColor"), ZKPlistObject::uid(standIn)}});
         }, {0, 0, 0, 1}},
        {"the host's colour dictionary", [](ArchiveBuilder &a) {
             return a.dictionary({{s("red"), a.number(0.5)}, {s("green"), a.number(0.25)}, {s("blue"), a.integer(1)}, {s("alpha"), a.number(0.75)}});
         }, {0.5, 0.25, 1, 0.75}, "MSAttributedStringColorDictionaryAttribute"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveBuilder a;
        // NSLigature is added beside the colour in each case and must not stop the text from
        // loading.
        const quint32 attributes = a.dictionary({{s(c.key), c.make(a)}, {s("NSLigature"), a.integer(0)}});
        // One dictionary and no runs, so this is the plain single-run form; the run covers both
        // characters of "Hi".
        const DocumentLoadResult result = load({textLayer(s("C"), archivedString(a.bytes(a.text(s("Hi"), {attributes}, {}))))});
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const AttributedString text = pageLayers(result).front()->valueForKey(s("attributedStringValue")).toAttributedString();
        ASSERT_EQ(text.runs.size(), 1u);
        EXPECT_EQ(text.runs[0].length, 2);
        EXPECT_EQ(rgba(text.runs[0].attributes->value(s("NSColor"))), c.expected);
    }
}

TEST(HostOlderDocuments, UnreadableTextLeavesTheLayerWithoutItAndTheRestLoads)
{
    const TwoRunText good;
    ArchiveBuilder shadow;
    // NSShadow is a class the loader refuses, which the message must name.
    const quint32 withShadow = shadow.dictionary({{s("NSShadow"), shadow.object({s("NSShadow")}, {{s("NSShadowBlurRadius"), ZKPlistObject::real(2)}})}});
    ArchiveBuilder cmyk;
    // Colour space 5 with CMYK components is not modelled and must be refused naming that space.
    const quint32 withCmyk = cmyk.dictionary({{s("NSColor"), cmyk.object({s("NSColor")}, {{s("NSColorSpace"), ZKPlistObject::integer(5)},
                                                                                          {s("NSCMYK"), ZKPlistObject::data("0 0 0 1")}})}});
    ArchiveBuilder runs;
    // Two dictionaries but the second run points at index 7, past the end of the list, so the run
    // table must be refused.
    const quint32 one = runs.dictionary({{s("NSKern"), runs.number(1)}});
    ArchiveBuilder plain;
    plain.add(ZKPlistObject::integer(1));

    struct Case {
        const char *what;
        QJsonObject archive;
        QString fault;
    };
    const std::vector<Case> cases = {
        {"truncated archive", archived(good.archive.left(good.archive.size() * 2 / 3)), s("the archive is damaged")},
        {"unknown class", archived(shadow.bytes(shadow.text(s("Hi"), {withShadow}, {}))), s("class \"NSShadow\"")},
        {"colour space not modelled", archived(cmyk.bytes(cmyk.text(s("Hi"), {withCmyk}, {}))), s("colour space 5")},
        {"run table naming missing attributes", archived(runs.bytes(runs.text(s("Hi"), {one, one}, {{1, 0}, {1, 7}}))), s("run table")},
        {"not Base64", QJsonObject{{s("_archive"), s("@@not base64@@")}}, s("not valid Base64")},
        {"not a property list", QJsonObject{{s("_archive"), s("aGVsbG8=")}}, s("not a binary property list")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Captures the log so that exactly one message naming the broken layer can be counted.
        zk::platform::ScopedLogCapture console;
        const QJsonObject broken{{s("_class"), s("MSAttributedString")}, {s("archivedAttributedString"), c.archive}};
        // The broken layer comes first and the readable one second, so a failure on the first must
        // not stop the second.
        const DocumentLoadResult result = load({textLayer(s("BAD"), broken), textLayer(s("GOOD"), archivedString(good.archive))});
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const auto layers = pageLayers(result);
        ASSERT_EQ(layers.size(), 2u);
        // The unreadable text is missing, not empty: a reader of the layer learns it lacks it.
        EXPECT_FALSE(layers[0]->hasProperty(s("stringValue")));
        EXPECT_FALSE(layers[0]->hasProperty(s("attributedStringValue")));
        // Only the text is dropped; properties derived without it, such as fontSize, remain.
        EXPECT_TRUE(layers[0]->hasProperty(s("fontSize")));
        EXPECT_EQ(layers[1]->valueForKey(s("stringValue")).toString(), good.string);
        EXPECT_EQ(result.unreadableLayers, 1);
        ASSERT_EQ(result.unreadable.size(), 1);
        EXPECT_TRUE(result.unreadable[0].contains(s("\"Title BAD\" (BAD)"))) << result.unreadable[0].toStdString();
        EXPECT_TRUE(result.unreadable[0].contains(c.fault)) << result.unreadable[0].toStdString();
        // One log message per unreadable layer, not one per failed step.
        EXPECT_EQ(console.count(s("\"Title BAD\"")), 1);
    }
}

TEST(HostOlderDocuments, UnreadableTextStylesAreNamed)
{
    ArchiveBuilder cmyk;
    // An NSColor in colour space 5 with no components, next to a plain kerning value.
    const QJsonObject brokenAttributes{{s("NSColor"), archived(cmyk.bytes(cmyk.object({s("NSColor")}, {{s("NSColorSpace"), ZKPlistObject::integer(5)}})))},
                                       {s("NSKern"), 2}};
    const TwoRunText good;

    // On a layer: the text loads, its style's attributes do not.
    const DocumentLoadResult layer = load({textLayer(s("L"), archivedString(good.archive), brokenAttributes)});
    ASSERT_TRUE(layer.ok()) << layer.error.toStdString();
    const ObjectPtr text = pageLayers(layer).front();
    EXPECT_EQ(text->valueForKey(s("stringValue")).toString(), good.string);
    // The string still loads from its own archive while the broken style attributes are left out,
    // and the layer is counted as unreadable.
    EXPECT_FALSE(text->hasProperty(s("styleAttributes")));
    EXPECT_EQ(layer.unreadableLayers, 1);

    // A shared text style of the document.
    auto entries = loadertest::documentEntries({}, 95);
    QJsonObject document = QJsonDocument::fromJson(entries[0].bytes).object();
    const QJsonObject style{{s("_class"), s("style")},
                            {s("textStyle"), QJsonObject{{s("_class"), s("textStyle")}, {s("encodedAttributes"), brokenAttributes}}}};
    document.insert(s("layerTextStyles"), QJsonObject{{s("_class"), s("sharedTextStyleContainer")},
                                                      {s("objects"), QJsonArray{QJsonObject{{s("_class"), s("sharedStyle")},
                                                                                            {s("do_objectID"), s("S1")},
                                                                                            {s("name"), s("Heading")},
                                                                                            {s("value"), style}}}}});
    entries[0].bytes = QJsonDocument(document).toJson();
    const DocumentLoadResult shared = loadDocumentFromData(loadertest::makeZip(entries), s("Old.sketch"));
    ASSERT_TRUE(shared.ok()) << shared.error.toStdString();
    // A broken shared style counts as an unreadable style, not as an unreadable layer.
    EXPECT_EQ(shared.unreadableStyles, 1);
    EXPECT_EQ(shared.unreadableLayers, 0);
    ASSERT_EQ(shared.unreadable.size(), 1);
    EXPECT_TRUE(shared.unreadable[0].contains(s("shared text style \"Heading\""))) << shared.unreadable[0].toStdString();
    const ObjectPtr sharedStyle = valueForKey(valueForKey(shared.document->valueForKey(s("documentData")), s("layerTextStyles")), s("objects"))
                                      .toList()
                                      .front()
                                      .toObject();
    const ObjectPtr textStyle = valueForKey(sharedStyle->valueForKey(s("style")), s("textStyle")).toObject();
    ASSERT_TRUE(textStyle);
    // The style object exists but lacks the tree its attributes would have given.
    EXPECT_FALSE(textStyle->hasProperty(s("treeAsDictionary")));
}

TEST(HostOlderDocuments, DamagedArchivesAreRefusedNeverMisread)
{
    // Every cut of a real archive, and every single byte changed, either reads or is refused with
    // UnreadableData: nothing crashes, loops or reads past the bytes.
    const TwoRunText text;
    const QByteArray &bytes = text.archive;
    // Prefixes of every length from zero up to one byte short of the whole must all be refused
    // with UnreadableData.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        try {
            loader::KeyedArchive archive(bytes.left(n));
            ADD_FAILURE() << "a cut at " << n << " was read";
        } catch (const loader::UnreadableData &) {
        }
    }
    // A list whose objects all lie on the same bytes: each would copy them again.
    {
        constexpr int kObjects = 60;
        QByteArray overlapping("bplist00");
        // In the binary plist format 0xAF starts an array whose count follows as a one-byte
        // integer (0x10), here 60, followed by 60 one-byte references all pointing at object 0.
        overlapping.append(char(0xAF)).append(char(0x10)).append(char(kObjects)); // an array of 60 references
        overlapping.append(QByteArray(kObjects, '\0'));
        const int tableOffset = static_cast<int>(overlapping.size());
        // The offset table, which here starts at byte 71 (8 header bytes, 3 bytes of marker and
        // count, 60 references), lists byte 8 for all 60 objects.
        overlapping.append(QByteArray(kObjects, '\x08')); // every object starts at byte 8
        // Standard trailer: byte 6 gives the offset size, byte 7 the reference size, the last byte
        // of the third eight gives the object count and the last byte the offset table's position;
        // the top object is 0.
        QByteArray trailer(32, '\0');
        trailer[6] = 1;
        trailer[7] = 1;
        trailer[15] = char(kObjects);
        trailer[31] = char(tableOffset);
        overlapping.append(trailer);
        try {
            loader::BinaryPlist plist(overlapping);
            ADD_FAILURE() << "overlapping objects were read";
        } catch (const loader::UnreadableData &unreadable) {
            EXPECT_TRUE(unreadable.what.contains(s("overlap"))) << unreadable.what.toStdString();
        }
    }
    // Each byte of the archive is set in turn to four values; any result must either be refused or
    // keep every run inside the string.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        for (const char value : {'\0', '\x01', '\x7F', '\xFF'}) {
            QByteArray changed = bytes;
            changed[i] = value;
            // No _class is given: TextAttributeReader reads the archivedAttributedString field
            // directly.
            const QJsonObject json{{s("archivedAttributedString"), archived(changed)}};
            try {
                loader::TextAttributeReader reader;
                const AttributedString read = reader.attributedString(json);
                for (const TextRun &run : read.runs)
                    EXPECT_LE(run.location + run.length, read.string.size());
            } catch (const loader::UnreadableData &) {
            }
        }
    }
}

TEST(HostOlderDocuments, OlderLayoutsOfPathsOverridesAndStyles)
{
    // Every control point equals the point itself and neither curve side is used, so each point
    // gives a straight segment.
    const auto point = [](const char *at) {
        return QJsonObject{{s("_class"), s("curvePoint")}, {s("point"), s(at)}, {s("curveFrom"), s(at)}, {s("curveTo"), s(at)},
                           {s("curveMode"), 1}, {s("hasCurveFrom"), false}, {s("hasCurveTo"), false}, {s("cornerRadius"), 0}};
    };
    const QJsonArray points{point("{0, 0}"), point("{1, 0}"), point("{0.5, 1}")};
    // Older layout with isClosed and points on the shape path itself; the second layer nests the
    // same points under path, and both must give the same outline.
    QJsonObject flat{{s("_class"), s("shapePath")}, {s("do_objectID"), s("P1")}, {s("frame"), rect(40, 20)}, {s("isClosed"), false}, {s("points"), points}};
    QJsonObject nested{{s("_class"), s("shapePath")}, {s("do_objectID"), s("P2")}, {s("frame"), rect(40, 20)},
                       {s("path"), QJsonObject{{s("_class"), s("path")}, {s("isClosed"), false}, {s("pointRadiusBehaviour"), 1}, {s("points"), points}}}};
    const QJsonObject image{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), s("images/over.png")}};
    // Overrides of this older layout sit under the key "0", keyed by layer ids, with a nested
    // symbol's overrides as a dictionary naming its symbolID, an image as a file reference and an
    // empty entry.
    const QJsonObject instance{{s("_class"), s("symbolInstance")}, {s("do_objectID"), s("I1")}, {s("frame"), rect(10, 10)},
                               {s("symbolID"), s("M1")},
                               {s("style"), QJsonObject{{s("_class"), s("style")}, {s("sharedObjectID"), s("SHARED")}}},
                               {s("overrides"), QJsonObject{{s("0"), QJsonObject{{s("T1"), s("Hello")},
                                                                                 {s("I2"), QJsonObject{{s("symbolID"), s("M2")}, {s("T2"), s("Nested")}}},
                                                                                 {s("B1"), image},
                                                                                 {s("E1"), QJsonObject{}}}}}}};
    auto entries = loadertest::documentEntries({flat, nested, instance}, 88);
    // The zip entry the image override refers to; its bytes are only compared, never decoded as an
    // image.
    entries.push_back({s("images/over.png"), QByteArray("\x89PNG not really")});
    const DocumentLoadResult result = loadDocumentFromData(loadertest::makeZip(entries), s("Old.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const auto layers = pageLayers(result);
    ASSERT_EQ(layers.size(), 3u);
    const BezierPath a = layers[0]->valueForKey(s("bezierPath")).toPath();
    const BezierPath b = layers[1]->valueForKey(s("bezierPath")).toPath();
    ASSERT_EQ(a.elements.size(), 3u); // move and two lines; the path stays open
    ASSERT_EQ(b.elements.size(), a.elements.size());
    for (size_t i = 0; i < a.elements.size(); ++i) {
        EXPECT_EQ(b.elements[i].kind, a.elements[i].kind);
        EXPECT_EQ(b.elements[i].points[0], a.elements[i].points[0]);
    }
    // Points are fractions of the frame: {0.5, 1} on a 40 by 20 frame gives (20, 20).
    EXPECT_EQ(b.elements[2].points[0], (Point{20, 20}));

    const ObjectPtr symbol = layers[2];
    EXPECT_EQ(valueForKey(symbol->valueForKey(s("style")), s("sharedObjectID")).toString(), s("SHARED"));
    const Dictionary overrides = symbol->valueForKey(s("overrides")).toDictionary();
    EXPECT_EQ(overrides.value(s("T1")).toString(), s("Hello"));
    EXPECT_EQ(overrides.value(s("I2")).toDictionary().value(s("symbolID")).toString(), s("M2"));
    EXPECT_EQ(overrides.value(s("I2")).toDictionary().value(s("T2")).toString(), s("Nested"));
    const ObjectPtr overrideImage = overrides.value(s("B1")).toObject();
    ASSERT_TRUE(overrideImage);
    EXPECT_EQ(overrideImage->valueForKey(s("data")).toBytes(), QByteArray("\x89PNG not really"));
    // The override of the image resolves to the bytes of the zip entry it names.
    EXPECT_FALSE(overrides.contains(s("E1"))); // an empty entry overrides nothing
}

TEST(HostOlderDocuments, EveryKnownVersionLoads)
{
    const TwoRunText text;
    for (int version = kOldestKnownVersion; version <= kNewestKnownVersion; ++version) {
        SCOPED_TRACE(version);
        // Versions before 105 take the archived text, later ones the JSON form.
        const DocumentLoadResult result = load({textLayer(s("A"), version < 105 ? archivedString(text.archive) : text.json())}, version);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.version, version);
        EXPECT_EQ(pageLayers(result).front()->valueForKey(s("stringValue")).toString(), text.string);
    }
}

TEST(HostOlderDocuments, OldFixturesKeepEveryTextAndOutline)
{
    const DocumentLoadResult icons = loadDocument(zk::test::fixturePath(s("sketch/feather-icons.sketch")));
    ASSERT_TRUE(icons.ok()) << icons.error.toStdString();
    int shapeGroups = 0;
    // visit refers to itself through the captured reference, so after the reassignment further
    // down, recursion runs the new body.
    std::function<void(const ObjectPtr &)> visit = [&](const ObjectPtr &layer) {
        if (layer->isMemberOfClass(s("MSShapeGroup"))) {
            ++shapeGroups;
            // More than one path element means a real outline, not only a move.
            EXPECT_GT(layer->valueForKey(s("bezierPath")).toPath().elements.size(), 1u) << layer->valueForKey(s("name")).toString().toStdString();
        }
        for (const ObjectPtr &child : layersOf(layer))
            visit(child);
    };
    for (const Value &page : valueForKey(icons.document->valueForKey(s("documentData")), s("pages")).toList())
        visit(page.toObject());
    EXPECT_GE(shapeGroups, 272);

    const DocumentLoadResult templates = loadDocument(zk::test::fixturePath(s("sketch/grommet-templates-1.0.sketch")));
    ASSERT_TRUE(templates.ok()) << templates.error.toStdString();
    // No text or style of this fixture may be left out as unreadable.
    EXPECT_TRUE(templates.unreadable.isEmpty()) << templates.unreadable.join(s("\n")).toStdString();
    int texts = 0;
    int overridden = 0;
    visit = [&](const ObjectPtr &layer) {
        if (layer->isMemberOfClass(s("MSTextLayer"))) {
            ++texts;
            const AttributedString text = layer->valueForKey(s("attributedStringValue")).toAttributedString();
            EXPECT_FALSE(text.string.isEmpty());
            ASSERT_FALSE(text.runs.empty());
            // The first run of every text must have a font and a colour object.
            EXPECT_TRUE(text.runs.front().attributes->value(s("NSFont")).toObject());
            EXPECT_TRUE(text.runs.front().attributes->value(s("NSColor")).toObject());
        }
        if (layer->isMemberOfClass(s("MSSymbolInstance")) && !layer->valueForKey(s("overrides")).toDictionary().isEmpty())
            ++overridden;
        for (const ObjectPtr &child : layersOf(layer))
            visit(child);
    };
    for (const Value &page : valueForKey(templates.document->valueForKey(s("documentData")), s("pages")).toList())
        visit(page.toObject());
    EXPECT_EQ(texts, 392);
    EXPECT_GT(overridden, 100);
}
