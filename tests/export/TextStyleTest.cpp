// The text style record: its object for "Data.json", its runs counted in UTF-16 code units, the
// shared text styles, and the RTF of the styled text read back by a standard RTF reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>

#include "RecordTestSupport.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/RTFWriter.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"

using namespace zk;
using zk::test::s;

namespace {

using Attributes = std::shared_ptr<const host::Dictionary>;

// Wraps the entries in a shared const dictionary, so runs built from it share one attributes
// object.
Attributes attributes(std::initializer_list<std::pair<host::DictKey, host::Value>> entries)
{
    return std::make_shared<const host::Dictionary>(entries);
}

host::TextRun textRun(qsizetype location, qsizetype length, Attributes a)
{
    return host::TextRun{location, length, std::move(a)};
}

// The layer-level values a test varies. textLayer writes them into the layer's style attributes,
// and runs are compared against them.
struct TextLayerParts {
    host::AttributedString text;
    double fontSize = 12;
    double kern = 0;
    double underline = 0;
    qint64 transform = 0;
};

// Builds a host text layer. Its black colour, alignment 2, vertical alignment 1, line height 18
// and behaviour 1 are fixed, and they show up unchanged in the expected object of LayerDictionary.
host::ObjectPtr textLayer(const TextLayerParts &parts)
{
    host::Dictionary styleAttributes{{s("NSKern"), parts.kern},
                                     {s("NSUnderline"), parts.underline},
                                     {s("NSStrikethrough"), 0.0},
                                     {s("MSAttributedStringTextTransformAttribute"), parts.transform},
                                     {s("MSTextStyleVerticalAlignment"), qint64(1)}};
    return host::makeObject(s("MSTextLayer"), {{s("stringValue"), parts.text.string},
                                               {s("textColor"), host::makeColor(0, 0, 0, 1)},
                                               {s("textBehaviour"), qint64(1)},
                                               {s("fontSize"), parts.fontSize},
                                               {s("fontPostscriptName"), s("Helvetica")},
                                               {s("textAlignment"), qint64(2)},
                                               {s("lineHeight"), 18.0},
                                               {s("styleAttributes"), styleAttributes},
                                               {s("attributedStringValue"), parts.text}});
}

QJsonArray runsOf(const std::shared_ptr<ZKInfoTextStyle> &record)
{
    return record->dictionary().value(s("rangeAttributes")).toArray();
}

QString compact(const QJsonValue &value)
{
    return jsonText(value);
}

// Parses the expected JSON as an array or an object, then writes it with the same jsonText as the
// actual value, so formatting and key order cannot make equal values differ.
QString expected(const char *json)
{
    return jsonText(QJsonDocument::fromJson(QByteArray(json)).isArray() ? QJsonValue(QJsonDocument::fromJson(QByteArray(json)).array())
                                                                         : QJsonValue(QJsonDocument::fromJson(QByteArray(json)).object()));
}

} // namespace

TEST(TextStyleRecord, LayerDictionary)
{
    // The scoped run collects the parse errors that run.errors() and run.has() read.
    test::ScopedRun run;
    const host::ObjectPtr font = host::makeFont(s("Helvetica"), 12.5);
    const host::ObjectPtr red = host::makePlatformColor(1, 0, 0);
    TextLayerParts parts;
    parts.fontSize = 12.5;
    parts.text = {s("Hello"), {textRun(0, 5, attributes({{s("NSFont"), font}, {s("NSColor"), red}}))}};
    const auto record = ZKInfoTextStyle::initWithText(textLayer(parts));
    QJsonObject object = record->dictionary();
    // Takes the RTF out of the object so the rest can be compared as plain JSON. The base64 is
    // stored with CRLF line breaks, which are removed before decoding.
    const QByteArray rtf = QByteArray::fromBase64(object.take(s("attributedStringData")).toString().remove(s("\r\n")).toLatin1());
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    // A font size of 12.5 is written as 12, and the layer colour's hex has no '#'. A single run
    // lists nothing, even though its red colour differs from the layer's black.
    EXPECT_EQ(compact(object), expected(R"({"value":"Hello","color":{"hex":"000000","alpha":1,"red":0,"green":0,"blue":0},
        "fontName":"Helvetica","fontSize":12,"aligment":2,"verticalAligment":1,"charseterSpacing":0,"lineSpacing":18,
        "underLine":0,"strikeThrough":0,"textTransformAttribute":0,"textBehaviour":1,"rangeAttributes":[]})"));
    EXPECT_TRUE(record->isSimpleObject());
    EXPECT_TRUE(run.errors().empty());
}

