// The export's style and geometry records: their objects for "Data.json", and comparison hashes
// that are equal for equal looks and differ for any visible difference.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <functional>

#include "RecordTestSupport.h"
#include "export/ZKCompare/ZKHashText.h"
#include "export/ZKCompare/ZKRecordSupport.h"
#include "export/ZKInfoObjects/ZKInfoBezierPath/ZKInfoBezierPath.h"
#include "export/ZKInfoObjects/ZKInfoBlur/ZKInfoBlur.h"
#include "export/ZKInfoObjects/ZKInfoBorder/ZKInfoBorder.h"
#include "export/ZKInfoObjects/ZKInfoBorderOption/ZKInfoBorderOption.h"
#include "export/ZKInfoObjects/ZKInfoColor/ZKInfoColor.h"
#include "export/ZKInfoObjects/ZKInfoFill/ZKInfoFill.h"
#include "export/ZKInfoObjects/ZKInfoFrame/ZKInfoFrame.h"
#include "export/ZKInfoObjects/ZKInfoGradient/ZKInfoGradient.h"
#include "export/ZKInfoObjects/ZKInfoShadow/ZKInfoShadow.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTransform/ZKInfoTransform.h"
#include "platform/Log.h"
#include "tests/support/CommaLocale.h"

using namespace zk;
using zk::test::s;

