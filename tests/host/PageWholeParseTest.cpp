// A page is read a child at a time, yet whatever its text, the load must end as if the page had
// been parsed whole: the same document, or the error that parse reports. Each case here compares
// the two, on pages made in the test and on a real page mutated in many ways.
#include <gtest/gtest.h>

#include "host/DocumentLoader.h"
#include "host/loader/Reader.h"
#include "platform/Log.h"
#include "tests/host/LoaderTestSupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <functional>
#include <optional>
#include <random>
#include <set>

using namespace host;
using loader::kJsonNestingLimit;
using loadertest::ZipEntry;

namespace {

// Shorthand for QStrings from UTF-8 literals.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Declared first because describing an object describes its values, and values may hold objects.
QString describe(const Value &value, std::set<const Object *> &path);

// Writes an object as its class name and each property in stored order. Two documents therefore
// compare equal only when classes, values and property order all match.
QString describe(const ObjectPtr &object, std::set<const Object *> &path)
{
    if (!object)
        return s("nil");
    // path holds only the objects on the current descent. An object met again below itself prints
    // <cycle> instead of recursing. The same object reached by two branches is written out each
    // time, because it is erased on the way back up.
    if (path.contains(object.get()))
        return s("<cycle>");
    path.insert(object.get());
    QString text = object->className() + s("{");
    for (const QString &name : object->propertyNames())
        text += name + s("=") + describe(object->valueForKey(name), path) + s(";");
    path.erase(object.get());
    return text + s("}");
}

QString describe(const Value &value, std::set<const Object *> &path)
{
    // 17 significant digits write any double exactly, so numbers that differ in the last bit give
    // different text.
    const auto number = [](double d) { return QString::number(d, 'g', 17); };
    const auto point = [&](Point p) { return number(p.x) + s(",") + number(p.y); };
    switch (value.kind()) {
    case Value::Kind::None: return s("none");
    // Each kind has its own form, so a YES, the integer 1 and the double 1 are written
    // differently.
    case Value::Kind::Bool: return value.toBool() ? s("YES") : s("NO");
    case Value::Kind::Int: return QString::number(value.toInt());
    case Value::Kind::Double: return number(value.toDouble());
    case Value::Kind::String: return s("\"") + value.toString() + s("\"");
    case Value::Kind::PointValue: return s("(") + point(value.toPoint()) + s(")");
    case Value::Kind::RectValue: {
        const Rect r = value.toRect();
        return s("[") + point({r.x, r.y}) + s(" ") + point({r.width, r.height}) + s("]");
    }
    case Value::Kind::ListValue: {
        QString text = s("(");
        for (const Value &item : value.toList())
            text += describe(item, path) + s(",");
        return text + s(")");
    }
    case Value::Kind::DictionaryValue: {
        QString text = s("{");
        for (const auto &[key, item] : value.toDictionary().entries())
            text += (key.index() == 0 ? QString::number(std::get<0>(key)) : std::get<1>(key)) + s(":") + describe(item, path) + s(",");
        return text + s("}");
    }
    case Value::Kind::ObjectValue: return describe(value.toObject(), path);
    // Bytes are written as base64 so any content gives printable, comparable text.
    case Value::Kind::Bytes: return s("bytes:") + QString::fromLatin1(value.toBytes().toBase64());
    case Value::Kind::PathValue: {
        QString text = s("path:");
        for (const PathElement &element : value.toPath().elements)
            text += QString::number(static_cast<int>(element.kind)) + point(element.points[0]) + point(element.points[1]) + point(element.points[2]);
        return text;
    }
    case Value::Kind::StyledText: {
        const AttributedString &styled = value.toAttributedString();
        QString text = s("styled:") + styled.string;
        for (const TextRun &run : styled.runs)
            text += QString::number(run.location) + s("+") + QString::number(run.length)
                + (run.attributes ? describe(Value(run.attributes), path) : s("none"));
        return text;
    }
    }
    // Reached only for a kind the switch does not list.
    return s("?");
}

// What a load ends with: its error, or the whole document written out.
struct Outcome {
    // Only error is set when the load fails; otherwise only document is.
    QString error;
    QString document;
};

// The same error, or the same document; a failure shows where the documents part.
::testing::AssertionResult sameOutcome(const Outcome &loaded, const Outcome &whole)
{
    // Errors are compared first and must match in full text, so the loader's message for a broken
    // page must equal the one built from Qt's parse error.
    if (loaded.error != whole.error)
        return ::testing::AssertionFailure() << "loaded: " << loaded.error.toStdString() << "\nwhole parse: " << whole.error.toStdString();
    if (loaded.document == whole.document)
        return ::testing::AssertionSuccess();
    // Finds the first differing character. The failure message shows text from about 80 characters
    // before it, from both documents.
    qsizetype at = 0;
    while (at < loaded.document.size() && at < whole.document.size() && loaded.document[at] == whole.document[at])
        ++at;
    return ::testing::AssertionFailure() << "the documents part at " << at << "\nloaded: ..." << loaded.document.mid(at - 80, 240).toStdString()
                                         << "\nwhole parse: ..." << whole.document.mid(at - 80, 240).toStdString();
}

Outcome load(const std::vector<ZipEntry> &entries)
{
    // Each load builds its archive afresh; the error messages quote the name passed here.
    const DocumentLoadResult result = loadDocumentFromData(loadertest::makeZip(entries), s("Page.sketch"));
    if (!result.ok())
        return {result.error, {}};
    std::set<const Object *> path;
    // A fresh path set per load; describe leaves it empty again on the way out.
    return {{}, describe(result.document, path)};
}

QByteArray entryBytes(const std::vector<ZipEntry> &entries, const QString &name)
{
    for (const ZipEntry &entry : entries) {
        if (entry.name == name)
            return entry.bytes;
    }
    return {};
}

// entries is taken by value, so the caller's list stays as it was; every entry of that name gets
// the text.
std::vector<ZipEntry> withPage(std::vector<ZipEntry> entries, const QString &pageEntry, const QByteArray &text)
{
    for (ZipEntry &entry : entries) {
        if (entry.name == pageEntry) {
            entry.bytes = text;
            entry.stored = true; // quicker to write, the same to read
        }
    }
    return entries;
}

// The load of a document whose page has the given text, read as a whole parse reads it: the
// parse's error when the text does not parse, else the load of the parsed tree written out
// plainly (no escaped or repeated keys, no byte-order mark: nothing a reader of parts treats
// apart). Empty when writing the tree out changes it, which a case must not rely on.
std::optional<Outcome> wholeParseOutcome(const std::vector<ZipEntry> &entries, const QString &pageEntry, const QByteArray &text)
{
    // Qt's parser stands in for the whole parse: its error text and byte offset build the message
    // the loader is expected to give.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        const QByteArray meta = entryBytes(entries, s("meta.json"));
        // The message names the version from meta.json, the page entry, Qt's error text and the
        // offset where Qt stopped.
        return Outcome{s("The document \"Page.sketch\" (file-format version %1) can't be loaded: \"%2\" is not valid JSON (%3 at byte %4).")
                           .arg(QJsonDocument::fromJson(meta).object().value(s("version")).toInt())
                           .arg(pageEntry, error.errorString())
                           .arg(error.offset),
                       {}};
    }
    // Writing the tree back compactly loses escaped keys, repeated keys and a byte-order mark. If
    // reparsing that text does not give the same tree, no plain text stands for the page and the
    // caller must skip the case.
    const QByteArray plain = document.toJson(QJsonDocument::Compact);
    if (QJsonDocument::fromJson(plain) != document)
        return std::nullopt;
    // Both sides of a comparison then pass through the same loader; only the page's text differs.
    return load(withPage(entries, pageEntry, plain));
}

