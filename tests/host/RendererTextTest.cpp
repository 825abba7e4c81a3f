// How the renderer sets text: text whose width follows it is never cut, lines keep the height they
// are set to, text of a stand-in face is fitted to the box the host measured for its own face,
// and the same text gives the same pixels on any thread in any order.
#include <gtest/gtest.h>

#include "host/DocumentLoader.h"
#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/LoaderTestSupport.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace host;
using host::test::inkBounds;
using host::test::inkCount;
using host::test::msRect;
using host::test::pngBytes;
using host::test::s;

namespace {

// A face no machine has: the renderer draws it in a stand-in.
const char *const kMissingFace = "VendorGrotesk-Regular";

struct TextSetting {
    QString text;
    QString font = s(kMissingFace);
    double size = 24;
    QRectF frame{0, 0, 300, 40};
    int behaviour = 0; // 0: the width follows the text; 1: fixed width, wrapped
    double lineHeight = 0;
};

ObjectPtr textLayer(const TextSetting &setting)
{
    const ObjectPtr paragraph = makeObject(s("NSParagraphStyle"), {{s("alignment"), 0}});
    if (setting.lineHeight > 0) {
        paragraph->setValue(s("minimumLineHeight"), setting.lineHeight);
        paragraph->setValue(s("maximumLineHeight"), setting.lineHeight);
    }
    auto attributes = std::make_shared<Dictionary>(Dictionary{{key(s("NSFont")), makeFont(setting.font, setting.size)},
                                                              {key(s("NSColor")), makePlatformColor(0, 0, 0)},
                                                              {key(s("NSParagraphStyle")), paragraph}});
    AttributedString styled{setting.text, {TextRun{0, setting.text.size(), attributes}}};
    return makeObject(s("MSTextLayer"), {{s("objectID"), s("T1")},
                                         {s("isVisible"), true},
                                         {s("frame"), msRect(setting.frame.x(), setting.frame.y(), setting.frame.width(), setting.frame.height())},
                                         {s("textBehaviour"), setting.behaviour},
                                         {s("attributedStringValue"), std::move(styled)}});
}

ObjectPtr group(const char *cls, const QRectF &frame, const std::vector<ObjectPtr> &children)
{
    ObjectPtr g = makeObject(s(cls), {{s("name"), s("Group")}, {s("isVisible"), true},
                                      {s("frame"), msRect(frame.x(), frame.y(), frame.width(), frame.height())}});
    setLayers(g, children);
    return g;
}

// A symbol master and an instance of it; lying on one page, the instance finds its master.
ObjectPtr masterOf(const QString &symbolID, const QRectF &frame, const std::vector<ObjectPtr> &children)
{
    const ObjectPtr master = group("MSSymbolMaster", frame, children);
    master->setValue(s("symbolID"), symbolID);
    return master;
}

ObjectPtr instanceOf(const QString &symbolID, const QRectF &frame, const Dictionary &overrides = {})
{
    return makeObject(s("MSSymbolInstance"), {{s("isVisible"), true},
                                              {s("objectID"), s("I1")},
                                              {s("symbolID"), symbolID},
                                              {s("frame"), msRect(frame.x(), frame.y(), frame.width(), frame.height())},
                                              {s("overrides"), overrides}});
}

// A layer drawn over the area it covers, and where that area lies in its parent.
struct Drawn {
    QImage image;
    QPointF origin;
};

Drawn draw(const ObjectPtr &layer, double scale = 1, const SymbolResolver &resolver = {})
{
    const Renderer renderer(resolver);
    const Rect area = renderer.coveredRect(layer);
    return {renderer.render(layer, area, scale), QPointF(area.x, area.y)};
}

// The inked box of a drawn layer, in its parent's coordinates (points at scale 1).
QRectF inkInParent(const Drawn &drawn)
{
    return QRectF(inkBounds(drawn.image)).translated(drawn.origin);
}

} // namespace