namespace {

// Compares a record's object with the expected JSON text (numbers compare by value).
void expectJson(const QJsonObject &actual, const char *expected)
{
    // Parses the expected text first; a malformed literal fails here with the literal shown, and
    // ASSERT leaves only this helper, so the calling test goes on.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(expected), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << expected;
    // Both sides go through jsonText, so the comparison is on text from one printer, and the
    // spacing and line breaks of the expected literal do not matter.
    EXPECT_EQ(jsonText(actual).toStdString(), jsonText(document.object()).toStdString());
}

bool isUUID(const QString &text)
{
    // Only uppercase hex in groups of 8-4-4-4-12 is accepted; the pattern is compiled once and
    // reused.
    static const QRegularExpression pattern(s("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(text).hasMatch();
}

host::ObjectPtr layerWithFrame(const char *className, host::Rect frame)
{
    // The frame is wrapped as the host keeps it: an MSRect object whose "rect" key holds the
    // rectangle.
    return host::makeObject(s(className), {{s("frame"), host::makeObject(s("MSRect"), {{s("rect"), frame}})}});
}

// Gives a record a fixed origin for its layer, so outline hashes can be taken relative to it.
struct Origin : RequestOriginProtocol {
    host::Point origin;
    explicit Origin(host::Point p) : origin(p) {}
    host::Point requestOriginOfLayer() const override { return origin; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Hash text

TEST(HashText, PartsAreSeparatedAndPrintedTheSameInEveryLocale)
{
    // Switches to a locale with a decimal comma while it lives; the check after the cases confirms
    // that the switch took, so the passing cases show that printing ignores the locale.
    zk::test::CommaLocale comma;
    struct Case {
        double value;
        const char *text;
    };
    // The texts match sixteen significant digits with trailing zeros dropped and exponent form for
    // large values: 1/3 gives sixteen 3s, and 0.3f widened to double, 0.30000001192092895...,
    // rounds to 0.3000000119209290 and loses its last zero.
    const Case cases[] = {{1.0, "1"},       {0.5, "0.5"},   {0.1, "0.1"},  {-2.25, "-2.25"}, {1.0 / 3.0, "0.3333333333333333"},
                          {1e20, "1e+20"},  {123456789012345678.0, "1.234567890123457e+17"}, {0.0, "0"},
                          {static_cast<double>(0.3f), "0.300000011920929"}};
    for (const Case &c : cases)
        EXPECT_EQ(ZKHashText::printNumber(c.value), s(c.text)) << c.text;
    EXPECT_TRUE(comma.active()) << "no locale with a decimal comma could be made";

    const QChar sep = ZKHashText::kSeparator;
    // Parts are joined by kSeparator in call order: true prints as 1, a null QString as "(null)",
    // and the largest unsigned 64-bit value in full.
    EXPECT_EQ(ZKHashText().integer(-3).flag(true).number(0.5).text(s("MSShapeGroup")).text(QString()).unsignedInteger(18446744073709551615ull).value(),
              s("-3") + sep + s("1") + sep + s("0.5") + sep + s("MSShapeGroup") + sep + s("(null)") + sep + s("18446744073709551615"));
    // Parts that would run together alike stay apart; a text cannot fake a separator or be cut
    // short by a zero character.
    EXPECT_NE(ZKHashText().number(1).number(15).md5(), ZKHashText().number(11).number(5).md5());
    // A text holding the separator must hash apart from two separate texts, so a separator inside
    // a text is not taken as a boundary between parts.
    EXPECT_NE(ZKHashText().text(s("a") + sep + s("b")).md5(), ZKHashText().text(s("a")).text(s("b")).md5());
    EXPECT_NE(ZKHashText().text(s("a") + QChar(0) + s("x")).md5(), ZKHashText().text(s("a") + QChar(0) + s("y")).md5());
    // A null record prints like a null text.
    EXPECT_EQ(ZKHashText().record(std::shared_ptr<ZKInfoColor>()).value(), s("(null)"));
}

TEST(RecordSupport, Base64LinesAndIdentifiers)
{
    const QByteArray bytes(100, 'x');
    // 100 bytes make 136 Base64 characters, ceil(100 / 3) = 34 groups of four, which split into
    // lines of 64, 64 and 8 joined by CR LF.
    const QString text = base64Lines(bytes);
    const QStringList lines = text.split(s("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 64);
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), bytes);
    // Empty input gives an empty string, not an empty line.
    EXPECT_EQ(base64Lines(QByteArray()), QString());
    EXPECT_TRUE(isUUID(zkUUIDString()));
    // Each call makes a new identifier.
    EXPECT_NE(zkUUIDString(), zkUUIDString());
}

// ---------------------------------------------------------------------------------------------
// Frame, transform, outline

TEST(FrameRecord, ReadsTheFrameAndHashesOnlyTheSize)
{
    test::ScopedRun run;
    const auto frame = ZKInfoFrame::initWithLayer(layerWithFrame("MSShapeGroup", {10, 20, 1, 15}));
    expectJson(frame->dictionary(), R"({"x":10,"y":20,"width":1,"height":15})");
    // A frame read from a layer reports MSExportRequest as its class, while one made from a bare
    // rectangle reports an empty class, as checked below.
    EXPECT_EQ(frame->tClass(), s("MSExportRequest"));
    EXPECT_EQ(frame->sFrame(), s(" frame >> x: 10 y: 20 width: 1 height: 15"));
    EXPECT_TRUE(frame->isSimpleObject());

    // Only width and height count, and the 1 x 15 / 11 x 5 collision is gone.
    EXPECT_TRUE(frame->copmare(*ZKInfoFrame::initWithRect({500, -3, 1, 15})));
    EXPECT_FALSE(frame->copmare(*ZKInfoFrame::initWithRect({10, 20, 11, 5})));
    // There is no rounding: half a unit of height is a difference.
    EXPECT_FALSE(frame->copmare(*ZKInfoFrame::initWithRect({10, 20, 1, 15.5})));

    // A layer without a frame gives zeros and a parse error.
    const auto none = ZKInfoFrame::initWithLayer(host::makeObject(s("MSLayerGroup")));
    expectJson(none->dictionary(), R"({"x":0,"y":0,"width":0,"height":0})");
    EXPECT_TRUE(run.has("frame", "MSLayerGroup"));
    EXPECT_TRUE(ZKInfoFrame::initWithRect({1, 2, 3, 4})->tClass().isEmpty());
}

TEST(FrameRecord, ReloadWithSliceTakesTheRenderedArea)
{
    const QString cls = s("MSExportRequest class");
    const QString selector = s("exportRequestsFromExportableLayer:");
    // The registry is process-wide, so the method already defined for this selector is kept and
    // put back at the end, or replaced by one that returns nothing if there was none.
    const host::Method *previous = host::ClassRegistry::findMethod(cls, selector);
    const host::Method saved = previous ? *previous : host::Method();

    // The rendered area reaches 10 units left of and above the layer's absolute origin.
    const host::ObjectPtr request = host::makeObject(cls, {{s("scale"), 3.0}, {s("rect"), host::Rect{290, 140, 70, 60}}});
    host::ClassRegistry::defineMethod(cls, selector, [request](host::Object &, const host::List &args) -> host::Value {
        // Returns nothing unless the first argument is an object, and two requests otherwise; the
        // expected numbers come from the second one.
        if (args.empty() || !args.front().toObject())
            return {};
        return host::List{host::makeObject(s("MSExportRequest")), request};
    });

    const host::ObjectPtr layer = layerWithFrame("MSShapeGroup", {100, 50, 50, 40});
    layer->setValue(s("absoluteRect"), host::makeObject(s("MSRect"), {{s("rect"), host::Rect{300, 150, 50, 40}}}));
    const auto frame = ZKInfoFrame::initWithLayer(layer);
    frame->reloadWithSlice();
    expectJson(frame->dictionary(), R"({"x":90,"y":40,"width":70,"height":60})");
    // After the reload the request's scale is 1, and the numbers above show no trace of the 3.
    EXPECT_EQ(request->valueForKey(s("scale")).toDouble(), 1.0);

    // No request: a slice of zeros.
    host::ClassRegistry::defineMethod(cls, selector, [](host::Object &, const host::List &) -> host::Value { return host::List{}; });
    const auto lone = ZKInfoFrame::initWithLayer(layer);
    lone->reloadWithSlice();
    expectJson(lone->dictionary(), R"({"x":-200,"y":-100,"width":0,"height":0})");

    if (saved)
        host::ClassRegistry::defineMethod(cls, selector, saved);
    else
        host::ClassRegistry::defineMethod(cls, selector, [](host::Object &, const host::List &) -> host::Value { return {}; });
}

TEST(TransformRecord, ResetAndRestoreTheHostLayer)
{
    test::ScopedRun run;
    const host::ObjectPtr layer = host::makeObject(
        s("MSShapeGroup"), {{s("isFlippedVertical"), true}, {s("isFlippedHorizontal"), false}, {s("rotation"), 45.0}});
    const auto transform = ZKInfoTransform::initWithLayer(layer);
    // reset clears both flips and the rotation on the host layer, while the record keeps the
    // values it read.
    transform->reset();
    EXPECT_FALSE(layer->valueForKey(s("isFlippedVertical")).toBool());
    EXPECT_EQ(layer->valueForKey(s("rotation")).toDouble(), 0.0);
    // The record keeps what it read.
    expectJson(transform->dictionary(), R"({"isFlippedVertical":true,"isFlippedHorizontal":false,"rotation":45})");
    // A transform adds nothing to a comparison: its hash is empty.
    EXPECT_EQ(transform->hashForComparison(), QString());
    // restore writes the values read at creation back to the host layer.
    transform->restore();
    EXPECT_TRUE(layer->valueForKey(s("isFlippedVertical")).toBool());
    EXPECT_EQ(layer->valueForKey(s("rotation")).toDouble(), 45.0);

    // A layer without rotation: reset skips it and the parse error is recorded.
    const host::ObjectPtr flat = host::makeObject(s("MSTextLayer"), {{s("isFlippedVertical"), false}, {s("isFlippedHorizontal"), true}});
    const auto flatTransform = ZKInfoTransform::initWithLayer(flat);
    // The flips are still cleared when rotation is missing, and the missing key is not created.
    flatTransform->reset();
    EXPECT_FALSE(flat->valueForKey(s("isFlippedHorizontal")).toBool());
    EXPECT_FALSE(flat->hasProperty(s("rotation")));
    EXPECT_TRUE(run.has("rotation", "MSTextLayer"));
}

TEST(OutlineRecord, ElementsCarryTheClosedFlag)
{
    ZKPath rectangle;
    rectangle.moveTo({0, 0});
    rectangle.lineTo({10, 0});
    rectangle.lineTo({10, 5});
    rectangle.lineTo({0, 5});
    rectangle.closePath();
    // The first move carries true because its subpath is closed; the close element has neither
    // points nor a flag.
    expectJson(ZKInfoBezierPath::initWithBezierPath(rectangle, {})->dictionary(), R"({"data":[
        {"type":"CGPathMoveToPoint","points":[{"x":0,"y":0}],"didClosePath":true},
        {"type":"CGPathAddLineToPoint","points":[{"x":10,"y":0}],"didClosePath":false},
        {"type":"CGPathAddLineToPoint","points":[{"x":10,"y":5}],"didClosePath":false},
        {"type":"CGPathAddLineToPoint","points":[{"x":0,"y":5}],"didClosePath":false},
        {"type":"CGPathCloseSubpath"}]})");

    // From the host's value: a curve keeps its control points first; an open first subpath makes
    // the second move say so.
    host::BezierPath open;
    open.moveTo({0, 0});
    // curveTo takes the end point first, but the element lists the two control points before the
    // end.
    open.curveTo({10, 10}, {1, 2}, {3, 4});
    open.moveTo({20, 20});
    open.lineTo({30, 20});
    expectJson(ZKInfoBezierPath::initWithBezierPath(ZKPath::fromHostValue(open), {})->dictionary(), R"({"data":[
        {"type":"CGPathMoveToPoint","points":[{"x":0,"y":0}],"didClosePath":true},
        {"type":"CGPathAddCurveToPoint","points":[{"x":1,"y":2},{"x":3,"y":4},{"x":10,"y":10}],"didClosePath":false},
        {"type":"CGPathMoveToPoint","points":[{"x":20,"y":20}],"didClosePath":false},
        {"type":"CGPathAddLineToPoint","points":[{"x":30,"y":20}],"didClosePath":false}]})");

    // Neither a missing path nor a host value that is not a path gives a null list: "data" stays
    // an empty array.
    expectJson(ZKInfoBezierPath::initWithBezierPath(std::nullopt, {})->dictionary(), R"({"data":[]})");
    expectJson(ZKInfoBezierPath::initWithBezierPath(ZKPath::fromHostValue(host::Value(3)), {})->dictionary(), R"({"data":[]})");
}

TEST(OutlineRecord, HashIsTakenRelativeToTheFrameOrigin)
{
    // A closed three-sided figure starting at (x, y); the same shape moved by its layer's origin
    // must hash the same.
    const auto square = [](double x, double y) {
        ZKPath p;
        p.moveTo({x, y});
        p.lineTo({x + 10, y});
        p.lineTo({x + 10, y + 10});
        p.closePath();
        return p;
    };
    const auto here = std::make_shared<Origin>(host::Point{0, 0});
    const auto there = std::make_shared<Origin>(host::Point{100, 40});
    const auto a = ZKInfoBezierPath::initWithBezierPath(square(0, 0), here);
    const auto b = ZKInfoBezierPath::initWithBezierPath(square(100, 40), there);
    // Both squares sit at their layer's origin, so their relative paths and their hashes match;
    // one unit lower does not.
    EXPECT_TRUE(a->copmare(*b));
    EXPECT_FALSE(a->copmare(*ZKInfoBezierPath::initWithBezierPath(square(100, 41), there)));

    ZKPath evenOdd = square(0, 0);
    evenOdd.setWindingRule(host::BezierPath::EvenOdd);
    // The winding rule enters the hash.
    EXPECT_FALSE(a->copmare(*ZKInfoBezierPath::initWithBezierPath(evenOdd, here)));

    // The archived form is fixed text, so the hash is the same on every machine and run.
    ZKPath small;
    small.moveTo({0, 0.5});
    small.curveTo({1, 2}, {3, 4}, {-5, 6.25});
    small.closePath();
    // The winding rule is written as fill-rule, and the numbers are printed in short form, 0.5 and
    // 6.25, with no locale formatting.
    EXPECT_EQ(small.archivedData(), QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><path fill-rule=\"nonzero\" "
                                               "d=\"M0 0.5C1 2 3 4 -5 6.25Z\"/></svg>"));
    // The MD5 of that archive in Base64, lines of 64 characters joined by CR LF (md5sum).
    EXPECT_EQ(ZKInfoBezierPath::initWithBezierPath(small, {})->hashForComparison(), s("C0468787CAE28FD2F11E89F66ECE7EC7"));
    // The stored path itself is not moved.
    EXPECT_EQ(*b->bezierPath(), square(100, 40));
}