QByteArray rectangle(const char *id)
{
    // A 5 x 5 rectangle layer whose id replaces %1.
    return QByteArray(R"({"_class": "rectangle", "do_objectID": "%1", "name": "R", "frame": {"_class": "rect", "x": 1, "y": 2, "width": 5, "height": 5}})")
        .replace("%1", id);
}

QByteArray group(const QByteArray &layersText, const QByteArray &more = {})
{
    // A group holding the given layers text; more adds text after that value, inside the group.
    return R"({"_class": "group", "do_objectID": "G", "frame": {"_class": "rect", "x": 3, "y": 4, "width": 5, "height": 5}, "layers": )"
        + layersText + more + "}";
}

QByteArray page(const QByteArray &layersText, const QByteArray &more = {})
{
    // The page's name holds "layers": [ inside a string, so a scan for the key must not take it
    // for the real one.
    return R"({"_class": "page", "do_objectID": "P", "name": "Page \"layers\": [", "layers": )" + layersText + more + "}\n";
}

// Groups nested levels deep around the innermost text.
QByteArray nested(int levels, QByteArray inner)
{
    // Each level wraps the text in a list holding a group, two levels of nesting: nested(10, x)
    // puts x twenty levels below the outermost list.
    for (int i = 0; i < levels; ++i)
        inner = "[" + group(inner) + "]";
    return inner;
}

