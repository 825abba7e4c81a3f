// What the export writes to the console and to the logging facility: the level of each line, the
// "(null)" of a missing value, and the controller's warning line that goes out on its own thread.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKLayer/ZKLayerCreator/ZKLayerCreator.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "host/Object.h"
#include "platform/Log.h"
#include "tests/support/LevelRecordingSink.h"

using namespace zk;
using platform::LogLevel;

namespace {

// Turns a UTF-8 literal into a QString; the tables below store plain `const char *` and convert at
// the point of use.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Each logging method must emit exactly one line, at the level in the table and beginning with the
// table's text; only the start is compared, so whatever `checkTime` prints after "End parsing : "
// is not checked.
TEST(ConsoleLines, EachTaggedLineCarriesItsLevel)
{
    struct Case {
        std::function<void(TObjLog &)> write;
        LogLevel level;
        const char *line;
    };
    const Case cases[] = {
        {[](TObjLog &log) { log.log(s("plain")); }, LogLevel::Info, "# plain"},
        {[](TObjLog &log) { log.debugLog(s("d")); }, LogLevel::Debug, "# [DEBUG] ::> d"},
        {[](TObjLog &log) { log.debugActionLog(s("act"), s("m")); }, LogLevel::Debug, "# [DEBUG] ::> [ACT] m"},
        {[](TObjLog &log) { log.actionLog(s("act"), s("m")); }, LogLevel::Info, "# [ACT] m"},
        {[](TObjLog &log) { log.warningLog(s("w")); }, LogLevel::Warning, "# [WARNING] :: w"},
        {[](TObjLog &log) { log.errorLog(s("e")); }, LogLevel::Error, "# [ERROR] :: e"},
        {[](TObjLog &log) { log.checkTime(s("End parsing")); }, LogLevel::Info, "# End parsing : "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh recorder per case, attached only inside the inner block, so the count of one
        // sees this case's line and nothing logged before or after it.
        auto recorder = std::make_shared<zk::test::LevelRecordingSink>();
        {
            platform::ScopedLogSink console(recorder);
            c.write(TObjLog::shared());
        }
        const auto entries = recorder->entries();
        // Exactly one entry: a method that wrote its line twice, or wrote an extra line, fails
        // here.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.level);
        EXPECT_TRUE(entries[0].line.startsWith(s(c.line))) << entries[0].line.toStdString();
    }
}

TEST(ConsoleLines, AMissingManifestValueOrLayerNamePrintsAsNull)
{
    struct ManifestCase {
        std::vector<std::pair<const char *, host::Value>> entries;
        const char *line;
    };
    // A key that is absent prints as "(null)", while a key present with an empty string prints
    // nothing at all, leaving two spaces before "::" in the last case.
    const ManifestCase manifests[] = {
        {{{"name", s("Zakrel")}, {"version", s("1.2")}}, "# Init Zakrel :: Version: 1.2"},
        {{{"version", s("1.2")}}, "# Init (null) :: Version: 1.2"},
        {{{"name", s("Zakrel")}}, "# Init Zakrel :: Version: (null)"},
        {{}, "# Init (null) :: Version: (null)"},
        {{{"name", s("")}, {"version", s("")}}, "# Init  :: Version: "}, // empty is not missing
    };
    QTemporaryDir work;
    for (const ManifestCase &c : manifests) {
        SCOPED_TRACE(c.line);
        host::Dictionary manifest;
        for (const auto &[key, value] : c.entries)
            manifest.insert(s(key), value);
        platform::ScopedLogCapture capture;
        // The capture exists only around `initWithWorkDirectory`, so the "Init" line must come
        // from creating the run itself.
        const auto run = ZKDocument::initWithWorkDirectory(work.filePath(s("run")), host::Dictionary{{host::key(s("title")), s("T")}}, manifest);
        ASSERT_TRUE(run);
        // `contains` rather than equality, because creating a run may log other lines as well.
        EXPECT_TRUE(capture.lines().contains(s(c.line))) << capture.lines().join(s(" | ")).toStdString();
    }

    struct LayerCase {
        std::optional<host::Value> name;
        const char *line;
    };
    // A slice layer is not a kind the creator makes; its name is printed beside the class name,
    // and an unset name prints as "(null)".
    const LayerCase layers[] = {
        {s("Slice"), "# [DEBUG] ::>  Unknown object ;( Slice MSSliceLayer"},
        {std::nullopt, "# [DEBUG] ::>  Unknown object ;( (null) MSSliceLayer"},
    };
    for (const LayerCase &c : layers) {
        SCOPED_TRACE(c.line);
        const host::ObjectPtr layer = host::makeObject(s("MSSliceLayer"));
        if (c.name)
            layer->setValue(s("name"), *c.name);
        platform::ScopedLogCapture capture;
        // With no parent and no document the creator refuses the layer, and the whole capture must
        // be that single debug line.
        EXPECT_FALSE(ZKLayerCreator::sharedInstance()._createLayer(layer, layer->copy(), nullptr, nullptr));
        EXPECT_EQ(capture.lines(), QStringList{s(c.line)});
    }
}

TEST(ConsoleLines, TheControllerSendsItsWarningThroughTheFacilityOnAnotherThread)
{
    ZKParsingController &controller = ZKParsingController::sharedInstance();
    // Made once per process: from then on every line of the facility reaches the system log.
    EXPECT_EQ(platform::Logger::shared().levelsOf(platform::systemLogSink()), platform::kAllLogLevels);

    auto warnings = std::make_shared<zk::test::LevelRecordingSink>();
    // This sink takes only the warning level, so info and debug lines logged by the call are not
    // counted.
    platform::Logger::shared().addDestination(warnings, platform::logLevelBit(LogLevel::Warning));
    platform::ScopedLogCapture capture;
    // Without command data no run starts; the line goes out all the same.
    EXPECT_FALSE(controller.beginParsingWith(std::nullopt, std::nullopt));
    // Lines are delivered on another thread; flushing first makes sure the warning has arrived
    // before the entries are read.
    platform::Logger::shared().flush();
    const auto entries = warnings->entries();
    // Detached before any assertion, so a failing ASSERT cannot leave this sink attached to the
    // shared logger for later tests.
    platform::Logger::shared().removeDestination(warnings);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].line, s("------ beginParsingWith beginParsingWith -----"));
    // The line was delivered from a thread other than the one that called `beginParsingWith`.
    EXPECT_NE(entries[0].thread, std::this_thread::get_id());
    EXPECT_EQ(capture.count(s("------ beginParsingWith beginParsingWith -----")), 1) << "tests see it too";
}