// ---------------------------------------------------------------------------------------------
// Colour, gradient, blur

TEST(ColourRecord, HostPlatformAndTextPaths)
{
    const auto host = ZKInfoColor::initWithColor(host::makeColor(1, 0.5, 0, 1));
    // The hex comes from truncation, not rounding: green 0.5 × 255 = 127.5 becomes 127, 7F. A
    // colour from the host has no leading '#', unlike those from the text and platform paths
    // below.
    expectJson(host->dictionary(), R"({"hex":"FF7F00","alpha":1,"red":1,"green":0.5,"blue":0})");
    // The MD5 of "1", the unit separator and "FF0000": alpha, then hex (md5sum).
    EXPECT_EQ(ZKInfoColor::initWithColor(host::makeColor(1, 0, 0, 1))->hashForComparison(), s("2E548EC80210DFFAE38BE08DB8E9D0F5"));

    // Components outside [0, 1] from a document file still give six digits.
    EXPECT_EQ(ZKInfoColor::initWithColor(host::makeColor(1.7, -0.2, std::nan(""), 1))->hex(), s("FF0000"));
    // Values on a 0–255 scale are not recognised as such: 255 and 128 both clamp to FF, while 0.5
    // gives 7F.
    EXPECT_EQ(ZKInfoColor::initWithColor(host::makeColor(255, 128, 0.5, 1))->hex(), s("FFFF7F"));

    // The text path keeps the four numbers inside the parentheses, whatever name comes before
    // them.
    const auto text = ZKInfoColor::initWithInfo(s("NSCalibratedRGBColorSpace(1,0.5,0,1)"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->hex(), s("#FF7F00"));
    const auto widened = ZKInfoColor::initWithInfo(s("rgb( 0.3, 0.3 ,0.3,0.25)"));
    // Components are read in single precision and widened, so 0.3 becomes
    // 0.300000011920928955078125; 0.25 is exact in both.
    EXPECT_EQ(widened->red(), 0.300000011920928955078125);
    EXPECT_EQ(widened->green(), 0.300000011920928955078125);
    EXPECT_EQ(widened->alpha(), 0.25);
    EXPECT_EQ(ZKInfoColor::initWithInfo(s("0.4,0.2,1,1"))->red(), 0.0); // no "(": red is 0
    // Exponent notation is read (1e1 is 10), and a part that is not a number does not reject the
    // colour.
    EXPECT_EQ(ZKInfoColor::initWithInfo(s("c(x,1e1,-2,0.5)"))->green(), 10.0);
    // Exactly four components are needed: three or five give no record, and so does a missing
    // text.
    EXPECT_FALSE(ZKInfoColor::initWithInfo(s("c(1,0,0)")));
    EXPECT_FALSE(ZKInfoColor::initWithInfo(s("c(1,0,0,1,1)")));
    EXPECT_FALSE(ZKInfoColor::initWithInfo(std::nullopt));
    EXPECT_FALSE(ZKInfoColor::initWithColor(host::Value()));

    const auto platform = ZKInfoColor::initWithNSColor(host::makePlatformColor(0, 0, 1, 0.5));
    // Platform colours carry the '#' in their hex.
    expectJson(platform->dictionary(), R"({"hex":"#0000FF","alpha":0.5,"red":0,"green":0,"blue":1})");
    const auto pattern = ZKInfoColor::initWithNSColor(host::makeObject(s("NSColor"), {{s("alphaComponent"), 1.0}}));
    // A platform colour that offers only an alpha gets a null hex and zero components.
    expectJson(pattern->dictionary(), R"({"hex":null,"alpha":1,"red":0,"green":0,"blue":0})");

    // Alpha and hex decide the hash.
    EXPECT_FALSE(host->copmare(*ZKInfoColor::initWithColor(host::makeColor(1, 0.5, 0, 0.9))));
    // Blue 0.001 × 255 truncates to 0, so the hex stays FF7F00 and the two colours compare equal.
    EXPECT_TRUE(host->copmare(*ZKInfoColor::initWithColor(host::makeColor(1, 0.5, 0.001, 1))));
}

TEST(GradientRecord, DictionaryAndHash)
{
    test::ScopedRun run;
    const auto stop = [](double position, const host::ObjectPtr &color) {
        // A stop wraps its position and its colour; a null colour comes out as a JSON null.
        return host::Value(host::makeObject(s("MSGradientStop"), {{s("position"), position}, {s("color"), color}}));
    };
    const auto gradient = [&](const host::List &stops) {
        return host::makeObject(s("MSGradient"), {{s("gradientType"), qint64(1)},
                                                  {s("elipseLength"), 0.5},
                                                  {s("shouldSmoothenOpacity"), true},
                                                  {s("from"), host::Point{0.5, 0}},
                                                  {s("to"), host::Point{0.5, 1}},
                                                  {s("stops"), stops}});
    };
    const auto a = ZKInfoGradient::initWithGradient(gradient({stop(0, host::makeColor(1, 0, 0)), stop(1, nullptr)}));
    // The end points use capital X and Y, unlike the lowercase keys of the other points in these
    // records.
    expectJson(a->dictionary(), R"({"type":1,"shouldSmoothenOpacity":true,"elipseLength":0.5,
        "stops":[{"position":0,"color":{"hex":"FF0000","alpha":1,"red":1,"green":0,"blue":0}},{"position":1,"color":null}],
        "from":{"X":0.5,"Y":0},"to":{"X":0.5,"Y":1}})");
    // A gradient with no stops gives an empty array, not null.
    expectJson(ZKInfoGradient::initWithGradient(gradient({}))->dictionary(),
               R"({"type":1,"shouldSmoothenOpacity":true,"elipseLength":0.5,"stops":[],"from":{"X":0.5,"Y":0},"to":{"X":0.5,"Y":1}})");

    EXPECT_TRUE(a->copmare(*ZKInfoGradient::initWithGradient(gradient({stop(0, host::makeColor(1, 0, 0)), stop(1, nullptr)}))));
    // Stop colours and stop positions both enter the hash.
    EXPECT_FALSE(a->copmare(*ZKInfoGradient::initWithGradient(gradient({stop(0, host::makeColor(0, 0, 1)), stop(1, nullptr)}))));
    EXPECT_FALSE(a->copmare(*ZKInfoGradient::initWithGradient(gradient({stop(0.2, host::makeColor(1, 0, 0)), stop(1, nullptr)}))));
    EXPECT_FALSE(ZKInfoGradient::initWithGradient(host::Value()));
    // None of the complete gradients above raised a parse error.
    EXPECT_TRUE(run.errors().empty());

    // A gradient that lacks a key still makes a record.
    const auto partial = ZKInfoGradient::initWithGradient(host::makeObject(s("MSGradient"), {{s("gradientType"), qint64(2)}}));
    // The key that is present is read, and the missing stops are recorded as a parse error.
    EXPECT_EQ(partial->type(), 2);
    EXPECT_TRUE(run.has("stops", "MSGradient"));
}

TEST(BlurRecord, AbsentSimpleAndHash)
{
    test::ScopedRun run;
    // A missing blur still gives a record, with a fresh identifier, zeros, and no parse error.
    const auto none = ZKInfoBlur::initWithBlur(host::Value());
    ASSERT_TRUE(none);
    EXPECT_TRUE(isUUID(none->ID()));
    QJsonObject noneObject = none->dictionary();
    // The identifier is random, so it is taken out and checked against ID() before the rest is
    // compared with fixed text.
    EXPECT_EQ(noneObject.take(s("id")).toString(), none->ID());
    expectJson(noneObject, R"({"isEnabled":false,"hasDefaultValues":false,"motionAngle":0,"radius":0,"type":0,"center":{"x":0,"y":0}})");
    EXPECT_TRUE(none->isSimpleObject());
    EXPECT_TRUE(run.errors().empty());

    struct Case {
        bool enabled;
        double radius;
        bool simple;
    };
    // A blur is simple unless it is enabled with a radius above 0: enabled at 0 and disabled at 30
    // are simple, enabled at 0.5 is not.
    for (const Case &c : {Case{true, 0, true}, Case{true, 0.5, false}, Case{false, 30, true}})
        EXPECT_EQ(ZKInfoBlur::initWithBlur(test::styleBlur(c.enabled, c.radius))->isSimpleObject(), c.simple) << c.radius;

    const auto on = ZKInfoBlur::initWithBlur(test::styleBlur(true, 4));
    // The enabled state stays out of the blur's hash; the radius and hasDefaultValues are in it.
    EXPECT_TRUE(on->copmare(*ZKInfoBlur::initWithBlur(test::styleBlur(false, 4))));
    EXPECT_FALSE(on->copmare(*ZKInfoBlur::initWithBlur(test::styleBlur(true, 5))));
    EXPECT_FALSE(on->copmare(*ZKInfoBlur::initWithBlur(test::styleBlur(true, 4, true))));
}

// ---------------------------------------------------------------------------------------------
// Fill, border, border options, shadow

TEST(FillRecord, DictionarySimplicityAndHash)
{
    test::ScopedRun run;
    const auto fill = ZKInfoFill::initWithFill(test::styleFill(true, 0, host::makeColor(0, 0, 0, 1), 0.4));
    QJsonObject object = fill->dictionary();
    EXPECT_TRUE(isUUID(object.take(s("id")).toString()));
    // The fill's own context opacity appears as "opacityGradient", and its blend mode comes from
    // the same settings.
    expectJson(object, R"({"isEnabled":true,"color":{"hex":"000000","alpha":1,"red":0,"green":0,"blue":0},
        "gradient":null,"patternFillType":0,"blendMode":0,"opacityGradient":0.4})");

    struct Case {
        bool enabled;
        qint64 type;
        bool simple;
    };
    const auto check = [](const Case &c) {
        EXPECT_EQ(ZKInfoFill::initWithFill(test::styleFill(c.enabled, c.type, nullptr))->isSimpleObject(), c.simple) << c.type;
    };
    // Types 0 and 1 are simple and type 5 is not; none of them reads an image, so no error has
    // been raised yet.
    for (const Case &c : {Case{true, 5, false}, Case{true, 0, true}, Case{true, 1, true}})
        check(c);
    EXPECT_TRUE(run.errors().empty()) << "only an image fill asks for its image";
    // Type 4 is simple only when disabled; these cases ask for the image the builder leaves out.
    for (const Case &c : {Case{false, 4, true}, Case{true, 4, false}})
        check(c);

    // The ID does not enter the hash; the enabled state, the colour and the opacity do.
    const auto again = ZKInfoFill::initWithFill(test::styleFill(true, 0, host::makeColor(0, 0, 0, 1), 0.4));
    // Each record gets a new identifier, which the comparison ignores.
    EXPECT_NE(fill->ID(), again->ID());
    EXPECT_TRUE(fill->copmare(*again));
    EXPECT_FALSE(fill->copmare(*ZKInfoFill::initWithFill(test::styleFill(false, 0, host::makeColor(0, 0, 0, 1), 0.4))));
    EXPECT_FALSE(fill->copmare(*ZKInfoFill::initWithFill(test::styleFill(true, 0, host::makeColor(0, 0, 0, 1), 0.5))));
    EXPECT_FALSE(fill->copmare(*ZKInfoFill::initWithFill(test::styleFill(true, 0, host::makeColor(0, 0, 1, 1), 0.4))));
    EXPECT_FALSE(ZKInfoFill::initWithFill(host::Value()));
}

