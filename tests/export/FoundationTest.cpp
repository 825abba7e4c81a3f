// The export core's foundation: guarded host reads, console lines, digests, hex colours, buttons.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <limits>

#include "export/AppKitHelpers/NSBezierPathCGPath.h"
#include "export/AppKitHelpers/NSButtonLabelColor.h"
#include "export/AppKitHelpers/NSColorHex.h"
#include "export/MD5/MD5.h"
#include "export/TObjcLog/TObjLog.h"
#include "export/ZKValidator/ZKValidator.h"
#include "host/Object.h"
#include "platform/Log.h"
#include "tests/support/CommaLocale.h"

using namespace zk;

namespace {
// Turns a UTF-8 literal into a QString; every key, class name and expected log line in these tests
// goes through it.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Receives the validator's error records while it is the current parse document; the std::find
// check keeps each distinct (selector, class) pair once, so repeated failed reads of the same key
// leave a single entry.
struct RecordingRun : ZKParseErrorReceiver {
    std::vector<ZKErrorInfo> errors;
    void addErrorInfo(const ZKErrorInfo &info) override
    {
        if (std::find(errors.begin(), errors.end(), info) == errors.end())
            errors.push_back(info);
    }
};

} // namespace

TEST(Validator, GuardedReadsRecordEachMissingPairOnce)
{
    // The capture gathers the log lines written during this test, and the counts below are checked
    // against it.
    platform::ScopedLogCapture capture;
    auto run = std::make_shared<RecordingRun>();
    // While this run is registered, each failed guarded read is recorded on it as well as logged;
    // clearCurrentParseDoc ends that.
    ZKValidator::sharedInstance().setCurrentParseDoc(run);
    const host::ObjectPtr layer = host::makeObject(s("MSTextLayer"), {{s("name"), s("Title")}});

    EXPECT_EQ(ZKValidator::getValueIfObj(layer, s("name")).toString(), s("Title"));
    // The same missing key is read twice: the log gets two lines, but the run keeps one record
    // because the pair repeats.
    EXPECT_TRUE(ZKValidator::getValueIfObj(layer, s("fontSize")).isNone());
    EXPECT_TRUE(ZKValidator::getValueIfObj(layer, s("fontSize")).isNone());
    // A different class with the same key is a new pair, so it adds a second record and a third
    // log line.
    EXPECT_FALSE(ZKValidator::isObj(host::makeObject(s("MSShapeGroup")), s("fontSize")));
    // An empty value is no object at all; the read gives none, logs nothing and records nothing.
    EXPECT_TRUE(ZKValidator::getValueIfObj(host::Value(), s("fontSize")).isNone());

    const QString line = s("===== Parsing Error ===== Sketch class with name = 'MSTextLayer' doesn't have selector with "
                           "name = fontSize  ===== Parsing Error =====");
    EXPECT_EQ(capture.count(line), 2);      // one line per failed read
    // Worked count: two fontSize reads on MSTextLayer plus one on MSShapeGroup make three lines.
    EXPECT_EQ(capture.lines().size(), 3u);  // nothing for "no object"
    const std::vector<ZKErrorInfo> expected{{s("fontSize"), s("MSTextLayer")}, {s("fontSize"), s("MSShapeGroup")}};
    // Records keep the order in which each pair first failed.
    EXPECT_EQ(run->errors, expected);

    // After the run: the line is still written, the record is dropped.
    ZKValidator::sharedInstance().clearCurrentParseDoc();
    EXPECT_FALSE(ZKValidator::isObj(layer, s("kerning")));
    EXPECT_EQ(capture.count(s("selector with name = kerning")), 1);
    EXPECT_EQ(run->errors.size(), 2u);
}

