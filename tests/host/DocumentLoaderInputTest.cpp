// Documents made in the test: broken and hostile inputs, paths, overrides and a large document.
#include <gtest/gtest.h>

#include "host/DerivedValues.h"
#include "host/DocumentLoader.h"
#include "platform/Log.h"
#include "tests/host/LoaderTestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <functional>

using namespace host;
using loadertest::ZipEntry;

namespace {

// Turns a UTF-8 literal into a QString; every key and value in the JSON built below goes through
// it.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds a frame in the file's JSON form: x and y place the layer, while width and height scale
// its points, which run from 0 to 1 across the frame.
QJsonObject rect(double x, double y, double w, double h)
{
    return {{s("_class"), s("rect")}, {s("x"), x}, {s("y"), y}, {s("width"), w}, {s("height"), h}};
}

// Builds one curve point from position strings in the file's "{x, y}" form. A control point that
// is not given falls back to the point itself and its has-flag is false, so a point with neither
// control gives straight segments with the given corner radius.
QJsonObject point(const char *at, const char *from = nullptr, const char *to = nullptr, double radius = 0)
{
    QJsonObject p{{s("_class"), s("curvePoint")}, {s("point"), s(at)}, {s("curveFrom"), s(from ? from : at)},
                  {s("curveTo"), s(to ? to : at)}, {s("hasCurveFrom"), from != nullptr}, {s("hasCurveTo"), to != nullptr},
                  {s("curveMode"), (from || to) ? 2 : 1}, {s("cornerRadius"), radius}};
    return p;
}

// A closed rectangle at (10, 20) whose four unit points span the whole frame. fixedRadius rounds
// its corners unless a point's own radius takes over, as RoundedCornersAndCurves checks.
QJsonObject rectangleLayer(const QString &id, double w, double h, double fixedRadius = 0)
{
    return {{s("_class"), s("rectangle")}, {s("do_objectID"), id}, {s("name"), s("Rectangle")}, {s("frame"), rect(10, 20, w, h)},
            {s("isClosed"), true}, {s("fixedRadius"), fixedRadius},
            {s("points"), QJsonArray{point("{0, 0}"), point("{1, 0}"), point("{1, 1}"), point("{0, 1}")}}};
}

QByteArray zipOf(std::vector<ZipEntry> entries)
{
    return loadertest::makeZip(entries);
}

// Compares both coordinates within 1e-9, which leaves room for the floating-point steps of scaling
// and corner insets.
void expectNear(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// Returns the first layer of the first page. The page list sits under documentData, and every test
// here builds one page whose layer of interest comes first.
ObjectPtr onlyLayer(const DocumentLoadResult &result)
{
    const ObjectPtr page = valueForKey(result.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject();
    return layersOf(page).front();
}

// Replaces one entry of a document's entries.
std::vector<ZipEntry> with(std::vector<ZipEntry> entries, const QString &name, const QByteArray &bytes)
{
    // Every entry with that name gets the new bytes. When none has it, the entry is appended, so
    // this helper also adds entries such as images/i.png.
    bool replaced = false;
    for (ZipEntry &e : entries) {
        if (e.name == name) {
            e.bytes = bytes;
            replaced = true;
        }
    }
    if (!replaced)
        entries.push_back({name, bytes});
    return entries;
}

// Drops every entry with that name, to build documents that lack a required entry.
std::vector<ZipEntry> without(std::vector<ZipEntry> entries, const QString &name)
{
    std::erase_if(entries, [&](const ZipEntry &e) { return e.name == name; });
    return entries;
}

// A minimal document.json whose page list holds only the given references, so a page reference can
// be aimed at a chosen entry.
QByteArray documentWithPages(const QJsonArray &refs)
{
    return QJsonDocument(QJsonObject{{s("_class"), s("document")}, {s("pages"), refs}}).toJson();
}

// A reference to a page entry. The _ref carries no ".json"; the missing-entry case shows
// "pages/NOPE" being looked up as "pages/NOPE.json".
QJsonObject pageRef(const QString &ref)
{
    return {{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImmutablePage")}, {s("_ref"), ref}};
}

// A bitmap layer whose image is a file reference to ref. Every bitmap built here gets the same
// objectID, B1.
QJsonObject bitmapLayer(const QString &ref)
{
    return {{s("_class"), s("bitmap")}, {s("do_objectID"), s("B1")}, {s("name"), s("Picture")}, {s("frame"), rect(0, 0, 10, 10)},
            {s("image"), QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), ref}}}};
}

// Records in the archive's headers (the entry's local header and its directory record) that the
// entry's bytes are one more than they are.
void recordOneByteMore(QByteArray &zip, const QString &entry)
{
    const QByteArray name = entry.toLatin1();
    // Each place the name occurs is checked. The zip standard puts a local header's 30 fixed
    // bytes, or a central directory record's 46, right before the name, and the signature at that
    // start tells real headers apart from other occurrences of the name.
    for (qsizetype at = zip.indexOf(name); at >= 0; at = zip.indexOf(name, at + 1)) {
        qsizetype size = -1; // of the entry's bytes once inflated
        // Offset 22 of a local header and offset 24 of a central record hold the uncompressed
        // size, little-endian, so raising its first byte adds one.
        if (at >= 30 && zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4))
            size = at - 30 + 22;
        else if (at >= 46 && zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4))
            size = at - 46 + 24;
        if (size >= 0)
            zip[size] = static_cast<char>(zip[size] + 1); // small entries: the low byte does not wrap
    }
}