TEST(FillRecord, ImageFillsHashTheirImage)
{
    test::ScopedRun run;
    const auto imageFill = [](qint64 hash) {
        host::ObjectPtr fill = test::styleFill(true, 4, nullptr);
        // The image key holds image data with a signed 64-bit hash.
        fill->setValue(s("image"), host::makeObject(s("MSImageData"), {{s("data"), QByteArray("png")}, {s("hash"), hash}}));
        return fill;
    };
    const auto a = ZKInfoFill::initWithFill(imageFill(-7));
    // The signed hash is read as unsigned 64-bit: −7 becomes 2^64 − 7 = 18446744073709551609.
    EXPECT_EQ(a->imageDataHash(), 18446744073709551609ull); // unsigned
    // The image hash enters the fill's comparison.
    EXPECT_FALSE(a->copmare(*ZKInfoFill::initWithFill(imageFill(8))));
    EXPECT_TRUE(run.errors().empty());

    const auto missing = ZKInfoFill::initWithFill(test::styleFill(true, 4, nullptr));
    // With no image the hash is 0, and the missing key is recorded.
    EXPECT_EQ(missing->imageDataHash(), 0u);
    EXPECT_TRUE(run.has("image", "MSStyleFill"));
}

TEST(FillRecord, ResetAndRestoreTheHostEntry)
{
    test::ScopedRun run;
    const host::ObjectPtr disabled = test::styleFill(false, 0, nullptr);
    const auto record = ZKInfoFill::initWithFill(disabled);
    disabled->setValue(s("isEnabled"), true);
    // The host entry was switched on after the record read it; restore puts back the off state
    // read at creation.
    record->restore();
    EXPECT_FALSE(disabled->valueForKey(s("isEnabled")).toBool());
    record->reset();
    // reset followed by restore leaves a disabled entry disabled.
    record->restore();
    EXPECT_FALSE(disabled->valueForKey(s("isEnabled")).toBool());

    const host::ObjectPtr enabled = test::styleShadow(true, 4, nullptr);
    const auto shadow = ZKInfoShadow::initWithShadow(enabled);
    // reset switches an enabled shadow off on the host; restore turns it back on.
    shadow->reset();
    EXPECT_FALSE(enabled->valueForKey(s("isEnabled")).toBool());
    shadow->restore();
    EXPECT_TRUE(enabled->valueForKey(s("isEnabled")).toBool());
    EXPECT_TRUE(run.errors().empty());

    // An entry that is gone is left alone; one without "isEnabled" is recorded.
    auto gone = ZKInfoBorder::initWithBorder(test::styleBorder(true, 1, nullptr));
    gone->reset();
    EXPECT_TRUE(run.errors().empty());
    host::ObjectPtr plain = host::makeObject(s("MSStyleFill"));
    const auto odd = ZKInfoFill::initWithFill(plain);
    // With no "isEnabled" key, reset does not create it, and the missing key is recorded.
    odd->reset();
    EXPECT_FALSE(plain->hasProperty(s("isEnabled")));
    EXPECT_TRUE(run.has("isEnabled", "MSStyleFill"));
}