TEST(TextStyleRecord, RunsDifferingFromTheFirstRunOrTheLayer)
{
    const host::ObjectPtr regular = host::makeFont(s("Helvetica"), 12);
    const host::ObjectPtr bold = host::makeFont(s("Helvetica-Bold"), 12.5);
    const host::ObjectPtr red = host::makePlatformColor(1, 0, 0);
    const host::ObjectPtr redAgain = host::makePlatformColor(1, 0, 0);

    struct Case {
        const char *what;
        TextLayerParts parts;
        const char *runs;
    };
    // Splits "abcdef" into two runs of three units, with the layer kern set separately, so each
    // case differs only in its two attribute sets.
    const auto two = [&](Attributes first, Attributes second, double kern = 0) {
        TextLayerParts parts;
        parts.kern = kern;
        parts.text = {s("abcdef"), {textRun(0, 3, std::move(first)), textRun(3, 3, std::move(second))}};
        return parts;
    };
    // Each expected list holds only the keys in which a run differs, plus its range. The first run
    // is listed only for keys such as decorations that it sets against the layer.
    const Case cases[] = {
        {"bold second half", two(attributes({{s("NSFont"), regular}, {s("NSColor"), red}}), attributes({{s("NSFont"), bold}, {s("NSColor"), red}})),
         R"([{"fontName":"Helvetica-Bold","fontSize":12.5,"range":{"start":3,"length":3}}])"},
        {"equal colour in another object",
         two(attributes({{s("NSFont"), regular}, {s("NSColor"), red}}), attributes({{s("NSFont"), regular}, {s("NSColor"), redAgain}})),
         R"([{"color":{"hex":"#FF0000","alpha":1},"range":{"start":3,"length":3}}])"},
        {"run without colour", two(attributes({{s("NSFont"), regular}, {s("NSColor"), red}}), attributes({{s("NSFont"), regular}})),
         R"([{"color":{"hex":null,"alpha":0},"range":{"start":3,"length":3}}])"},
        {"no kern where the layer has 2",
         two(attributes({{s("NSFont"), regular}, {s("NSKern"), 2.0}}), attributes({{s("NSFont"), regular}}), 2),
         R"([{"charseterSpacing":0,"range":{"start":3,"length":3}}])"},
        {"no kern where the layer has 0", two(attributes({{s("NSFont"), regular}}), attributes({{s("NSFont"), regular}})), "[]"},
        {"decorations of the first run too",
         two(attributes({{s("NSFont"), regular}, {s("NSUnderline"), 1.0}}),
             attributes({{s("NSFont"), regular}, {s("NSStrikethrough"), 1.0}, {s("MSAttributedStringTextTransformAttribute"), qint64(2)}})),
         R"([{"underLine":1,"range":{"start":0,"length":3}},
             {"strikeThrough":1,"textTransformAttribute":2,"range":{"start":3,"length":3}}])"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compact(runsOf(ZKInfoTextStyle::initWithText(textLayer(c.parts)))), expected(c.runs)) << c.what;
}

TEST(TextStyleRecord, RangesCountUtf16CodeUnits)
{
    const host::ObjectPtr regular = host::makeFont(s("Helvetica"), 12);
    const host::ObjectPtr bold = host::makeFont(s("Helvetica-Bold"), 12);
    TextLayerParts parts;
    // The range 0..3 covers "a" and the surrogate pair, so "bc" starts at unit 3. This is how the
    // second run's start of 3 is derived.
    parts.text.string = s("a\xF0\x9F\x98\x80") + s("bc"); // a, one character outside the basic plane, b, c
    ASSERT_EQ(parts.text.string.size(), 5);
    parts.text.runs = {textRun(0, 3, attributes({{s("NSFont"), regular}})), textRun(3, 2, attributes({{s("NSFont"), bold}}))};
    EXPECT_EQ(compact(runsOf(ZKInfoTextStyle::initWithText(textLayer(parts)))),
              expected(R"([{"fontName":"Helvetica-Bold","fontSize":12,"range":{"start":3,"length":2}}])"));
}

// Empty text leaves "rangeAttributes" null, not [], and logs the parse error once.
TEST(TextStyleRecord, EmptyTextHasNoRuns)
{
    platform::ScopedLogCapture capture;
    TextLayerParts parts;
    const auto record = ZKInfoTextStyle::initWithText(textLayer(parts));
    EXPECT_TRUE(record->dictionary().value(s("rangeAttributes")).isNull());
    EXPECT_EQ(capture.count(s("error parse RangeAttributesInfoFromString")), 1);
    // A null layer gives no record at all.
    EXPECT_FALSE(ZKInfoTextStyle::initWithText(nullptr));

    // A layer without styled text: no RTF either, and the missing property is recorded.
    test::ScopedRun run;
    const auto bare = ZKInfoTextStyle::initWithText(host::makeObject(s("MSTextLayer"), {{s("stringValue"), s("x")}}));
    EXPECT_TRUE(bare->dictionary().value(s("attributedStringData")).isNull());
    EXPECT_TRUE(bare->dictionary().value(s("color")).isNull());
    EXPECT_TRUE(run.has("attributedStringValue", "MSTextLayer"));
}

TEST(TextStyleRecord, SharedTextStyles)
{
    test::ScopedRun run;
    // Builds a shared style from a tree of attributes. Colour, font and paragraph come from
    // "treeAsDictionary", while kern, underline and vertical alignment come from "attributes".
    const auto sharedStyle = [](const host::Value &maximum, const host::Value &minimum) {
        host::Dictionary paragraph{{s("alignment"), qint64(1)}, {s("maximumLineHeight"), maximum}, {s("minimumLineHeight"), minimum}};
        host::Dictionary tree{{s("NSColor"), host::Dictionary{{s("color"), s("NSCalibratedRGBColorSpace(1,0.5,0,0.3)")}}},
                              {s("NSFont"), host::Dictionary{{s("attributes"),
                                                              host::Dictionary{{s("NSFontNameAttribute"), s("Georgia")},
                                                                               {s("NSFontSizeAttribute"), 14.9}}}}},
                              {s("NSParagraphStyle"), host::Dictionary{{s("style"), paragraph}}}};
        host::ObjectPtr style = host::makeObject(
            s("MSTextStyle"), {{s("treeAsDictionary"), tree},
                               {s("attributes"), host::Dictionary{{s("NSKern"), 1.5}, {s("NSUnderline"), 1.0}, {s("MSTextStyleVerticalAlignment"), qint64(2)}}}});
        return ZKInfoTextStyle::initWithStyle(style);
    };
    const auto record = sharedStyle(20.0, 20.0);
    QJsonObject object = record->dictionary();
    const QJsonObject color = object.take(s("color")).toObject();
    EXPECT_EQ(color.value(s("hex")).toString(), s("#FF7F00"));
    // Alpha is compared with 0.3 taken through float, so it matches the value after float
    // precision.
    EXPECT_EQ(color.value(s("alpha")).toDouble(), static_cast<double>(0.3f));
    // A font size of 14.9 is written as 14. A style has no text, RTF or runs, so these are written
    // as "", null and null.
    EXPECT_EQ(compact(object), expected(R"({"value":"","fontName":"Georgia","fontSize":14,"aligment":1,"verticalAligment":2,
        "charseterSpacing":1.5,"lineSpacing":20,"underLine":1,"strikeThrough":0,"textTransformAttribute":0,"textBehaviour":0,
        "attributedStringData":null,"rangeAttributes":null})"));
    EXPECT_FALSE(record->layer());
    EXPECT_TRUE(run.errors().empty());

    // Line spacing is taken only when the maximum and minimum line heights are equal and non-zero.
    // Both zero, 20 against 18, or both absent all give 0.
    EXPECT_EQ(sharedStyle(0.0, 0.0)->lineSpacing(), 0.0);
    EXPECT_EQ(sharedStyle(20.0, 18.0)->lineSpacing(), 0.0);
    EXPECT_EQ(sharedStyle(host::Value(), host::Value())->lineSpacing(), 0.0);

    // A style without the tree: every tree value is absent.
    const auto bare = ZKInfoTextStyle::initWithStyle(host::makeObject(s("MSTextStyle"), {{s("attributes"), host::Dictionary{}}}));
    EXPECT_TRUE(bare->dictionary().value(s("color")).isNull());
    EXPECT_TRUE(bare->dictionary().value(s("fontName")).isNull());
    EXPECT_TRUE(run.has("treeAsDictionary", "MSTextStyle"));
    EXPECT_FALSE(ZKInfoTextStyle::initWithStyle(host::Value()));
}

TEST(TextStyleRecord, HashFollowsTheDictionary)
{
    // Builds two runs of two units each, varying the text, the second run's font size, and the
    // colour shared by both runs.
    const auto make = [](const QString &text, double secondSize, const host::ObjectPtr &firstColor) {
        const host::ObjectPtr regular = host::makeFont(s("Helvetica"), 12);
        const host::ObjectPtr other = host::makeFont(s("Helvetica"), secondSize);
        TextLayerParts parts;
        parts.text = {text, {textRun(0, 2, attributes({{s("NSFont"), regular}, {s("NSColor"), firstColor}})),
                            textRun(2, 2, attributes({{s("NSFont"), other}, {s("NSColor"), firstColor}}))}};
        return ZKInfoTextStyle::initWithText(textLayer(parts));
    };
    const auto a = make(s("abcd"), 14, host::makePlatformColor(0, 0, 0));
    // Two records built separately from equal inputs compare equal.
    EXPECT_TRUE(a->copmare(*make(s("abcd"), 14, host::makePlatformColor(0, 0, 0))));
    EXPECT_FALSE(a->copmare(*make(s("abce"), 14, host::makePlatformColor(0, 0, 0))));  // the text
    EXPECT_FALSE(a->copmare(*make(s("abcd"), 15, host::makePlatformColor(0, 0, 0))));  // a run
    // Run 0's colour never appears in "rangeAttributes", so this inequality comes only from the
    // RTF data held in the dictionary.
    EXPECT_FALSE(a->copmare(*make(s("abcd"), 14, host::makePlatformColor(0, 0, 1))));  // only the RTF sees run 0's colour
}

// ---------------------------------------------------------------------------------------------
// RTF

TEST(RTFWriterTest, WritesTablesRunsAndEscapes)
{
    const host::ObjectPtr font = host::makeFont(s("Odd;Name{x}"), 10);
    // The string is 11 UTF-16 units long, so the one run covers all of it. Braces, backslash, tab,
    // a non-ASCII character and a newline are each escaped differently.
    host::AttributedString text{s("a{b}\\c\td\xC3\xA9\n2"),
                                {textRun(0, 11, attributes({{s("NSFont"), font}, {s("NSColor"), host::makePlatformColor(0, 0.5, 1)}}))}};
    const QByteArray rtf = RTFWriter::write(text);
    EXPECT_EQ(rtf.toStdString(), std::string("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n"
                              "{\\fonttbl{\\f0\\fnil\\fcharset0 Odd\\'3bName\\{x\\};}}\n"
                              "{\\colortbl;\\red0\\green128\\blue255;}\n"
                              "\\pard\\ql\\f0\\fs20\\cf1\\expnd0\\expndtw0\\ulnone\\strike0\\striked0 a\\{b\\}\\\\c\\tab d\\u233\\'3f\\par\n"
                              "\\pard\\ql\\f0\\fs20\\cf1\\expnd0\\expndtw0\\ulnone\\strike0\\striked0 2}"));
    // Writing the same text twice gives identical bytes.
    EXPECT_EQ(RTFWriter::write(text), rtf);
    // Text that no run covers is written with the defaults.
    EXPECT_TRUE(RTFWriter::write({s("xy"), {}}).contains("\\f0\\fs24\\cf0"));
}

TEST(RTFWriterTest, AStandardReaderReadsBackTextAndRuns)
{
    // The test fails rather than skips when unrtf is not on the PATH.
    const QString unrtf = QStandardPaths::findExecutable(s("unrtf"));
    ASSERT_FALSE(unrtf.isEmpty()) << "unrtf is not installed (./zk installs it)";

    const host::ObjectPtr regular = host::makeFont(s("Helvetica"), 12);
    const host::ObjectPtr bold = host::makeFont(s("Helvetica-Bold"), 15);
    const QString first = s("Hello ");
    const QString second = s("W\xC3\xB6rld \xF0\x9F\x98\x80 \xE2\x82\xAC\n");
    const QString third = s("second {line}");
    // Run lengths come from QString::size, so they count UTF-16 units, including the pair in the
    // second piece. The newline ending the second piece puts the third on its own line.
    host::AttributedString text{first + second + third,
                                {textRun(0, first.size(), attributes({{s("NSFont"), regular}, {s("NSColor"), host::makePlatformColor(1, 0, 0)}})),
                                 textRun(first.size(), second.size(), attributes({{s("NSFont"), bold}, {s("NSUnderline"), 1.0}})),
                                 textRun(first.size() + second.size(), third.size(),
                                     attributes({{s("NSFont"), regular}, {s("NSStrikethrough"), 1.0}, {s("NSKern"), 2.0},
                                                 {s("NSColor"), host::makePlatformColor(0, 0, 1)}}))}};

    const platform::FolderResult scratch = platform::privateFolder(s("com.zakrel.tests.rtf"));
    ASSERT_TRUE(scratch.ok()) << scratch.error.toStdString();
    const QString folder = scratch.path;
    const QString path = folder + s("/text.rtf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RTFWriter::write(text));
    file.close();

    QProcess reader;
    // unrtf converts the file to HTML, and QTextDocument then parses that HTML to expose
    // per-character formats.
    reader.start(unrtf, {s("--html"), path});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    QTextDocument document;
    document.setHtml(QString::fromUtf8(reader.readAllStandardOutput()));

    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << document.toPlainText().toStdString();
    // Lines are compared trimmed, so whitespace the conversion adds at either end does not count.
    EXPECT_EQ(lines[0].trimmed(), (first + second).trimmed());
    EXPECT_EQ(lines[1].trimmed(), third);

    const auto formatAt = [&](const QString &needle) {
        const int at = document.toPlainText().indexOf(needle);
        EXPECT_GE(at, 0) << needle.toStdString();
        QTextCursor cursor(&document);
        // A cursor's charFormat is the format of the character before its position, so at + 1
        // reads the needle's first character.
        cursor.setPosition(at + 1);
        return cursor.charFormat();
    };
    const QTextCharFormat hello = formatAt(s("Hello"));
    EXPECT_EQ(hello.foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(hello.fontFamilies().toStringList().contains(s("Helvetica")));
    const QTextCharFormat world = formatAt(s("W\xC3\xB6rld"));
    EXPECT_TRUE(world.fontUnderline());
    EXPECT_TRUE(world.fontFamilies().toStringList().contains(s("Helvetica-Bold")));
    EXPECT_EQ(world.fontPointSize(), 15);
    const QTextCharFormat line = formatAt(s("second"));
    EXPECT_TRUE(line.fontStrikeOut());
    // The strike-through run must not carry over the underline of the run before it.
    EXPECT_FALSE(line.fontUnderline());
    EXPECT_EQ(line.foreground().color(), QColor(0, 0, 255));
    QDir(folder).removeRecursively();
}