TEST(HostRendererText, TextWhoseWidthFollowsItIsNeverCut)
{
    // The frame is the host's measure of the text in its own face: the stand-in is wider, and
    // runs past the frame's end, in the layer's own image and through an instance alike.
    TextSetting setting{s("Icons Core")};
    const Drawn roomy = draw(textLayer(setting));
    const QRectF whole = inkInParent(roomy);
    ASSERT_GT(whole.width(), 80);
    setting.frame = QRectF(0, 0, 60, 40);
    const ObjectPtr narrow = textLayer(setting);
    const Drawn alone = draw(narrow);
    EXPECT_EQ(inkInParent(alone), whole) << "the whole text, past the frame's end";
    EXPECT_EQ(inkCount(alone.image), inkCount(roomy.image));

    const ObjectPtr instance = instanceOf(s("M1"), QRectF(0, 0, 60, 40));
    const ObjectPtr master = masterOf(s("M1"), QRectF(0, 100, 60, 40), {narrow});
    const ObjectPtr page = group("MSPage", QRectF(), {instance, master});
    const Drawn throughInstance = draw(instance);
    EXPECT_EQ(inkInParent(throughInstance), whole);
    EXPECT_EQ(inkCount(throughInstance.image), inkCount(roomy.image));

    // Text of a fixed width is still cut at the instance's box.
    setting.behaviour = 1;
    setting.text = s("Icons\u00A0Core");
    setLayers(master, {textLayer(setting)});
    EXPECT_LE(inkInParent(draw(instance)).right(), 60);
}

TEST(HostRendererText, LinesKeepTheirHeightAndGlyphsRiseAboveTightLines)
{
    // Capitals of 60 points on lines of 20: each line's box starts 20 points below the one before,
    // its glyphs stand on its descender line and reach far above it, above the text's frame for
    // the first line. The letters stand in columns of their own so each line can be measured.
    TextSetting setting{s("H\n\u2003\u2003H\n\u2003\u2003\u2003\u2003H"), s("Inter-Bold"), 60, QRectF(20, 120, 360, 60), 1, 20};
    const ObjectPtr text = textLayer(setting);
    const ObjectPtr board = group("MSArtboardGroup", QRectF(0, 0, 400, 180), {text});
    const QImage image = draw(board).image;
    std::vector<QRect> letters;
    int column = 0;
    while (column < image.width() && letters.size() < 3) {
        QRect letter;
        for (; column < image.width(); ++column) {
            const QRect stripe = inkBounds(image.copy(column, 0, 1, image.height()), 128).translated(column, 0);
            if (stripe.isEmpty() && !letter.isEmpty())
                break;
            letter = letter.united(stripe);
        }
        if (!letter.isEmpty())
            letters.push_back(letter);
    }
    ASSERT_EQ(letters.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // A capital H of Inter at 60 points is about 44 points tall; its descender line lies 12 to
        // 18 points above its line's bottom.
        const double lineBottom = 120 + 20.0 * double(i + 1);
        EXPECT_NEAR(letters[i].height(), 44, 3);
        EXPECT_LE(letters[i].bottom() + 1, lineBottom - 12) << "line " << i;
        EXPECT_GE(letters[i].bottom() + 1, lineBottom - 18) << "line " << i;
        if (i > 0) {
            EXPECT_NEAR(letters[i].top() - letters[i - 1].top(), 20, 1);
        }
    }
    EXPECT_LT(letters[0].top(), 120 - 20) << "the first line rises above the frame";

    // The text's own image holds what rises above its frame.
    const Drawn alone = draw(text);
    EXPECT_EQ(inkInParent(alone).top(), letters[0].top());
    EXPECT_EQ(inkCount(alone.image), inkCount(image));
}