TEST(BorderRecords, BorderFillAndOptions)
{
    test::ScopedRun run;
    const auto border = ZKInfoBorder::initWithBorder(test::styleBorder(false, 2.5, host::makeColor(0, 1, 0)));
    QJsonObject object = border->dictionary();
    const QString id = object.take(s("id")).toString();
    // The border's colour and enabled state are written as a nested fill with an identifier of its
    // own, separate from the border's.
    QJsonObject fill = object.take(s("fill")).toObject();
    const QString fillId = fill.take(s("id")).toString();
    EXPECT_TRUE(isUUID(id) && isUUID(fillId));
    EXPECT_NE(id, fillId);
    expectJson(object, R"({"isEnabled":false,"position":1,"thickness":2.5})");
    expectJson(fill, R"({"isEnabled":false,"color":{"hex":"00FF00","alpha":1,"red":0,"green":1,"blue":0},
        "gradient":null,"patternFillType":0,"blendMode":0,"opacityGradient":1})");
    // Unlike a shadow's or a blur's, a border's enabled state enters its hash, and so does the
    // thickness.
    EXPECT_FALSE(border->copmare(*ZKInfoBorder::initWithBorder(test::styleBorder(true, 2.5, host::makeColor(0, 1, 0)))));
    EXPECT_FALSE(border->copmare(*ZKInfoBorder::initWithBorder(test::styleBorder(false, 3, host::makeColor(0, 1, 0)))));
    EXPECT_TRUE(border->copmare(*ZKInfoBorder::initWithBorder(test::styleBorder(false, 2.5, host::makeColor(0, 1, 0)))));

    // Options: a host without the keys gives the defaults and no error.
    const auto bare = ZKInfoBorderOption::initWithBorderOption(host::makeObject(s("MSStyleBorderOptions")));
    // Missing keys give defaults without any parse error.
    expectJson(bare->dictionary(), R"({"lineJoinStyle":0,"lineCapStyle":0,"hasDashPattern":false,"dashPattern":[]})");
    const auto options = [](const host::Value &dashes) {
        return ZKInfoBorderOption::initWithBorderOption(host::makeObject(
            s("MSStyleBorderOptions"),
            {{s("hasDashPattern"), true}, {s("lineJoinStyle"), qint64(1)}, {s("lineCapStyle"), qint64(2)}, {s("dashPattern"), dashes}}));
    };
    const auto dashed = options(host::List{4.0, 2.0});
    expectJson(dashed->dictionary(), R"({"lineJoinStyle":1,"lineCapStyle":2,"hasDashPattern":true,"dashPattern":[4,2]})");
    const auto nullDashes = options(host::Value());
    // A null dash pattern stays null in the object, and it hashes apart from an empty list.
    expectJson(nullDashes->dictionary(), R"({"lineJoinStyle":1,"lineCapStyle":2,"hasDashPattern":true,"dashPattern":null})");
    const auto noDashes = options(host::List{});
    EXPECT_FALSE(nullDashes->copmare(*noDashes));
    EXPECT_FALSE(dashed->copmare(*noDashes));
    EXPECT_TRUE(dashed->copmare(*options(host::List{4.0, 2.0})));
    EXPECT_TRUE(run.errors().empty());
}