// One edited page text, named for the trace.
struct Mutation {
    const char *what;
    QByteArray text;
    bool loads; // what the whole parse does, to keep each case honest about what it shows
};

void expectAsWholeParse(const std::vector<ZipEntry> &entries, const QString &pageEntry, const Mutation &mutation)
{
    SCOPED_TRACE(mutation.what);
    // Cases are written so their tree survives being written out plainly; a missing outcome stops
    // the case.
    const std::optional<Outcome> expected = wholeParseOutcome(entries, pageEntry, mutation.text);
    ASSERT_TRUE(expected);
    // The loads flag must match the whole parse, so a case meant to load cannot quietly become an
    // error case.
    EXPECT_EQ(expected->error.isEmpty(), mutation.loads) << expected->error.toStdString();
    // The loader, given the same text as the stored entry, must reach the same error or the same
    // document.
    EXPECT_TRUE(sameOutcome(load(withPage(entries, pageEntry, mutation.text)), *expected));
}

// The entries of a fixture, its pages among them.
std::vector<ZipEntry> fixtureEntries(const QString &fixture, QStringList &pages)
{
    std::vector<ZipEntry> entries;
    // meta.json and document.json come first, then each page listed in document.json, named by its
    // _ref plus .json.
    for (const char *name : {"meta.json", "document.json"})
        entries.push_back({s(name), loadertest::fixtureEntry(fixture, s(name))});
    const QJsonObject document = loadertest::fixtureJson(fixture, s("document.json"));
    for (const QJsonValue &ref : document.value(s("pages")).toArray()) {
        pages << ref.toObject().value(s("_ref")).toString() + s(".json");
        entries.push_back({pages.back(), loadertest::fixtureEntry(fixture, pages.back())});
    }
    return entries;
}

} // namespace