TEST(Validator, NumbersNoDocumentCanMeanAreParseErrorsAndReadAsFiniteValues)
{
    platform::ScopedLogCapture capture;
    auto run = std::make_shared<RecordingRun>();
    ZKValidator::sharedInstance().setCurrentParseDoc(run);
    // The destructor clears the validator's current document when the test body ends, so this run
    // is not left registered for later tests.
    struct ClearRun {
        ~ClearRun() { ZKValidator::sharedInstance().clearCurrentParseDoc(); }
    } clearRun;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    host::BezierPath far;
    far.moveTo({0, 0});
    // The 1e308 coordinate makes the whole path out of range; the copy below moves that point to
    // 1e6, which is accepted.
    far.lineTo({1e308, 5});
    far.windingRule = host::BezierPath::EvenOdd;
    host::BezierPath near = far;
    near.elements[1].points[0] = {1e6, 5};
    struct Case {
        const char *key;
        host::Value stored;
        host::Value read; // what the guarded read gives
        bool recorded;
    };
    // Worked from the rows: a double is accepted up to a magnitude of 1e9 (so -2e9 fails) and must
    // be finite; a bad scalar reads as 0, a bad point or rect reads as the default value, a path
    // with one bad point reads as an empty path keeping its winding rule, and lists and
    // dictionaries replace only the bad entry with 0. Strings and qint64 values are never checked.
    const Case cases[] = {
        {"rotation", 1e308, 0.0, true},
        {"opacity", inf, 0.0, true},
        {"radius", nan, 0.0, true},
        {"width", -2e9, 0.0, true},
        {"height", 1e9, 1e9, false}, // the largest a document may hold
        {"center", host::Point{0.5, -inf}, host::Point{}, true},
        {"rect", host::Rect{1e308, 1e308, 1e308, 1e308}, host::Rect{}, true},
        {"bounds", host::Rect{10, 20, 30, 40}, host::Rect{10, 20, 30, 40}, false},
        {"bezierPath", far, [] { host::BezierPath p; p.windingRule = host::BezierPath::EvenOdd; return p; }(), true},
        {"path", near, near, false},
        {"dashPattern", host::List{4.0, inf, 2.0}, host::List{4.0, 0.0, 2.0}, true},
        {"attributes", host::Dictionary{{host::key(s("NSKern")), 1e300}, {host::key(s("NSUnderline")), 1.0}},
         host::Dictionary{{host::key(s("NSKern")), 0.0}, {host::key(s("NSUnderline")), 1.0}}, true},
        {"name", s("1e308"), s("1e308"), false},
        {"hash", qint64(9'000'000'000'000'000'000), qint64(9'000'000'000'000'000'000), false}, // integers are ids, not sizes
    };
    for (const Case &c : cases) {
        const host::ObjectPtr object = host::makeObject(s("MSThing"), {{s(c.key), c.stored}});
        // Cleared per case so the record count belongs to that key alone.
        run->errors.clear();
        EXPECT_EQ(ZKValidator::getValueIfObj(object, s(c.key)), c.read) << c.key;
        EXPECT_EQ(run->errors.size(), c.recorded ? 1u : 0u) << c.key;
        // The guard keeps front() off an empty vector when the count expectation has already
        // failed.
        if (c.recorded && !run->errors.empty()) {
            EXPECT_EQ(run->errors.front(), (ZKErrorInfo{s(c.key), s("MSThing")})) << c.key;
        }
    }
    // Numbers read by plain messages get the same treatment.
    run->errors.clear();
    // An out-of-range number gives the supplied fallback (0.5 here) and records the pair; the
    // in-range 0.25 on the next line passes through unrecorded, so only one record results.
    EXPECT_EQ(ZKValidator::saneNumber(s("MSGradientStop"), s("position"), inf, 0.5), 0.5);
    EXPECT_EQ(ZKValidator::saneNumber(s("MSGradientStop"), s("position"), 0.25), 0.25);
    EXPECT_EQ(run->errors, (std::vector<ZKErrorInfo>{{s("position"), s("MSGradientStop")}}));
    EXPECT_GE(capture.count(s("===== Parsing Error ===== Sketch class with name = 'MSThing' has a value out of range for selector "
                              "with name = rotation  ===== Parsing Error =====")),
              1);
}

TEST(TObjLogTest, LinesHaveTheirFixedFormsAndKeepPercentSigns)
{
    platform::ScopedLogCapture capture;
    TObjLog &log = TObjLog::shared();
    // Text is taken as it stands: percent signs and printf-like sequences reach the line
    // unchanged.
    log.log(s("100% %@ %s"));
    log.debugLog(s("d"));
    log.errorLog(s("e"));
    log.warningLog(s("w"));
    log.debugActionLog(s("Parse"), s("page 1"));
    // The action name is upper-cased, so "sAvE" becomes "[SAVE]"; debugActionLog puts the debug
    // prefix before the action tag.
    log.actionLog(s("sAvE"), s("done"));
    const QStringList expected{s("# 100% %@ %s"),      s("# [DEBUG] ::> d"),        s("# [ERROR] :: e"),
                               s("# [WARNING] :: w"), s("# [DEBUG] ::> [PARSE] page 1"), s("# [SAVE] done")};
    EXPECT_EQ(capture.lines(), expected);
}