TEST(ShadowRecord, DictionaryAndHash)
{
    const auto shadow = ZKInfoShadow::initWithShadow(test::styleShadow(true, 4, host::makeColor(0, 0, 0, 0.5)));
    QJsonObject object = shadow->dictionary();
    EXPECT_TRUE(isUUID(object.take(s("id")).toString()));
    expectJson(object, R"({"color":{"hex":"000000","alpha":0.5,"red":0,"green":0,"blue":0},
        "blurRadius":4,"spread":0,"offsetX":0,"offsetY":2,"isEnabled":true,"blendMode":0})");
    // As with blurs, the enabled state stays out of the shadow hash; the blur radius and the
    // colour's alpha are in it.
    EXPECT_TRUE(shadow->copmare(*ZKInfoShadow::initWithShadow(test::styleShadow(false, 4, host::makeColor(0, 0, 0, 0.5)))));
    EXPECT_FALSE(shadow->copmare(*ZKInfoShadow::initWithShadow(test::styleShadow(true, 5, host::makeColor(0, 0, 0, 0.5)))));
    EXPECT_FALSE(shadow->copmare(*ZKInfoShadow::initWithShadow(test::styleShadow(true, 4, host::makeColor(0, 0, 0, 0.6)))));
}

// ---------------------------------------------------------------------------------------------
// Style