// Texts the check vouches for parse; what it refuses goes to a whole parse. The cases mark where
// Qt's parser draws its lines (nesting, byte-order mark, number range, UTF-8) and where the check
// is stricter than that parser on purpose.
TEST(PageWholeParse, TheSyntaxCheckVouchesOnlyForTextsQtParses)
{
    // deep(n) gives n nested empty lists; deepObjects(n) gives n nested objects, each holding the
    // next under key a.
    const auto deep = [](int levels) { return QByteArray(levels, '[') + QByteArray(levels, ']'); };
    const auto deepObjects = [](int levels) {
        return QByteArray("{\"a\":").repeated(levels - 1) + "{}" + QByteArray("}").repeated(levels - 1);
    };
    // strict says whether isStrictJson vouches for a text. It is false where Qt refuses, and also
    // where Qt accepts but the check is stricter, as with the points and the lenient escape.
    const struct {
        const char *what;
        QByteArray text;
        bool strict;
    } cases[] = {
        {"object", R"( {"a": [1, -0.5e-3, true, false, null, "x\"\\\/\b\f\n\r\t\u00e9"], "b": {}} )", true},
        {"list at the root", "[[], {}]", true},
        {"nested as deep as Qt allows", deep(kJsonNestingLimit), true},
        {"nested one level deeper", deep(kJsonNestingLimit + 1), false},
        {"objects as deep as Qt allows", deepObjects(kJsonNestingLimit), true},
        {"objects one level deeper", deepObjects(kJsonNestingLimit + 1), false},
        {"byte-order mark", "\xEF\xBB\xBF{}", true},
        {"byte-order mark after a space", " \xEF\xBB\xBF{}", false},
        {"byte-order mark alone", "\xEF\xBB\xBF", false},
        {"byte-order mark inside", "{}\xEF\xBB\xBF", false},
        {"number too large", "[1e400]", false},
        {"number too small", "[1e-400]", false},
        {"subnormal number", "[1e-310]", true},
        {"four hundred nines", "[" + QByteArray(400, '9') + "]", false},
        {"three hundred nines", "[" + QByteArray(300, '9') + "]", true},
        {"leading zero", "[01]", false},
        {"trailing point, which Qt takes", "[1.]", false},
        {"leading point, which Qt takes", "[.5]", false},
        {"escape Qt reads leniently", R"(["\x"])", false},
        {"short escape", R"(["\u12"])", false},
        {"lone surrogate escape", R"(["\ud800"])", true},
        {"control character in a string", "[\"a\x01\tb\"]", true},
        {"nul byte in a string", QByteArray("[\"a\0b\"]", 7), true},
        {"noncharacter", "[\"\xEF\xBF\xBE\"]", true},
        {"largest code point", "[\"\xF4\x8F\xBF\xBF\"]", true},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"overlong form", "[\"\xC0\xAF\"]", false},
        {"past the largest code point", "[\"\xF4\x90\x80\x80\"]", false},
        {"cut UTF-8", "[\"\xC3\"]", false},
        {"number at the root", "1", false},
        {"empty", "", false},
        {"trailing comma", "[1,]", false},
        {"missing comma", "[1 2]", false},
        {"colon in a list", "[1, : 2]", false},
        {"key without a value", R"({"a"})", false},
        {"comma in place of a colon", R"({"a", 1})", false},
        {"garbage after the root", "{} x", false},
        {"unclosed", R"({"a": [1)", false},
        {"cut literal", "[tru]", false},
        {"cut string", R"({"a": "b)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonParseError error{};
        QJsonDocument::fromJson(c.text, &error);
        // Only one direction is checked: a vouched text must parse, while a refused one may go
        // either way in Qt.
        EXPECT_EQ(loader::isStrictJson(c.text), c.strict);
        if (c.strict) {
            EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        }
    }
}

// Every real page passes the check, so ordinary documents are read a child at a time.
TEST(PageWholeParse, RealPagesAreReadAChildAtATime)
{
    for (const char *fixture : {"ref59-groups.sketch", "text-colored-substrings.sketch", "grommet-templates-1.0.sketch",
                                "feather-icons.sketch", "ref59-text.sketch"}) {
        SCOPED_TRACE(fixture);
        QStringList pages;
        for (const ZipEntry &entry : fixtureEntries(s(fixture), pages)) {
            // Only the entries listed as pages are checked; meta.json and document.json are
            // skipped.
            if (pages.contains(entry.name)) {
                EXPECT_TRUE(loader::isStrictJson(entry.bytes)) << entry.name.toStdString();
            }
        }
    }
}

// Random edits of a real page: the check never vouches for a text Qt refuses, and still vouches
// for many of the edited texts that parse.
TEST(PageWholeParse, TheSyntaxCheckHoldsOverRandomEdits)
{
    QStringList pages;
    const std::vector<ZipEntry> entries = fixtureEntries(s("ref59-groups.sketch"), pages);
    const QByteArray original = entryBytes(entries, pages.front());
    // A fixed seed makes every run edit the same way, so a failure repeats.
    std::mt19937 random(24);
    const QByteArray inserts[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", " ", "0", "-", ".", "e", "t", "\xEF\xBB\xBF", "\xC3", "\\u", "[]", "{}", "1e999"};
    int vouched = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray text = original;
        // One to three edits per round; each deletes a byte, inserts a token or overwrites a byte
        // with a token's first byte.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // Positions are drawn from the text as already edited, so a later edit can land inside
            // an earlier insertion.
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
            switch (random() % 3) {
            case 0: text.remove(at, 1); break;
            case 1: text.insert(at, inserts[random() % std::size(inserts)]); break;
            default: text[at] = inserts[random() % std::size(inserts)].front(); break;
            }
        }
        QJsonParseError error{};
        QJsonDocument::fromJson(text, &error);
        if (loader::isStrictJson(text)) {
            ++vouched;
            // A vouched text that Qt refuses stops the test and prints the text.
            ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
        }
    }
    // A check that refused everything would pass the loop, so more than a thousand of the ten
    // thousand edits must be vouched for.
    EXPECT_GT(vouched, 1000);
}