TEST(HostRendererText, StandInFacesAreFittedToTheHostsGlyphBox)
{
    const TextSetting setting{s("Icons Core")};
    const QRectF natural = inkInParent(draw(textLayer(setting)));
    ASSERT_GT(natural.width(), 100);
    const auto fitted = [&](const TextSetting &text, const Value &glyphBounds) {
        const ObjectPtr layer = textLayer(text);
        layer->setValue(s("glyphBounds"), glyphBounds);
        return layer;
    };

    // The host's glyphs were narrower, further right and lower: the stand-in's are stretched and
    // moved into the host's box (its left and top edges within a point inside the box's, its
    // width up to two points short), give or take a pixel of anti-aliasing.
    const Rect host{10, natural.top() + 6, 90, natural.height() + 1};
    const QRectF placed = inkInParent(draw(fitted(setting, host)));
    EXPECT_GE(placed.left(), host.x - 1);
    EXPECT_LE(placed.left(), host.x + 2);
    EXPECT_GE(placed.top(), host.y - 1);
    EXPECT_LE(placed.top(), host.y + 2);
    EXPECT_GE(placed.width(), host.width - 3);
    EXPECT_LE(placed.width(), host.width + 1);

    // Nothing changes where the measurement cannot be of this text or the face is the document's
    // own: the same pixels as without a measurement.
    const QByteArray plain = pngBytes(draw(textLayer(setting)).image);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *what;
        Value glyphBounds;
    } ignored[] = {
        {"empty", Rect{10, 5, 0, 18}},
        {"not a number", Rect{10, nan, 90, 18}},
        {"a size without a place, as older files keep it", Rect{0, 0, 90, 18}},
        {"elsewhere", Rect{400, 200, 90, 18}},
        {"not a rect", s("{{10, 5}, {90, 18}}")},
    };
    for (const auto &c : ignored)
        EXPECT_EQ(pngBytes(draw(fitted(setting, c.glyphBounds)).image), plain) << c.what;
    TextSetting installed = setting;
    installed.font = s("Inter-Regular");
    EXPECT_EQ(pngBytes(draw(fitted(installed, host)).image), pngBytes(draw(textLayer(installed)).image))
        << "the document's own face is drawn as it is";

    // A stretch beyond twice the width cannot be of this text set in another face: it stops at
    // twice.
    const QRectF stretched = inkInParent(draw(fitted(setting, Rect{natural.left(), natural.top(), natural.width() * 5, natural.height()})));
    EXPECT_NEAR(stretched.width(), natural.width() * 2, 3);

    // Turned and flipped layers are fitted in their own coordinates.
    const ObjectPtr turned = fitted(setting, host);
    turned->setValue(s("rotation"), 90.0);
    turned->setValue(s("isFlippedHorizontal"), true);
    const QRectF turnedInk = inkInParent(draw(turned));
    EXPECT_NEAR(turnedInk.width(), placed.height(), 1);
    EXPECT_NEAR(turnedInk.height(), placed.width(), 1);
}

TEST(HostRendererText, WrappedStandInTextTakesTheHostsNumberOfLines)
{
    // The stand-in is wider and wraps into more lines than the host's two; fitted, it takes two
    // lines again, and its glyphs reach no further down than the host's.
    TextSetting setting{s("one two three four five six seven"), s(kMissingFace), 20, QRectF(0, 0, 130, 80), 1};
    const QRectF natural = inkInParent(draw(textLayer(setting)));
    ASSERT_GT(natural.height(), 50) << "the stand-in wraps into three lines or more";
    const ObjectPtr layer = textLayer(setting);
    const Rect host{1, natural.top(), 128, 40};
    layer->setValue(s("glyphBounds"), host);
    const QRectF placed = inkInParent(draw(layer));
    EXPECT_LE(placed.bottom(), host.y + host.height + 1);
    EXPECT_GT(placed.height(), 30) << "two lines";
    EXPECT_LE(placed.right(), host.x + host.width + 1);
}

TEST(HostRendererText, InstancesFitOnlyTheTextTheHostMeasured)
{
    TextSetting setting{s("Icons Core")};
    setting.frame = QRectF(0, 0, 160, 40);
    const QRectF natural = inkInParent(draw(textLayer(setting)));
    const Rect host{12, natural.top() + 6, 100, natural.height() + 1};
    const ObjectPtr measured = textLayer(setting);
    measured->setValue(s("glyphBounds"), host);
    const ObjectPtr same = instanceOf(s("M1"), QRectF(0, 0, 160, 40), Dictionary{{key(s("T1")), setting.text}});
    const ObjectPtr other = instanceOf(s("M1"), QRectF(0, 50, 160, 40), Dictionary{{key(s("T1")), s("Other words")}});
    const ObjectPtr page = group("MSPage", QRectF(), {same, other, masterOf(s("M1"), QRectF(0, 100, 160, 40), {measured})});
    // The stored text is the text measured: fitted.
    const QRectF sameInk = inkInParent(draw(same));
    EXPECT_GE(sameInk.left(), host.x - 1);
    EXPECT_LE(sameInk.left(), host.x + 2);
    // Another text was not measured: set as it comes, as without a measurement.
    const QByteArray withMeasure = pngBytes(draw(other).image);
    measured->setValue(s("glyphBounds"), Value());
    EXPECT_EQ(pngBytes(draw(other).image), withMeasure);
}