TEST(TObjLogTest, ElapsedTimeAndByteCountsAreLocaleIndependent)
{
    // The comma locale is installed for this whole test; the assertion on the next line confirms
    // that asprintf still writes a point under it.
    zk::test::CommaLocale comma;
    ASSERT_EQ(QString::asprintf("%.1f", 0.5), s("0.5"));
    // Worked: 83.25 s is 1 min 23.25 s, shown as "01:23.2500", then the raw seconds with six
    // decimals.
    EXPECT_EQ(TObjLog::formatElapsed(s("End parsing"), 83.25), s("End parsing : 01:23.2500 :: 83.250000"));
    EXPECT_EQ(TObjLog::formatElapsed(QString(), 0.5), s("Execution Time: 00:00.5000 :: 0.500000"));
    // 3725 s is 62 min 5 s, shown as "02:05.0000": minutes wrap at 60 and hours are not printed.
    EXPECT_EQ(TObjLog::formatElapsed(QString(), 3725.0), s("Execution Time: 02:05.0000 :: 3725.000000"));

    struct Case {
        qint64 bytes;
        const char *text;
    };
    // Worked from the rows: the switch to the next unit happens at 1000, but the divisor is 1024
    // (1000 B gives 0.977 KB); negative counts stay in bytes; TB is the largest unit, so 2000 TB
    // is not scaled further.
    const Case cases[] = {{0, "0.000 B"},
                          {-5, "-5.000 B"},
                          {999, "999.000 B"},
                          {1000, "0.977 KB"},
                          {1048576, "1.000 MB"},
                          {1099511627776LL, "1.000 TB"},
                          {1099511627776LL * 2000, "2000.000 TB"}};
    for (const Case &c : cases)
        EXPECT_EQ(TObjLog::shared().filesizeStringWithBytes(c.bytes), s(c.text)) << c.bytes;

    platform::ScopedLogCapture capture;
    TObjLog::shared().memoryUsedLog();
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines().first().startsWith(s("# Memory in use: "))) << capture.lines().first().toStdString();
    // Checked last so the expectations above still run; without a decimal-comma locale they would
    // prove nothing, and this expectation fails.
    EXPECT_TRUE(comma.active()) << "no locale with a decimal comma could be made";
}

TEST(TObjLogTest, LogFilePathAndAppend)
{
    TObjLog log;
    // With no path or name set, the file path ends in this folder and file name.
    EXPECT_TRUE(log.filePath().endsWith(s("/com.zakrel.log/log.tt")));
    // The process id keeps the folder apart from other test processes running at the same time.
    const QString folder = QDir::tempPath() + s("/zk-log-test-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    log.setLogFilePath(folder + s("/"));
    log.setLogFileName(s("x.txt"));
    // The given path already ends in a slash, and the joined path has only one.
    EXPECT_EQ(log.filePath(), folder + s("/x.txt"));
    log.appendToFile(s("a"));
    log.appendToFile(s("b"));
    QFile file(log.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // appendToFile adds no separator or newline, so "a" then "b" reads back as "ab".
    EXPECT_EQ(file.readAll(), QByteArray("ab"));
    QDir(folder).removeRecursively();
}

TEST(Digests, StringAndDataFormsAgreeAndStopAtNul)
{
    EXPECT_EQ(MD5(QString()), s("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(MD5(s("abc")), s("900150983CD24FB0D6963F7D28E17F72"));
    // The QString form digests the text's UTF-8 bytes, so it matches the QByteArray form for
    // non-ASCII text.
    EXPECT_EQ(MD5(s("Grüße")), MD5(s("Grüße").toUtf8()));
    const QString a = s("head") + QChar(0) + s("tail one");
    const QString b = s("head") + QChar(0) + s("tail two");
    EXPECT_EQ(MD5(a), MD5(b));
    // The QString form stops at the first NUL character, so everything after it is ignored.
    EXPECT_EQ(MD5(a), MD5(s("head")));
    // The QByteArray form digests all six bytes, NUL included.
    EXPECT_NE(MD5(QByteArray("head\0x", 6)), MD5(QByteArray("head")));
}

TEST(HexColour, WritesAndReadsAsThePlatformDid)
{
    // Every grey level from 0 to 255 must write two upper-case hex digits per channel and read
    // back to exactly the same colour.
    for (int k = 0; k < 256; ++k) {
        const double c = k / 255.0;
        const QString text = hexadecimalValue({c, c, c, 1});
        const QString pair = QStringLiteral("%1").arg(k, 2, 16, QLatin1Char('0')).toUpper();
        ASSERT_EQ(text, QLatin1Char('#') + pair + pair + pair);
        ASSERT_EQ(colorFromHexadecimalValue(text), (RGBColor{c, c, c, 1}));
    }
    // Alpha is not written; 0.5 green comes out as 7F, not 80.
    EXPECT_EQ(hexadecimalValue({1.0, 0.5, 0.0, 0.3}), s("#FF7F00"));
    // Worked: 1.7 clamps to FF, while -0.2 and NaN give 00.
    EXPECT_EQ(hexadecimalValue({1.7, -0.2, std::nan(""), 1}), s("#FF0000")); // clamped, never malformed

    struct Case {
        const char *text;
        int r, g, b;
    };
    // Worked from the rows: the digits are read as one number with leading spaces, "#" or "0x"
    // allowed, so "FFF" is 0x000FFF; from longer text only the last six digits count; reading
    // stops at the first non-hex character ("12G456" gives 0x12 in blue); empty or unreadable text
    // still gives black.
    const Case cases[] = {
        {"0F2948", 0x0F, 0x29, 0x48}, {"#0F2948", 0x0F, 0x29, 0x48}, {"FFF", 0, 0x0F, 0xFF},
        {"AB0F2948", 0x0F, 0x29, 0x48}, {"", 0, 0, 0}, {"#", 0, 0, 0}, {"zz", 0, 0, 0},
        {"FFFFFFFFFF", 255, 255, 255}, {"  0x102030", 0x10, 0x20, 0x30}, {"12G456", 0, 0, 0x12},
    };
    for (const Case &c : cases) {
        // The second argument becomes the alpha of every colour read here.
        const auto colour = colorFromHexadecimalValue(s(c.text), 0.25);
        ASSERT_TRUE(colour) << c.text;
        EXPECT_EQ(*colour, (RGBColor{c.r / 255.0, c.g / 255.0, c.b / 255.0, 0.25})) << c.text;
    }
    // Only an absent text gives no colour.
    EXPECT_FALSE(colorFromHexadecimalValue(std::nullopt));
}

TEST(ButtonHelpers, TitleColoursAndSpacing)
{
    QPushButton button(s("Cancel"));
    button.setCheckable(true);
    // With the final flag true, the checked state shows white text and the unchecked state the
    // given colour.
    setupWithNormalTextColor(&button, s("0F2948"), true);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(0x0F, 0x29, 0x48));
    button.setChecked(true);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::white));
    button.setChecked(false);

    setupWithNormalTextColor(&button, s("000000"), s("FF0000"), false);
    // Letter spacing is compared within 0.02, since the font may not hold the value exactly.
    setupSpacing(&button, 0.8);
    EXPECT_NEAR(button.font().letterSpacing(), 0.8, 0.02);
    button.setChecked(true); // the alternate colour follows the normal one after spacing
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::black));

    QLabel label(s("Processing"));
    // Spacing works on a plain label as well as on a button.
    setupSpacing(&label, 0.8);
    EXPECT_NEAR(label.font().letterSpacing(), 0.8, 0.02);
}