// Pages made in the test: keys that are escaped or repeated, lists that are broken, nesting,
// byte-order marks and values Qt's parser reads in its own way.
TEST(PageWholeParse, EditedPagesLoadAsAWholeParseWould)
{
    const auto base = loadertest::documentEntries(QJsonArray{});
    // base holds an empty document whose page entry is last; each case replaces that page's text.
    const QString pageEntry = base.back().name;
    const QByteArray a = rectangle("A");
    const QByteArray b = rectangle("B");
    const QByteArray two = "[" + a + ", " + b + "]";
    // A layer holding lists nested levels deep, so the page's nesting is levels + 3.
    const auto deepValue = [&](int levels) {
        return QByteArray(a).replace("\"R\"", "\"R\", \"x\": " + QByteArray(levels, '[') + QByteArray(levels, ']'));
    };
    // Twenty group levels add forty to the depth, so the too-deep-within-a-group case reaches one
    // level past the limit, as the case before it does.
    const std::vector<Mutation> cases = {
        {"plain", page(two), true},
        {"escaped layers key after the real one", page(two, R"(, "\u006cayers": [])"), true},
        {"escaped layers key before the real one", R"({"_class": "page", "\u006cayers": [], "layers": )" + two + "}", true},
        {"escaped layers key in a group", page("[" + group(two, R"(, "l\u0061yers": [)" + b + "]") + "]"), true},
        {"layers key twice", page(two, ", \"layers\": [" + b + "]"), true},
        {"layers key twice in a group deep down", page(nested(10, "[" + group(two, ", \"layers\": []") + "]")), true},
        {"escaped key that is not layers", page(two, R"(, "n\u0061me": "Other")"), true},
        {"escaped key in a child", page("[" + QByteArray(a).replace("\"name\"", "\"n\\u0061me\"") + "]"), true},
        {"colon before the first item", page("[ : " + a + "]"), false},
        {"colon after a comma", page("[" + a + ", : " + b + "]"), false},
        {"colon after an item", page("[" + a + " : " + b + "]"), false},
        {"key in a list", page("[" + a + ", \"k\": " + b + "]"), false},
        {"missing comma", page("[" + a + " " + b + "]"), false},
        {"doubled comma", page("[" + a + ",, " + b + "]"), false},
        {"leading comma", page("[, " + a + "]"), false},
        {"trailing comma", page("[" + a + ", " + b + ",]"), false},
        {"stray token between items", page("[" + a + " x, " + b + "]"), false},
        {"stray number between items", page("[" + a + ", 1 2, " + b + "]"), false},
        {"list closed by a brace", page("[" + a + "}"), false},
        {"list closed twice", page("[" + a + "]]"), false},
        {"unclosed list", R"({"_class": "page", "layers": [)" + a, false},
        {"broken list in a group", page("[" + group("[" + a + ", : " + b + "]") + "]"), false},
        {"broken list below the split levels", page(nested(12, "[" + a + ",]")), false},
        {"broken item below the split levels", page(nested(12, "[" + QByteArray(a).replace("\"R\"", "\"R\" @") + "]")), false},
        {"nested as deep as Qt allows", page("[" + deepValue(kJsonNestingLimit - 3) + "]"), true},
        {"nested one level deeper", page("[" + deepValue(kJsonNestingLimit - 2) + "]"), false},
        {"nested too deep within a group", page(nested(20, "[" + deepValue(kJsonNestingLimit - 2 - 40) + "]")), false},
        {"byte-order mark", "\xEF\xBB\xBF" + page(two), true},
        {"byte-order mark after a space", " \xEF\xBB\xBF" + page(two), false},
        {"byte-order mark alone", "\xEF\xBB\xBF", false},
        {"number too large in a child", page("[" + a + ", " + QByteArray(b).replace("\"x\": 1", "\"x\": 1e400") + "]"), false},
        {"invalid UTF-8 in a child", page("[" + a + ", " + QByteArray(b).replace("\"R\"", "\"\xC0\xAF\"") + "]"), false},
        {"lenient escape in a child", page("[" + QByteArray(a).replace("\"R\"", R"("\R\x")") + "]"), true},
        {"trailing point in a child", page("[" + QByteArray(a).replace("\"x\": 1", "\"x\": 1.") + "]"), true},
        {"control character in a child", page("[" + QByteArray(a).replace("\"R\"", "\"R\x01\"") + "]"), true},
        {"item that is no object", page("[true, 4, \"x\", [], " + a + "]"), true},
        {"text after the page", page(two) + "x", false},
        {"page that is a list", "[" + page(two) + "]", false},
        {"empty page", "", false},
    };
    // Each case is checked against the whole parse of its own text.
    for (const Mutation &mutation : cases)
        expectAsWholeParse(base, pageEntry, mutation);
}