TEST(HostRendererText, TheSameTextGivesTheSameBytesOnAnyThreadInAnyOrder)
{
    // Large and small text of several faces, drawn at the export's scales: a thread that drew a
    // face small before it draws it large must give the same pixels as one that did not.
    std::vector<ObjectPtr> layers;
    for (const char *font : {"Inter-Bold", "Roboto-Regular", "Helvetica", kMissingFace})
        for (const double size : {11.0, 17.0, 33.0, 72.0})
            layers.push_back(textLayer({s("Type something jolly, Wg 0123 fi"), s(font), size, QRectF(0, 0, size * 16, size * 1.3)}));
    struct Job {
        size_t layer;
        double scale;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < layers.size(); ++i)
        for (const double scale : {0.37, 1.0, 2.0})
            jobs.push_back({i, scale});
    const auto run = [&](const Job &job) { return pngBytes(draw(layers[job.layer], job.scale).image); };

    std::vector<QByteArray> alone(jobs.size());
    std::thread([&] {
        for (size_t i = 0; i < jobs.size(); ++i)
            alone[i] = run(jobs[i]);
    }).join();

    constexpr int kThreads = 4;
    std::vector<std::vector<QByteArray>> together(kThreads, std::vector<QByteArray>(jobs.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread takes the jobs in an order of its own: forwards, backwards, in strides.
            for (size_t k = 0; k < jobs.size(); ++k) {
                const size_t i = t == 0 ? k : t == 1 ? jobs.size() - 1 - k : (k * size_t(2 * t + 1)) % jobs.size();
                together[size_t(t)][i] = run(jobs[i]);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(together[size_t(t)][i], alone[i]) << "thread " << t << ", layer " << jobs[i].layer << " at " << jobs[i].scale;
    }
}

TEST(HostRendererText, TheLoaderReadsTheHostsGlyphBox)
{
    const DocumentLoadResult fixture = loadDocument(QStringLiteral(ZK_FIXTURES_DIR "/sketch/ref59-text.sketch"));
    ASSERT_TRUE(fixture.ok()) << fixture.error.toStdString();
    const ObjectPtr page = valueForKey(fixture.document->valueForKey(s("documentData")), s("pages")).toList().at(0).toObject();
    const ObjectPtr headline = layersOf(page).at(0);
    ASSERT_EQ(headline->valueForKey(s("name")).toString(), s("Headline"));
    EXPECT_EQ(headline->valueForKey(s("glyphBounds")).toRect(), (Rect{2, 4, 226, 22}));

    const struct {
        const char *text;
        bool read;
        Rect rect;
    } cases[] = {
        {"{{3, 1}, {188, 31}}", true, {3, 1, 188, 31}},
        {" {{-2.5,0},{1e2, 7}} ", true, {-2.5, 0, 100, 7}},
        {"{3, 1}", false, {}},
        {"{{3, 1}, {188}}", false, {}},
        {"{{a, 1}, {188, 31}}", false, {}},
        {"", false, {}},
    };
    for (const auto &c : cases) {
        const QJsonObject text{{s("_class"), s("text")},
                               {s("do_objectID"), s("T1")},
                               {s("frame"), QJsonObject{{s("_class"), s("rect")}, {s("x"), 0}, {s("y"), 0}, {s("width"), 100}, {s("height"), 20}}},
                               {s("glyphBounds"), s(c.text)},
                               {s("attributedString"), QJsonObject{{s("string"), s("Hello")},
                                                                   {s("attributes"), QJsonArray{QJsonObject{{s("location"), 0}, {s("length"), 5}}}}}}};
        const DocumentLoadResult loaded = loadDocumentFromData(loadertest::makeZip(loadertest::documentEntries(QJsonArray{text})), s("Text.sketch"));
        ASSERT_TRUE(loaded.ok()) << c.text;
        const ObjectPtr layer =
            layersOf(valueForKey(loaded.document->valueForKey(s("documentData")), s("pages")).toList().at(0).toObject()).at(0);
        EXPECT_EQ(layer->valueForKey(s("glyphBounds")).kind() == Value::Kind::RectValue, c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(layer->valueForKey(s("glyphBounds")).toRect(), c.rect) << c.text;
        }
    }
}