TEST(OutlineToDrawingPath, CopiesEveryElementInOrderAndClosesAnOpenOutline)
{
    using E = QPainterPath::ElementType;
    struct Case {
        const char *what;
        bool closeItself;
        int windingRule;
    };
    // Both an outline closed by closePath and one left open must give the same seven elements, so
    // an open outline gets a line back to its start.
    for (const Case &c : {Case{"closed", true, host::BezierPath::NonZero}, Case{"open", false, host::BezierPath::EvenOdd}}) {
        SCOPED_TRACE(c.what);
        ZKPath outline;
        // The winding rule decides the fill rule: EvenOdd gives OddEvenFill, NonZero gives
        // WindingFill.
        outline.setWindingRule(c.windingRule);
        outline.moveTo({0, 0});
        outline.lineTo({10, 0});
        outline.curveTo({12, 2}, {12, 8}, {10, 10});
        outline.lineTo({0, 10});
        if (c.closeItself)
            outline.closePath();
        const std::optional<QPainterPath> path = CGPath(outline);
        ASSERT_TRUE(path);
        // move, line, curve (three elements), line, and the close back to the start.
        const std::vector<std::pair<E, QPointF>> expected{
            {E::MoveToElement, {0, 0}},          {E::LineToElement, {10, 0}},       {E::CurveToElement, {12, 2}},
            {E::CurveToDataElement, {12, 8}},    {E::CurveToDataElement, {10, 10}}, {E::LineToElement, {0, 10}},
            {E::LineToElement, {0, 0}}};
        ASSERT_EQ(path->elementCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < path->elementCount(); ++i) {
            EXPECT_EQ(path->elementAt(i).type, expected[static_cast<size_t>(i)].first) << i;
            EXPECT_EQ(QPointF(path->elementAt(i)), expected[static_cast<size_t>(i)].second) << i;
        }
        EXPECT_EQ(path->fillRule(), c.windingRule == host::BezierPath::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    }
    // An empty outline gives no drawing path at all.
    EXPECT_FALSE(CGPath(ZKPath()));
}