// A broken page stops the load before any of its layers is read: nothing is reported about a
// layer, and no other fault of a layer (a missing image, too many layers) takes the place of the
// parse error.
TEST(PageWholeParse, ABrokenPageIsRefusedBeforeItsLayersAreRead)
{
    const auto base = loadertest::documentEntries(QJsonArray{});
    const QString pageEntry = base.back().name;
    const QByteArray bitmap = R"({"_class": "bitmap", "do_objectID": "B", "name": "Picture", "frame": {"_class": "rect", "x": 0, "y": 0, "width": 5, "height": 5},
                                 "image": {"_class": "MSJSONFileReference", "_ref_class": "MSImageData", "_ref": "images/missing.png"}})";
    // The bitmap refers to an image entry the archive lacks, and the last group's list ends in a
    // comma, so the page does not parse.
    const QByteArray text = page("[" + bitmap + ", " + rectangle("A") + ", " + group("[" + rectangle("B") + ",]") + "]");
    // Anything logged about the missing image would show layers were read before the parse failed.
    zk::platform::ScopedLogCapture console;
    expectAsWholeParse(base, pageEntry, {"broken after a bitmap without its image", text, false});
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(s("\n")).toStdString();

    LoadLimits limits;
    // The page holds four layers against a limit of two, yet the error must still be the JSON one,
    // so the parse is judged before layers are counted.
    limits.maxLayers = 2;
    const DocumentLoadResult result = loadDocumentFromData(loadertest::makeZip(withPage(base, pageEntry, text)), s("Page.sketch"), limits);
    EXPECT_TRUE(result.error.contains(s("is not valid JSON"))) << result.error.toStdString();
}

// A real page edited where the reader of parts looks: at its lists of layers and their keys.
TEST(PageWholeParse, AnEditedRealPageLoadsAsAWholeParseWould)
{
    QStringList pages;
    const std::vector<ZipEntry> entries = fixtureEntries(s("ref59-groups.sketch"), pages);
    const QString pageEntry = pages.front();
    const QByteArray original = entryBytes(entries, pageEntry);
    // Counts layers lists written compactly, with no space between key and bracket; the test needs
    // at least four.
    const qsizetype lists = original.count("\"layers\":[");
    ASSERT_GE(lists, 4);
    // The text with the n-th list of layers (from the page down) changed by edit.
    const auto atList = [&](int n, const std::function<QByteArray(QByteArray)> &edit) {
        // Starting at -1, each search begins one past the last hit, so the loop ends on match n,
        // counted from zero. The edit receives the text from that key onward.
        qsizetype at = -1;
        for (int i = 0; i <= n; ++i)
            at = original.indexOf("\"layers\":[", at + 1);
        return original.first(at) + edit(original.sliced(at));
    };
    std::vector<Mutation> cases = {
        {"unchanged", original, true},
        {"byte-order mark", "\xEF\xBB\xBF" + original, true},
        {"escaped layers key after the page's", original.chopped(1) + R"(,"\u006cayers":[]})", true},
    };
    for (int n = 0; n < lists; ++n) {
        // 10 is the length of "layers":[, so these edits land just inside a list's bracket or move
        // its items under a second, escaped or repeated key.
        cases.push_back({"escaped layers key before a list", atList(n, [](QByteArray t) { return "\"\\u006cayers\":[]," + t; }), true});
        cases.push_back({"escaped layers key holding the list", atList(n, [](QByteArray t) { return "\"layers\":[],\"\\u006cayers\":[" + t.sliced(10); }), true});
        cases.push_back({"repeated layers key before a list", atList(n, [](QByteArray t) { return "\"layers\":[1]," + t; }), true});
        cases.push_back({"repeated layers key holding the list", atList(n, [](QByteArray t) { return "\"layers\":[],\"layers\":[" + t.sliced(10); }), true});
        // These four break the list's opening, so the load must be refused just as Qt refuses it.
        cases.push_back({"colon at the start of a list", atList(n, [](QByteArray t) { return t.insert(10, ":"); }), false});
        cases.push_back({"comma at the start of a list", atList(n, [](QByteArray t) { return t.insert(10, ","); }), false});
        cases.push_back({"stray token at the start of a list", atList(n, [](QByteArray t) { return t.insert(10, "x "); }), false});
        cases.push_back({"list opened twice", atList(n, [](QByteArray t) { return t.insert(10, "["); }), false});
    }
    for (const Mutation &mutation : cases)
        expectAsWholeParse(entries, pageEntry, mutation);
}