namespace {
// A shape group with the given style and one rectangle child of corner radius 8, the child the
// style record takes its radius from.
host::ObjectPtr styledShape(const test::StyleParts &parts)
{
    host::ObjectPtr layer = host::makeObject(s("MSShapeGroup"), {{s("style"), test::hostStyle(parts)}});
    host::setLayers(layer, {host::makeObject(s("MSRectangleShape"), {{s("fixedRadius"), 8.0}})});
    return layer;
}

// The comparison hash of a style read through styledShape, for comparing variants with each other.
QString styleHash(const test::StyleParts &parts)
{
    return ZKInfoStyle::initWithLayer(styledShape(parts))->hashForComparison();
}
} // namespace

TEST(StyleRecord, DictionaryKeepsOnlyTheListsItHas)
{
    test::ScopedRun run;
    test::StyleParts parts;
    parts.opacity = 0.5;
    parts.fills = {test::styleFill(true, 0, host::makeColor(1, 0, 0)), test::styleFill(true, 1, host::makeColor(0, 0, 1))};
    const host::ObjectPtr layer = styledShape(parts);
    const auto style = ZKInfoStyle::initWithLayer(layer);
    const QJsonObject object = style->dictionary();
    EXPECT_EQ(object.value(s("fills")).toArray().size(), 2);
    // Empty lists are left out of the object, and "bordersOption" is left out with them when there
    // are no borders.
    for (const char *absent : {"shadows", "innerShadows", "borders", "bordersOption"})
        EXPECT_FALSE(object.contains(s(absent))) << absent;
    EXPECT_EQ(object.value(s("opacity")).toDouble(), 0.5);
    EXPECT_EQ(object.value(s("radius")).toDouble(), 8.0);
    EXPECT_EQ(object.value(s("isBlurEnabled")).toInt(), 0); // the test blur has default values
    // Seven keys: the six the blur record writes plus its identifier.
    EXPECT_EQ(object.value(s("blur")).toObject().size(), 7);
    // The clone is rendered at full opacity.
    const host::Value settings = layer->valueForKey(s("style")).toObject()->valueForKey(s("contextSettings"));
    // Reading the style from a layer sets the host's context opacity to 1, while the record keeps
    // 0.5.
    EXPECT_EQ(host::valueForKey(settings, s("opacity")).toDouble(), 1.0);
    EXPECT_TRUE(run.errors().empty());

    // One border whose host gives no options: "bordersOption" is null and the hash ends with it.
    test::StyleParts bordered;
    bordered.borders = {test::styleBorder(true, 1, host::makeColor(0, 0, 0))};
    const auto withBorder = ZKInfoStyle::initWithLayer(styledShape(bordered));
    EXPECT_EQ(withBorder->dictionary().value(s("borders")).toArray().size(), 1);
    EXPECT_TRUE(withBorder->dictionary().value(s("bordersOption")).isNull());
    // With a border but no options, the key is present and holds null.
    EXPECT_TRUE(withBorder->dictionary().contains(s("bordersOption")));

    // Blur: "isBlurEnabled" follows the default values, not the enabled state.
    test::StyleParts blurred;
    blurred.blur = test::styleBlur(true, 0, true);
    // isBlurEnabled is the opposite of hasDefaultValues: enabled with defaults gives 0, disabled
    // without defaults gives 1.
    EXPECT_EQ(ZKInfoStyle::initWithLayer(styledShape(blurred))->dictionary().value(s("isBlurEnabled")).toInt(), 0);
    blurred.blur = test::styleBlur(false, 3, false);
    EXPECT_EQ(ZKInfoStyle::initWithLayer(styledShape(blurred))->dictionary().value(s("isBlurEnabled")).toInt(), 1);
}

TEST(StyleRecord, RadiusComesFromTheFirstChildOnly)
{
    const host::ObjectPtr group = host::makeObject(s("MSLayerGroup"), {{s("style"), test::hostStyle({})}});
    host::setLayers(group, {host::makeObject(s("MSShapeGroup")), host::makeObject(s("MSRectangleShape"), {{s("fixedRadius"), 8.0}})});
    // The first child is a shape group without a radius, so the rectangle's 8 in second place is
    // never read.
    EXPECT_EQ(ZKInfoStyle::initWithLayer(group)->radius(), 0.0);
    const host::ObjectPtr shape = host::makeObject(s("MSShapeGroup"), {{s("style"), test::hostStyle({})}});
    host::setLayers(shape, {host::makeObject(s("MSRectangleShape"), {{s("fixedRadius"), 0.1}})});
    // The radius passes through single precision, so 0.1 comes back as 0.1f widened to double.
    EXPECT_EQ(ZKInfoStyle::initWithLayer(shape)->radius(), static_cast<double>(0.1f));
}

TEST(StyleRecord, Simplicity)
{
    struct Case {
        const char *what;
        host::ObjectPtr fill;
        host::ObjectPtr blur;
        bool simple;
    };
    // A style is simple unless an enabled fill is of type 4 or 5, or its blur is enabled with a
    // radius above 0; disabled entries do not count.
    const Case cases[] = {
        {"colour fill", test::styleFill(true, 0, nullptr), nullptr, true},
        {"enabled image fill", test::styleFill(true, 4, nullptr), nullptr, false},
        {"enabled noise fill", test::styleFill(true, 5, nullptr), nullptr, false},
        {"disabled image fill, blur of radius 0", test::styleFill(false, 4, nullptr), test::styleBlur(true, 0), true},
        {"disabled image fill, disabled blur", test::styleFill(false, 4, nullptr), test::styleBlur(false, 9), true},
        {"enabled blur", test::styleFill(true, 0, nullptr), test::styleBlur(true, 9), false},
    };
    for (const Case &c : cases) {
        test::StyleParts parts;
        parts.fills = {c.fill};
        parts.blur = c.blur;
        EXPECT_EQ(ZKInfoStyle::initWithLayer(styledShape(parts))->isSimpleObject(), c.simple) << c.what;
    }
}