// Wraps an empty group in depth further groups, giving depth + 1 levels. With 300 that makes 301
// levels, past the 250 that the error names.
QJsonObject nestedGroups(int depth)
{
    QJsonObject inner{{s("_class"), s("group")}, {s("do_objectID"), s("G")}, {s("frame"), rect(1, 1, 1, 1)}, {s("layers"), QJsonArray{}}};
    for (int i = 0; i < depth; ++i)
        inner = QJsonObject{{s("_class"), s("group")}, {s("do_objectID"), s("G")}, {s("frame"), rect(1, 1, 1, 1)}, {s("layers"), QJsonArray{inner}}};
    return inner;
}

} // namespace

TEST(HostDocumentLoaderInput, BrokenInputsGiveClearErrors)
{
    // A document with one rectangle; its last entry is the page. The cases below change or drop
    // entries of this set.
    const auto base = loadertest::documentEntries(QJsonArray{rectangleLayer(s("R1"), 10, 10)});
    const QString pageEntry = base.back().name;
    // A real archive. Its first half ends in the middle of the data, and that case expects a
    // "truncated or damaged" error, not "not a zip archive".
    const QByteArray fixture = loadertest::fixtureBytes(s("ref59-groups.sketch"));
    // Each limits object lowers one bound so that a small test document can cross it; the other
    // fields keep their defaults.
    LoadLimits small;
    small.maxImageEntryBytes = 100;
    LoadLimits fewLayers;
    fewLayers.maxLayers = 2;
    LoadLimits smallJson;
    smallJson.maxJsonEntryBytes = 64;

    // A stored entry with one byte changed after it was written: its checksum no longer matches.
    QByteArray damaged;
    {
        // Every entry is stored uncompressed, so the page's JSON text appears as-is in the archive
        // and can be found and changed there.
        std::vector<ZipEntry> stored = with(base, pageEntry, QJsonDocument(QJsonObject{{s("_class"), s("page")}, {s("layers"), QJsonArray{}}}).toJson());
        for (ZipEntry &e : stored)
            e.stored = true;
        damaged = zipOf(stored);
        const qsizetype at = damaged.indexOf("\"_class\": \"page\"");
        EXPECT_GT(at, 0);
        // at + 1 is the underscore after the opening quote, so the key becomes "Cclass" while the
        // stored checksum still describes the old bytes.
        damaged[at + 1] = 'C';
    }
    // The same, and its size recorded one byte larger: its data ends early, before the point
    // where the checksum is checked.
    QByteArray damagedAndShort = damaged;
    // The recorded size now promises one byte more than the stored data holds, so reading runs out
    // first. The expected error is a truncated page entry, not a checksum mismatch.
    recordOneByteMore(damagedAndShort, pageEntry);

    // Two pictures, each well inside the limit of one entry, that together inflate to more than
    // is left of the budget for the whole document once its JSON is read: 200 bytes.
    std::vector<ZipEntry> twoPictures = loadertest::documentEntries({bitmapLayer(s("images/a.png")), bitmapLayer(s("images/b.png"))});
    LoadLimits budget;
    // The budget is 600 plus the sizes of the JSON entries, so 600 remain once those are read.
    // a.png takes 400 and leaves 200, and b.png's 400 goes over, which gives the 200 bytes the
    // message names.
    budget.maxTotalBytes = 600;
    for (const ZipEntry &e : twoPictures)
        budget.maxTotalBytes += e.bytes.size();
    // The pictures are added after the sum, so the budget counts only the JSON entries.
    twoPictures.push_back({s("images/a.png"), QByteArray(400, 'a')});
    twoPictures.push_back({s("images/b.png"), QByteArray(400, 'b')});

    // An entry that comes twice: readers disagree on which of the two counts.
    std::vector<ZipEntry> twice = base;
    // base already holds meta.json (the no-meta.json case removes it), so this appends a second
    // entry with that name.
    twice.push_back({s("meta.json"), QJsonDocument(QJsonObject{{s("version"), 146}}).toJson()});

    // One broken input: its bytes, the limits to load it with, and the substrings its error must
    // contain.
    struct Case {
        const char *what;
        QByteArray bytes;
        LoadLimits limits;
        QStringList expected; // parts of the message
    };
    // Each case breaks one rule: the archive form, a required entry, the JSON shape, a page
    // reference, a size or depth limit, a checksum, a duplicate name, or the supported version
    // range 88 to 146.
    const std::vector<Case> cases = {
        {"not a zip", QByteArray("just some text, not an archive"), {}, {s("not a zip archive")}},
        {"empty file", QByteArray(), {}, {s("not a zip archive")}},
        {"truncated zip", fixture.left(fixture.size() / 2), {}, {s("truncated or damaged")}},
        {"older database form", QByteArray("SQLite format 3") + QByteArray(100, '\0'), {}, {s("database form"), s("before 43")}},
        {"no document.json", zipOf(without(base, s("document.json"))), {}, {s("version 121"), s("no entry \"document.json\"")}},
        {"malformed document.json", zipOf(with(base, s("document.json"), "{\"pages\": [")), {}, {s("\"document.json\" is not valid JSON")}},
        {"document.json not an object", zipOf(with(base, s("document.json"), "[1, 2]")), {}, {s("does not hold a JSON object")}},
        {"no meta.json", zipOf(without(base, s("meta.json"))), {}, {s("no entry \"meta.json\"")}},
        {"meta.json without version", zipOf(with(base, s("meta.json"), "{\"app\": \"x\"}")), {}, {s("does not give the file-format version")}},
        {"page ref outside the archive", zipOf(with(base, s("document.json"), documentWithPages({pageRef(s("pages/../../etc/passwd"))}))), {},
         {s("refers to \"pages/../../etc/passwd\""), s("not a page")}},
        {"page ref to the document itself", zipOf(with(base, s("document.json"), documentWithPages({pageRef(s("document"))}))), {},
         {s("refers to \"document\"")}},
        {"page ref to a missing entry", zipOf(with(base, s("document.json"), documentWithPages({pageRef(s("pages/NOPE"))}))), {},
         {s("no entry \"pages/NOPE.json\"")}},
        {"page listed twice", zipOf(with(base, s("document.json"), documentWithPages({pageRef(pageEntry.chopped(5)), pageRef(pageEntry.chopped(5))}))), {},
         {s("more than once")}},
        {"page entry that is no page", zipOf(with(base, pageEntry, "{\"_class\": \"document\"}")), {}, {s("does not hold a page")}},
        {"image entry over the limit", zipOf(with(loadertest::documentEntries({bitmapLayer(s("images/a.png"))}), s("images/a.png"), QByteArray(400, 'x'))), small,
         {s("\"images/a.png\" is 400 bytes, more than the 100 bytes allowed")}},
        {"JSON entry over the limit", zipOf(base), smallJson, {s("\"document.json\" is"), s("more than the 64 bytes allowed")}},
        {"layers nested too deep", zipOf(loadertest::documentEntries({nestedGroups(300)})), {}, {s("nested more than 250 levels")}},
        {"too many layers", zipOf(base), fewLayers, {s("more than 2 layers")}},
        {"damaged entry", damaged, {}, {s("checksum does not match")}},
        {"damaged entry whose data ends early", damagedAndShort, {}, {s("\"%1\" is truncated or damaged").arg(pageEntry)}},
        {"pictures past the budget of the whole document", zipOf(twoPictures), budget, {s("is 400 bytes, more than the 200 bytes allowed")}},
        {"entry named twice", zipOf(twice), {}, {s("more than one entry named \"meta.json\"")}},
        {"version older than the first JSON form", zipOf(loadertest::documentEntries({rectangleLayer(s("R1"), 10, 10)}, 87)), {},
         {s("version 87"), s("versions 88 to 146"), s("older")}},
        {"version newer than the loader knows", zipOf(loadertest::documentEntries({rectangleLayer(s("R1"), 10, 10)}, 147)), {},
         {s("version 147"), s("versions 88 to 146"), s("newer")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The file name given here is the one the error must quote at its start.
        const DocumentLoadResult result = loadDocumentFromData(c.bytes, s("Broken.sketch"), c.limits);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.document);
        // Every error opens the same way, naming the document, whichever rule was broken.
        EXPECT_TRUE(result.error.startsWith(s("The document \"Broken.sketch\""))) << result.error.toStdString();
        for (const QString &part : c.expected)
            EXPECT_TRUE(result.error.contains(part)) << result.error.toStdString();
    }
    // The limits are sized for real documents: the same files load with the defaults.
    EXPECT_TRUE(loadDocumentFromData(zipOf(base), s("Fine.sketch")).ok());
    // twoPictures failed only under the tight budget; with the default limits both 400-byte images
    // fit.
    const DocumentLoadResult pictures = loadDocumentFromData(zipOf(twoPictures), s("Fine.sketch"));
    EXPECT_TRUE(pictures.ok()) << pictures.error.toStdString();
}

// A page's layers are parsed one child at a time. Whatever the text, the load must end as a parse
// of the whole page would: the same layers, or an error at the same byte.
TEST(HostDocumentLoaderInput, PagesReadChildByChildAsAWholeParseWould)
{
    // The page entry is replaced with raw text in each case, so the rectangle in base only
    // supplies the other entries.
    const auto base = loadertest::documentEntries(QJsonArray{rectangleLayer(s("R1"), 10, 10)});
    const QString pageEntry = base.back().name;
    // Raw JSON text rather than QJsonObject, so the test controls every byte, broken ones
    // included; %1 is replaced by the id.
    const QByteArray rectangle = R"({"_class": "rectangle", "do_objectID": "%1", "frame": {"_class": "rect", "x": 0, "y": 0, "width": 5, "height": 5}})";
    const auto r = [&](const char *id) { return QByteArray(rectangle).replace("%1", id); };
    const auto group = [&](const QByteArray &layersText) {
        return R"({"_class": "group", "do_objectID": "G", "frame": {"_class": "rect", "x": 0, "y": 0, "width": 5, "height": 5}, "layers": )"
            + layersText + "}";
    };
    const auto page = [](const QByteArray &layersText) {
        // The leading space, the name that holds a quoted "layers": [ and the trailing newline
        // make this differ from plain object text. A reader that took the layers key from inside a
        // string, or stumbled on whitespace, would no longer match the whole parse.
        return R"( {"_class": "page", "do_objectID": "P", "name": "Page \"layers\": [", "layers": )" + layersText + "} \n";
    };
    struct Case {
        const char *what;
        QByteArray text;
        QStringList ids; // the layers below the page, depth first; empty: the load fails
    };
    // Twelve groups wrap D, so the expected ids are twelve G followed by D, depth first.
    QByteArray deep = "[" + r("D") + "]";
    QStringList deepIds{s("D")};
    for (int i = 0; i < 12; ++i) {
        deep = "[" + group(deep) + "]";
        deepIds.prepend(s("G"));
    }
    const std::vector<Case> cases = {
        {"nested groups", page("[" + r("A") + ", " + group("[" + r("B") + "," + group("[]") + "]") + "]"), {s("A"), s("G"), s("B"), s("G")}},
        {"groups deeper than the children are split", page(deep), deepIds},
        {"broken layer deep down", page(QByteArray(deep).replace("\"D\"", "\"D\" @")), {}},
        {"escaped key", R"({"_class": "page", "do_objectID": "P", "l\u0061yers": [)" + r("A") + "]}", {s("A")}},
        {"strings with brackets and escapes", page("[" + QByteArray(rectangle).replace("%1", "A\\\"]}{[,") + "]"), {s("A\"]}{[,")}},
        {"item that is no object", page("[42, " + r("A") + "]"), {s("A")}},
        {"broken child", page("[" + r("A") + ", " + group("[{\"_class\": \"rectangle\", \"frame\": @}]") + "]"), {}},
        {"comma before the end", page("[" + r("A") + ",]"), {}},
        {"empty item", page("[" + r("A") + ",," + r("B") + "]"), {}},
        {"two items without a comma", page("[" + r("A") + " " + r("B") + "]"), {}},
        {"broken item that is no object", page("[4 2, " + r("A") + "]"), {}},
        {"text after the page", page("[" + r("A") + "]") + "x", {}},
        {"unterminated", page("[" + r("A")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zk::platform::ScopedLogCapture console;
        const DocumentLoadResult result = loadDocumentFromData(zipOf(with(base, pageEntry, c.text)), s("Page.sketch"));
        // A parse of the whole text by QJsonDocument is the reference: its error string and offset
        // are what the load must report.
        QJsonParseError whole{};
        QJsonDocument::fromJson(c.text, &whole);
        if (c.ids.isEmpty()) {
            ASSERT_NE(whole.error, QJsonParseError::NoError);
            ASSERT_FALSE(result.ok());
            // The message must carry Qt's own error string and byte offset, so reading child by
            // child has to fail at exactly the byte where QJsonDocument fails.
            EXPECT_TRUE(result.error.contains(s("\"%1\" is not valid JSON (%2 at byte %3)").arg(pageEntry, whole.errorString()).arg(whole.offset)))
                << result.error.toStdString();
            continue;
        }
        ASSERT_EQ(whole.error, QJsonParseError::NoError);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        QStringList ids;
        // Walks the layers depth first and lists each objectID. Shape groups are listed but not
        // entered, so only the layers written in the text appear.
        const std::function<void(const ObjectPtr &)> collect = [&](const ObjectPtr &layer) {
            for (const ObjectPtr &child : layersOf(layer)) {
                ids << child->valueForKey(s("objectID")).toString();
                if (!child->isKindOfClass(s("MSShapeGroup")))
                    collect(child);
            }
        };
        collect(valueForKey(result.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject());
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(HostDocumentLoaderInput, ImagesThatCannotBeReadCostOnlyTheirLayer)
{
    // A file reference to an image entry; none of the refs used in this test exist in the archive.
    const auto imageRef = [](const char *ref) {
        return QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), s(ref)}};
    };
    // R2's first fill points at an image that is absent from the archive.
    QJsonObject filled = rectangleLayer(s("R2"), 10, 10);
    filled.insert(s("style"), QJsonObject{{s("_class"), s("style")},
                                          {s("fills"), QJsonArray{QJsonObject{{s("_class"), s("fill")}, {s("fillType"), 4},
                                                                              {s("image"), imageRef("images/gone.png")}}}}});
    // T1 is a text override and B1 an image override whose image is absent. Only B1 should be
    // dropped.
    const QJsonObject instance{{s("_class"), s("symbolInstance")}, {s("do_objectID"), s("I1")}, {s("name"), s("Card")},
                               {s("frame"), rect(0, 0, 10, 10)}, {s("symbolID"), s("M1")},
                               {s("overrides"), QJsonObject{{s("T1"), s("Hello")}, {s("B1"), imageRef("images/gone.png")}}}};
    // An inline image whose _data the loader is expected to reject as Base64.
    QJsonObject inlineImage = bitmapLayer(s(""));
    inlineImage.insert(s("image"), QJsonObject{{s("_class"), s("MSJSONOriginalDataReference")}, {s("data"), QJsonObject{{s("_data"), s("@@@")}}}});
    // The 42 in the group's layers is not a layer object; R3 beside it is valid.
    const QJsonObject groupWithJunk{{s("_class"), s("group")}, {s("do_objectID"), s("G1")}, {s("name"), s("Group")}, {s("frame"), rect(0, 0, 10, 10)},
                                    {s("layers"), QJsonArray{42, rectangleLayer(s("R3"), 5, 5)}}};

    struct Case {
        const char *what;
        QJsonObject layer;
        QString lacks; // "image": the layer lacks it; "fill image": its first fill does
        QString fault;
    };
    // In each case the faulty layer comes first and the valid R1 second.
    const std::vector<Case> cases = {
        {"bitmap outside the images", bitmapLayer(s("images/../meta.json")), s("image"), s("outside the archive's images")},
        {"bitmap image missing", bitmapLayer(s("images/gone.png")), s("image"), s("\"images/gone.png\" is missing")},
        {"inline image not Base64", inlineImage, s("image"), s("not valid Base64")},
        {"fill image missing", filled, s("fill image"), s("a fill (its image \"images/gone.png\" is missing")},
        {"override image missing", instance, {}, s("an image override")},
        {"layer entry not an object", groupWithJunk, {}, s("not an object")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zk::platform::ScopedLogCapture console;
        const DocumentLoadResult result = loadDocumentFromData(zipOf(loadertest::documentEntries({c.layer, rectangleLayer(s("R1"), 10, 10)})), s("Part.sketch"));
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        // Exactly one layer is counted unreadable and one message describes it, yet the document
        // still loads.
        EXPECT_EQ(result.unreadableLayers, 1);
        ASSERT_EQ(result.unreadable.size(), 1) << result.unreadable.join(s("\n")).toStdString();
        EXPECT_TRUE(result.unreadable[0].contains(c.fault)) << result.unreadable[0].toStdString();
        // The fault is logged exactly once: neither lost nor repeated.
        EXPECT_EQ(console.count(c.fault), 1);
        const ObjectPtr page = valueForKey(result.document->valueForKey(s("documentData")), s("pages")).toList().front().toObject();
        const auto layers = layersOf(page);
        // Both layers survive in every case. The faulty layer is kept; only its unreadable part is
        // removed.
        ASSERT_EQ(layers.size(), 2u);
        if (c.lacks == s("image")) {
            EXPECT_FALSE(layers[0]->hasProperty(s("image")));
        } else if (c.lacks == s("fill image")) {
            EXPECT_FALSE(valueForKey(layers[0]->valueForKey(s("style")), s("fills")).toList().front().toObject()->hasProperty(s("image")));
        }
    }
    // The override that can be read stays; the group keeps the layer that is one.
    const DocumentLoadResult overrides = loadDocumentFromData(zipOf(loadertest::documentEntries({instance})), s("Part.sketch"));
    const Dictionary kept = onlyLayer(overrides)->valueForKey(s("overrides")).toDictionary();
    EXPECT_EQ(kept.value(s("T1")).toString(), s("Hello"));
    EXPECT_FALSE(kept.contains(s("B1")));
    const DocumentLoadResult group = loadDocumentFromData(zipOf(loadertest::documentEntries({groupWithJunk})), s("Part.sketch"));
    // Of 42 and R3, only R3 remains a child of the group.
    EXPECT_EQ(layersOf(onlyLayer(group)).size(), 1u);
}

TEST(HostDocumentLoaderInput, MissingFileNamesTheFile)
{
    // A path that cannot exist; the error must still quote the file's name.
    const DocumentLoadResult result = loadDocument(s("/nonexistent/folder/Design.sketch"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(s("\"Design.sketch\""))) << result.error.toStdString();
}

TEST(HostDocumentLoaderInput, RoundedCornersAndCurves)
{
    struct Case {
        const char *what;
        double width, height, fixedRadius, pointRadius;
        double expectedInset; // distance of the rounded corner's ends from the corner
    };
    // Worked numbers for a 100 by 50 rectangle: a fixed radius of 10 insets each corner by 10; a
    // point radius of 4 takes over from the fixed one; a radius of 80 is cut to 25, half the
    // shorter side.
    const Case cases[] = {
        {"fixed radius", 100, 50, 10, 0, 10},
        {"point radius wins", 100, 50, 10, 4, 4},
        {"radius too large for the side", 100, 50, 80, 0, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject layer = rectangleLayer(s("R"), c.width, c.height, c.fixedRadius);
        QJsonArray points;
        // Every corner gets the case's point radius; a radius of 0 leaves the layer's fixedRadius
        // in force.
        for (const char *at : {"{0, 0}", "{1, 0}", "{1, 1}", "{0, 1}"})
            points.append(point(at, nullptr, nullptr, c.pointRadius));
        layer.insert(s("points"), points);
        const DocumentLoadResult result = loadDocumentFromData(zipOf(loadertest::documentEntries({layer})), s("R.sketch"));
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const BezierPath &path = onlyLayer(result)->valueForKey(s("bezierPath")).toPath();
        // Move to the end of the first corner, then per corner a line and a quarter circle, then close.
        ASSERT_EQ(path.elements.size(), 1u + 4 * 2 + 1);
        // With a radius of 10 the path starts at (10, 0), runs to (90, 0), then curves to (100,
        // 10).
        expectNear(path.elements[0].points[0], {c.expectedInset, 0});
        EXPECT_EQ(path.elements[1].kind, PathElement::Kind::Line);
        expectNear(path.elements[1].points[0], {c.width - c.expectedInset, 0});
        const PathElement &corner = path.elements[2];
        EXPECT_EQ(corner.kind, PathElement::Kind::Curve);
        expectNear(corner.points[2], {c.width, c.expectedInset});
        // 0.5523 is the usual factor for drawing a quarter circle with one cubic curve. The first
        // control point lies that fraction of the inset past the line's end: 95.523 for a radius
        // of 10.
        EXPECT_NEAR(corner.points[0].x, c.width - c.expectedInset + 0.5523 * c.expectedInset, 1e-3);
        EXPECT_EQ(path.elements.back().kind, PathElement::Kind::Close);
        // The path is in the layer's own coordinates. The frame's origin (10, 20) is not added, so
        // the bounds start at (0, 0) and have the frame's size.
        const Rect bounds = path.controlPointBounds();
        expectNear({bounds.x, bounds.y}, {0, 0});
        expectNear({bounds.width, bounds.height}, {c.width, c.height});
    }

    // An open two-point path is a line; the shape group says so.
    const QJsonObject line{{s("_class"), s("shapePath")}, {s("do_objectID"), s("L")}, {s("frame"), rect(0, 0, 0, 40)},
                           {s("isClosed"), false}, {s("points"), QJsonArray{point("{0, 0}"), point("{0, 1}")}}};
    // A width of 0 and a height of 40 scale the points to (0, 0) and (0, 40), which makes a
    // vertical line.
    const DocumentLoadResult lineDoc = loadDocumentFromData(zipOf(loadertest::documentEntries({line})), s("L.sketch"));
    ASSERT_TRUE(lineDoc.ok()) << lineDoc.error.toStdString();
    // The file's shapePath comes back wrapped in a shape group, and that group answers the line
    // questions.
    const ObjectPtr group = onlyLayer(lineDoc);
    EXPECT_TRUE(group->valueForKey(s("isLine")).toBool());
    EXPECT_TRUE(group->valueForKey(s("isVerticalLine")).toBool());
    EXPECT_FALSE(group->valueForKey(s("isHorizontalLine")).toBool());

    // Curves take the control points from the segment's two ends, scaled by the frame.
    const QJsonObject curve{{s("_class"), s("oval")}, {s("do_objectID"), s("O")}, {s("frame"), rect(0, 0, 200, 100)}, {s("isClosed"), true},
                            {s("points"), QJsonArray{point("{0.5, 0}", "{1, 0}", "{0, 0}"), point("{0.5, 1}", "{0, 1}", "{1, 1}")}}};
    // In a 200 by 100 frame, the segment from the first point takes its first control point from
    // that point's curveFrom {1, 0}, giving (200, 0). It takes its second from the next point's
    // curveTo {1, 1}, giving (200, 100), and ends at {0.5, 1}, giving (100, 100).
    const DocumentLoadResult ovalDoc = loadDocumentFromData(zipOf(loadertest::documentEntries({curve})), s("O.sketch"));
    ASSERT_TRUE(ovalDoc.ok());
    const BezierPath &oval = onlyLayer(ovalDoc)->valueForKey(s("bezierPath")).toPath();
    // Two points on a closed path give a move, one curve per segment (two in all), and a close.
    ASSERT_EQ(oval.elements.size(), 4u);
    EXPECT_EQ(oval.elements[1].kind, PathElement::Kind::Curve);
    EXPECT_EQ(oval.elements[1].points[0], (Point{200, 0}));
    EXPECT_EQ(oval.elements[1].points[1], (Point{200, 100}));
    EXPECT_EQ(oval.elements[1].points[2], (Point{100, 100}));
}

TEST(HostDocumentLoaderInput, OverridesNestByLayerPath)
{
    // Each overrideName holds a layer path split by "/" and a suffix after an underscore. The path
    // nests the dictionaries, and the suffix decides how the value is stored.
    const QJsonArray overrides{
        QJsonObject{{s("overrideName"), s("AAA_stringValue")}, {s("value"), s("Top text")}},
        QJsonObject{{s("overrideName"), s("BBB/CCC_stringValue")}, {s("value"), s("Nested text")}},
        QJsonObject{{s("overrideName"), s("BBB_symbolID")}, {s("value"), s("SYM-2")}},
        QJsonObject{{s("overrideName"), s("BBB/DDD_image")},
                    {s("value"), QJsonObject{{s("_class"), s("MSJSONFileReference")}, {s("_ref_class"), s("MSImageData")}, {s("_ref"), s("images/i.png")}}}},
        QJsonObject{{s("overrideName"), s("EEE_layerStyle")}, {s("value"), s("STYLE")}},
        QJsonObject{{s("overrideName"), s("no-suffix")}, {s("value"), s("x")}},
    };
    const QJsonObject instance{{s("_class"), s("symbolInstance")}, {s("do_objectID"), s("I")}, {s("symbolID"), s("SYM-1")},
                               {s("frame"), rect(0, 0, 10, 10)}, {s("overrideValues"), overrides}};
    // images/i.png is added so that the DDD image override resolves to real bytes.
    const DocumentLoadResult result = loadDocumentFromData(
        zipOf(with(loadertest::documentEntries({instance}), s("images/i.png"), QByteArray("png bytes"))), s("I.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const Dictionary &o = onlyLayer(result)->valueForKey(s("overrides")).toDictionary();
    // Only AAA and BBB become keys: the layerStyle override and the name without a suffix leave
    // nothing, while BBB collects its three overrides.
    EXPECT_EQ(o.keys(), (std::vector<DictKey>{s("AAA"), s("BBB")}));
    EXPECT_EQ(o.value(s("AAA")).toString(), s("Top text"));
    const Dictionary &nested = o.value(s("BBB")).toDictionary();
    EXPECT_EQ(nested.value(s("CCC")).toString(), s("Nested text"));
    // The symbolID suffix becomes a key of BBB's dictionary, beside the layer names CCC and DDD.
    EXPECT_EQ(nested.value(s("symbolID")).toString(), s("SYM-2"));
    const ObjectPtr image = nested.value(s("DDD")).toObject();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->send(s("image")).toObject(), image); // an image override answers "image"
    EXPECT_EQ(image->send(s("data")).toBytes(), QByteArray("png bytes"));
    // The hash is the one imageDataHash gives for the same bytes.
    EXPECT_EQ(image->valueForKey(s("hash")).toInt(), imageDataHash(QByteArray("png bytes")));
}

TEST(HostDocumentLoaderInput, UnknownClassesAreNoLayerKindAndMasksMarkTheirSiblings)
{
    QJsonObject mask = rectangleLayer(s("M"), 10, 10);
    mask.insert(s("hasClippingMask"), true);
    QJsonObject breaker = rectangleLayer(s("B"), 10, 10);
    breaker.insert(s("shouldBreakMaskChain"), true);
    const QJsonObject hotspot{{s("_class"), s("hotspot")}, {s("do_objectID"), s("H")}, {s("name"), s("Link")}, {s("frame"), rect(0, 0, 5, 5)}};
    // The children in order: U before any mask, the mask M, X after it, the hotspot H, and B,
    // which breaks the chain.
    const QJsonObject group{{s("_class"), s("group")}, {s("do_objectID"), s("G")}, {s("frame"), rect(0, 0, 50, 50)},
                            {s("layers"), QJsonArray{rectangleLayer(s("U"), 1, 1), mask, rectangleLayer(s("X"), 1, 1), hotspot, breaker}}};
    const DocumentLoadResult result = loadDocumentFromData(zipOf(loadertest::documentEntries({group})), s("M.sketch"));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const auto children = layersOf(onlyLayer(result));
    ASSERT_EQ(children.size(), 5u);
    // The pair (isMasked, isPartOfClippingMask) for one child.
    const auto flags = [&](size_t i) {
        return std::pair(children[i]->valueForKey(s("isMasked")).toBool(), children[i]->valueForKey(s("isPartOfClippingMask")).toBool());
    };
    EXPECT_EQ(flags(0), std::pair(false, false));
    EXPECT_EQ(flags(1), std::pair(false, true)); // the mask itself
    // X follows the mask, so it is both masked and part of the clipping mask.
    EXPECT_EQ(flags(2), std::pair(true, true));
    EXPECT_EQ(flags(4), std::pair(false, false)); // breaks the chain
    // The hotspot is left out of the mask checks. It becomes MSUnknownLayer, is not kind of
    // MSLayer, and keeps the file's class name as fileClass.
    EXPECT_EQ(children[3]->className(), s("MSUnknownLayer"));
    EXPECT_FALSE(children[3]->isKindOfClass(s("MSLayer")));
    EXPECT_EQ(children[3]->valueForKey(s("fileClass")).toString(), s("hotspot"));
}

TEST(HostDocumentLoaderInput, ThousandsOfLayersLoadWithoutABlowUp)
{
    QJsonArray artboards;
    // 40 artboards of 150 layers each, alternating rectangles with a radius of 4 and one-run
    // texts: 6000 layers in all. The ids a * 1000 + i stay distinct because i stays below 1000.
    for (int a = 0; a < 40; ++a) {
        QJsonArray layers;
        for (int i = 0; i < 150; ++i) {
            QJsonObject text{{s("_class"), s("text")}, {s("do_objectID"), QString::number(a * 1000 + i)}, {s("frame"), rect(i, i, 100, 20)},
                             {s("attributedString"), QJsonObject{{s("string"), s("Hello")},
                                                                 {s("attributes"), QJsonArray{QJsonObject{{s("location"), 0}, {s("length"), 5}}}}}}};
            layers.append(i % 2 ? text : rectangleLayer(QString::number(a * 1000 + i), 30, 30, 4));
        }
        artboards.append(QJsonObject{{s("_class"), s("artboard")}, {s("do_objectID"), QString::number(a)}, {s("frame"), rect(a * 500, 0, 400, 800)},
                                     {s("layers"), layers}});
    }
    const QByteArray bytes = zipOf(loadertest::documentEntries(artboards));
    QElapsedTimer timer;
    timer.start();
    const DocumentLoadResult result = loadDocumentFromData(bytes, s("Big.sketch"));
    const qint64 elapsed = timer.elapsed();
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // onlyLayer is the first artboard, which must keep all 150 of its children.
    EXPECT_EQ(layersOf(onlyLayer(result)).size(), 150u);
    // Not a timing test (the benchmark measures speed): the bound is far above a normal load (about
    // 0.2 s) and only catches a cost that grows out of all proportion, even on a busy or
    // instrumented build.
    EXPECT_LT(elapsed, 30000) << "6000 layers took " << elapsed << " ms";
}

TEST(HostDocumentLoaderInput, DamagedArchivesGiveAnErrorOrADocumentNeverACrash)
{
    // The entries kept uncompressed, so that changed bytes reach the JSON readers too.
    std::vector<ZipEntry> entries;
    const QString fixture = s("ref59-symbol-overrides.sketch");
    const QJsonObject document = loadertest::fixtureJson(fixture, s("document.json"));
    entries.push_back({s("document.json"), loadertest::fixtureEntry(fixture, s("document.json")), true});
    entries.push_back({s("meta.json"), loadertest::fixtureEntry(fixture, s("meta.json")), true});
    // The first page's _ref plus ".json" names the page's entry, the same mapping the
    // page-reference cases above rely on.
    const QString page = document.value(s("pages")).toArray()[0].toObject().value(s("_ref")).toString() + s(".json");
    entries.push_back({page, loadertest::fixtureEntry(fixture, page), true});
    const QByteArray original = zipOf(entries);
    // The undamaged archive must load, so any failure below comes from the changed bytes.
    ASSERT_TRUE(loadDocumentFromData(original, s("Fine.sketch")).ok());

    quint32 seed = 12345;
    // A linear congruential generator with a fixed seed makes the same damage on every run, so a
    // failure can be repeated.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int errors = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = original;
        // Four bytes per round, each at a pseudo-random position and set to a pseudo-random value;
        // the same position may be hit twice.
        for (int flips = 0; flips < 4; ++flips)
            damaged[static_cast<qsizetype>(next() % static_cast<quint32>(damaged.size()))] = static_cast<char>(next() & 0xff);
        const DocumentLoadResult result = loadDocumentFromData(damaged, s("Damaged.sketch"));
        // ok and an empty error must agree: a failed load always gives a message, and a successful
        // one gives none.
        EXPECT_EQ(result.ok(), result.error.isEmpty());
        if (!result.ok()) {
            ++errors;
            EXPECT_TRUE(result.error.startsWith(s("The document \"Damaged.sketch\""))) << result.error.toStdString();
        }
    }
    // At least one of the 300 rounds must fail, which shows the damage reaches data the loader
    // checks.
    EXPECT_GT(errors, 0);
}