// Many random edits of a real page, each loaded and compared with what a whole parse gives.
TEST(PageWholeParse, RandomlyEditedRealPagesLoadAsAWholeParseWould)
{
    QStringList pages;
    const std::vector<ZipEntry> entries = fixtureEntries(s("ref59-groups.sketch"), pages);
    const QString pageEntry = pages.front();
    const QByteArray original = entryBytes(entries, pageEntry);
    // Edits land next to the characters that give the text its shape, half of them where a list
    // of layers opens, parts or closes, which the reader of parts scans itself.
    std::vector<qsizetype> marks;
    // marks lists every structural character; listMarks lists positions just inside a layers list,
    // between its items and at its end.
    std::vector<qsizetype> listMarks;
    for (qsizetype i = 0; i < original.size(); ++i) {
        if (QByteArrayView("[]{},:\"").contains(original[i]))
            marks.push_back(i);
        if (QByteArrayView(original).sliced(i).startsWith("\"layers\":["))
            listMarks.push_back(i + 10);
        if (QByteArrayView(original).sliced(i).startsWith("},{") || QByteArrayView(original).sliced(i).startsWith("}]"))
            listMarks.insert(listMarks.end(), {i + 1, i + 2});
    }
    const QByteArray inserts[] = {"{", "}", "[", "]", ",", ":", "\"", " ", "0", "x", "\\u0061", "\"\\u006cayers\":[],",
                                  "\"layers\":[],", ",\"l\\u0061yers\":[]", ",\"layers\":[]", "[[[[", "1e400,", "\xEF\xBB\xBF"};
    std::mt19937 random(2024);
    int loaded = 0;
    int refused = 0;
    zk::platform::ScopedLogCapture console;
    for (int round = 0; round < 300; ++round) {
        QByteArray text = original;
        // Half the rounds edit near a structural character and half near a list position; at may
        // move one byte further.
        const std::vector<qsizetype> &near = random() % 2 ? marks : listMarks;
        const qsizetype at = near[random() % near.size()] + static_cast<qsizetype>(random() % 2);
        switch (random() % 3) {
        case 0: text.remove(at, 1 + static_cast<qsizetype>(random() % 2)); break;
        case 1: text.insert(at, inserts[random() % std::size(inserts)]); break;
        // Otherwise up to forty bytes of the original from at are duplicated there; the min keeps
        // the slice inside the text.
        default: text.insert(at, original.sliced(at, std::min<qsizetype>(original.size() - at, 1 + random() % 40))); break;
        }
        SCOPED_TRACE(text.toStdString());
        const std::optional<Outcome> expected = wholeParseOutcome(entries, pageEntry, text);
        // Texts with no plain equivalent are skipped and not counted.
        if (!expected)
            continue;
        // Counts loads and refusals so the end can require both; the first mismatch stops the test
        // with the text in the trace.
        ++(expected->error.isEmpty() ? loaded : refused);
        ASSERT_TRUE(sameOutcome(load(withPage(entries, pageEntry, text)), *expected));
    }
    // More than ten of each, so the random edits exercise both the loading path and the refusing
    // path.
    EXPECT_GT(loaded, 10);
    EXPECT_GT(refused, 10);
}