TEST(StyleRecord, HashFollowsWhatTheImageShows)
{
    const auto red = [] { return host::makeColor(1, 0, 0); };
    test::StyleParts base;
    base.fills = {test::styleFill(true, 0, red())};
    base.innerShadows = {test::styleShadow(true, 3, red(), "MSStyleInnerShadow")};
    base.borders = {test::styleBorder(true, 1, red())};
    base.shadows = {test::styleShadow(true, 3, red())};
    base.blur = test::styleBlur(true, 4);
    // Every part is present and enabled, so each variant below changes one visible thing against
    // this hash.
    const QString reference = styleHash(base);

    // Opacity and outer shadows are not in the rendered image.
    test::StyleParts same = base;
    same.opacity = 0.3;
    same.shadows = {};
    // Even dropping the outer shadow entirely leaves the hash as it was.
    EXPECT_EQ(styleHash(same), reference);

    struct Variant {
        const char *what;
        std::function<void(test::StyleParts &)> change;
    };
    const Variant variants[] = {
        {"fill disabled", [&](test::StyleParts &p) { p.fills = {test::styleFill(false, 0, red())}; }},
        {"inner shadow disabled", [&](test::StyleParts &p) { p.innerShadows = {test::styleShadow(false, 3, red(), "MSStyleInnerShadow")}; }},
        {"blur disabled", [&](test::StyleParts &p) { p.blur = test::styleBlur(false, 4); }},
        {"thicker border", [&](test::StyleParts &p) { p.borders = {test::styleBorder(true, 2, red())}; }},
        {"dashed border", [&](test::StyleParts &p) {
             // Options with only a dash pattern; the other keys take their defaults.
             p.borderOptions = host::makeObject(s("MSStyleBorderOptions"), {{s("dashPattern"), host::List{2.0}}});
         }},
        {"second fill", [&](test::StyleParts &p) { p.fills.push_back(test::styleFill(true, 0, red())); }},
    };
    // Blur and inner shadow records leave their enabled state out of their own hashes, yet
    // switching either off must change the style hash, so the style hash covers more than those
    // records' hashes.
    for (const Variant &v : variants) {
        test::StyleParts changed = base;
        v.change(changed);
        EXPECT_NE(styleHash(changed), reference) << v.what;
    }
}

TEST(StyleRecord, SharedAndMissingStyles)
{
    test::ScopedRun run;
    test::StyleParts parts;
    parts.opacity = 0.5;
    const host::ObjectPtr shared = test::hostStyle(parts);
    // Read from a style with no layer: the opacity is kept and, unlike a read from a layer, the
    // host's context opacity is left at 0.5.
    const auto record = ZKInfoStyle::initWithStyle(shared);
    EXPECT_EQ(record->opacity(), 0.5);
    EXPECT_FALSE(record->layer());
    EXPECT_EQ(host::valueForKey(shared->valueForKey(s("contextSettings")), s("opacity")).toDouble(), 0.5);
    // Null inputs give no record.
    EXPECT_FALSE(ZKInfoStyle::initWithStyle(host::Value()));
    EXPECT_FALSE(ZKInfoStyle::initWithLayer(nullptr));

    // A layer that is not a styled layer has no style, writes zeros and an absent blur, and is simple.
    const auto slice = ZKInfoStyle::initWithLayer(host::makeObject(s("MSSliceLayer"), {{s("style"), shared}}));
    QJsonObject object = slice->dictionary();
    // The blur object holds a random identifier, so it is replaced by its key count before
    // comparison; the absent blur writes seven keys and, having no default values, gives
    // isBlurEnabled 1.
    object.insert(s("blur"), QJsonValue(object.value(s("blur")).toObject().size()));
    expectJson(object, R"({"opacity":0,"blendMode":0,"radius":0,"blur":7,"isBlurEnabled":1})");
    EXPECT_TRUE(slice->isSimpleObject());
    EXPECT_TRUE(run.errors().empty());

    // Settings without opacity on a clone: recorded, opacity 0, nothing written.
    const host::ObjectPtr odd = test::hostStyle({});
    odd->setValue(s("contextSettings"), host::makeObject(s("MSGraphicsContextSettings"), {{s("blendMode"), qint64(3)}}));
    const host::ObjectPtr layer = host::makeObject(s("MSShapeGroup"), {{s("style"), odd}});
    const auto oddRecord = ZKInfoStyle::initWithLayer(layer);
    // The missing opacity reads as 0, while the blend mode of 3 is still read.
    EXPECT_EQ(oddRecord->opacity(), 0.0);
    EXPECT_EQ(oddRecord->blendMode(), 3);
    // Nothing is written to settings that lack the key, and the missing key is recorded.
    EXPECT_FALSE(odd->valueForKey(s("contextSettings")).toObject()->hasProperty(s("opacity")));
    EXPECT_TRUE(run.has("opacity", "MSGraphicsContextSettings"));
}

TEST(StyleRecord, ShadowSwitchingAroundARendering)
{
    const host::ObjectPtr outer = test::styleShadow(true, 3, nullptr);
    const host::ObjectPtr off = test::styleShadow(false, 3, nullptr);
    const host::ObjectPtr inner = test::styleShadow(true, 3, nullptr, "MSStyleInnerShadow");
    test::StyleParts parts;
    parts.shadows = {outer, off};
    parts.innerShadows = {inner};
    const auto style = ZKInfoStyle::initWithLayer(styledShape(parts));
    // resetShadows switches off only the outer shadows; the inner one stays on.
    style->resetShadows();
    EXPECT_FALSE(outer->valueForKey(s("isEnabled")).toBool());
    EXPECT_TRUE(inner->valueForKey(s("isEnabled")).toBool());
    // restore returns each outer shadow to the state read at creation, so the one that was off
    // stays off.
    style->restoreShadows();
    EXPECT_TRUE(outer->valueForKey(s("isEnabled")).toBool());
    EXPECT_FALSE(off->valueForKey(s("isEnabled")).toBool());
    style->resetInnerShadows();
    // Inner shadows have their own reset and restore pair, which works the same way.
    EXPECT_FALSE(inner->valueForKey(s("isEnabled")).toBool());
    style->restoreInnerShadows();
    EXPECT_TRUE(inner->valueForKey(s("isEnabled")).toBool());
}
