// How the renderer sets text: text whose width follows it is never cut, lines keep the height they
// are set to, and the same text gives the same pixels on any thread in any order.
#include <gtest/gtest.h>

#include "host/Object.h"
#include "host/Renderer.h"
#include "tests/host/RendererTestSupport.h"

#include <QImage>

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

struct TextSpec {
    QString text;
    QString font = s(kMissingFace);
    double size = 24;
    QRectF frame{0, 0, 300, 40};
    int behaviour = 0; // 0: the width follows the text; 1: fixed width, wrapped
    double lineHeight = 0;
};

ObjectPtr textLayer(const TextSpec &spec)
{
    const ObjectPtr paragraph = makeObject(s("NSParagraphStyle"), {{s("alignment"), 0}});
    if (spec.lineHeight > 0) {
        paragraph->setValue(s("minimumLineHeight"), spec.lineHeight);
        paragraph->setValue(s("maximumLineHeight"), spec.lineHeight);
    }
    auto attributes = std::make_shared<Dictionary>(Dictionary{{key(s("NSFont")), makeFont(spec.font, spec.size)},
                                                              {key(s("NSColor")), makePlatformColor(0, 0, 0)},
                                                              {key(s("NSParagraphStyle")), paragraph}});
    AttributedString styled{spec.text, {TextRun{0, spec.text.size(), attributes}}};
    return makeObject(s("MSTextLayer"), {{s("objectID"), s("T1")},
                                         {s("isVisible"), true},
                                         {s("frame"), msRect(spec.frame.x(), spec.frame.y(), spec.frame.width(), spec.frame.height())},
                                         {s("textBehaviour"), spec.behaviour},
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
    TextSpec spec{s("Icons Core")};
    const Drawn roomy = draw(textLayer(spec));
    const QRectF whole = inkInParent(roomy);
    ASSERT_GT(whole.width(), 80);
    spec.frame = QRectF(0, 0, 60, 40);
    const ObjectPtr narrow = textLayer(spec);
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
    spec.behaviour = 1;
    spec.text = s("Icons\u00A0Core");
    setLayers(master, {textLayer(spec)});
    EXPECT_LE(inkInParent(draw(instance)).right(), 60);
}

TEST(HostRendererText, LinesKeepTheirHeightAndGlyphsRiseAboveTightLines)
{
    // Capitals of 60 points on lines of 20: each line's box starts 20 points below the one before,
    // its glyphs stand on its descender line and reach far above it, above the text's frame for
    // the first line. The letters stand in columns of their own so each line can be measured.
    TextSpec spec{s("H\n\u2003\u2003H\n\u2003\u2003\u2003\u2003H"), s("Inter-Bold"), 60, QRectF(20, 120, 360, 60), 1, 20};
    const ObjectPtr text = textLayer(spec);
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
