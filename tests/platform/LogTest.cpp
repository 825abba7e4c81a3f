/*
 * Tests the logging platform: captures of console and facility lines, the facility's destinations
 * chosen per level and its asynchronous worker, the system log writer and its priorities, the line
 * format of the stderr sink, and console verbosity. The helpers are guards that register a
 * destination, set verbosity, swap the system log writer, point stderr at a file or set TZ, and
 * each puts the previous state back when it goes, so no test leaves a change behind for the next
 * one.
 */
#include <gtest/gtest.h>

#include "platform/Log.h"
#include "tests/support/LevelRecordingSink.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using zk::platform::LogLevel;
using zk::platform::Logger;
using zk::platform::ScopedLogCapture;
using zk::platform::consoleLog;
using zk::platform::logLevelBit;

namespace {
// Holds the thread that writes to it until the gate opens.
class GateSink final : public zk::platform::LogSink {
public:
    // Every write blocks on the shared future until the test sets the promise, which holds the
    // facility's writing thread still.
    explicit GateSink(std::shared_future<void> gate) : m_gate(std::move(gate)) {}
    void write(const QString &) override { m_gate.wait(); }

private:
    std::shared_future<void> m_gate;
};

// Registers a destination with the facility for the guard's lifetime.
class ScopedDestination {
public:
    ScopedDestination(std::shared_ptr<zk::platform::LogSink> sink, zk::platform::LogLevels levels)
        : m_sink(std::move(sink))
    {
        Logger::shared().addDestination(m_sink, levels);
    }
    // Flushes before removing, so lines the test queued are handed out while the sink is still
    // registered.
    ~ScopedDestination()
    {
        Logger::shared().flush();
        Logger::shared().removeDestination(m_sink);
    }
    ScopedDestination(const ScopedDestination &) = delete;
    ScopedDestination &operator=(const ScopedDestination &) = delete;

private:
    std::shared_ptr<zk::platform::LogSink> m_sink;
};

// Sets whether console lines go to the terminal for the guard's lifetime.
class ScopedVerbose {
public:
    explicit ScopedVerbose(bool verbose)
        : m_previous(zk::platform::consoleIsVerbose())
    {
        zk::platform::setConsoleVerbose(verbose);
    }
    ~ScopedVerbose() { zk::platform::setConsoleVerbose(m_previous); }
    ScopedVerbose(const ScopedVerbose &) = delete;
    ScopedVerbose &operator=(const ScopedVerbose &) = delete;

private:
    bool m_previous;
};

// What reached the process's system log, through a writer put in place of syslog(3).
struct SystemLogRecord {
    // The writer may be called from threads other than the test's, so the record is behind a
    // mutex.
    static std::mutex mutex;
    static std::vector<std::pair<int, QByteArray>> written;
    static void write(int priority, const QByteArray &text)
    {
        std::lock_guard lock(mutex);
        written.emplace_back(priority, text);
    }
    static std::vector<std::pair<int, QByteArray>> taken()
    {
        std::lock_guard lock(mutex);
        // Hands back what was recorded and leaves the record empty.
        return std::exchange(written, {});
    }
};
std::mutex SystemLogRecord::mutex;
std::vector<std::pair<int, QByteArray>> SystemLogRecord::written;

class ScopedSystemLogRecord {
public:
    // setWriter returns the writer it replaces, which the destructor puts back; taken() clears
    // leftovers from earlier tests.
    ScopedSystemLogRecord()
        : m_previous(zk::platform::systemLogSink()->setWriter(SystemLogRecord::write))
    {
        SystemLogRecord::taken();
    }
    ~ScopedSystemLogRecord()
    {
        zk::platform::systemLogSink()->setWriter(m_previous);
        SystemLogRecord::taken();
    }
    ScopedSystemLogRecord(const ScopedSystemLogRecord &) = delete;
    ScopedSystemLogRecord &operator=(const ScopedSystemLogRecord &) = delete;

private:
    zk::platform::SystemLogSink::Writer m_previous;
};
} // namespace

// The inner capture queues three warnings while the worker is blocked in `held`; the gate opens
// 100 ms later, after the inner capture has ended, and the outer capture must still get only
// "after", since queued lines belong to the capture they were logged under.
TEST(LogSink, CapturesConsoleAndFacilityLinesVerbatimAndRestoresPrevious)
{
    // The facility's worker is held at its first line until well after the inner capture began
    // to go, so lines queued under it are still queued then.
    std::promise<void> gate;
    auto held = std::make_shared<GateSink>(gate.get_future().share());
    ScopedDestination holding(held, logLevelBit(LogLevel::Warning));
    std::thread opener;
    {
        ScopedLogCapture outer;
        {
            ScopedLogCapture inner;
            // The percent signs come through verbatim and only the trailing newline is dropped.
            consoleLog(QStringLiteral("100% %@ %s %n\n"));
            Logger::shared().log(LogLevel::Error, QStringLiteral("facility"));
            EXPECT_EQ(inner.lines(), (QStringList{QStringLiteral("100% %@ %s %n"), QStringLiteral("facility")}));
            for (int i = 0; i < 3; ++i)
                Logger::shared().logAsync(LogLevel::Warning, QStringLiteral("queued"));
            opener = std::thread([&gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate.set_value();
            });
        }
        consoleLog(QStringLiteral("after"));
        Logger::shared().flush();
        EXPECT_EQ(outer.lines(), QStringList{QStringLiteral("after")}) << "what was queued under the inner capture went into it: "
                                                                    << outer.lines().join(QStringLiteral(" | ")).toStdString();
        // setLogSink returns the sink it replaces; it is put straight back so the outer capture
        // ends in its usual way.
        std::shared_ptr<zk::platform::LogSink> current = zk::platform::setLogSink(nullptr);
        EXPECT_EQ(current.get(), &outer.sink());
        zk::platform::setLogSink(current);
    }
    opener.join();
    // With both captures gone no capture sink is left, so setting null returns null.
    EXPECT_EQ(zk::platform::setLogSink(nullptr), nullptr) << "the system's own destinations are back";
}

TEST(LogFacility, EachLineReachesTheDestinationsRegisteredForItsLevel)
{
    struct Case {
        const char *name;
        zk::platform::LogLevels levels;
        QStringList expected;
    };
    // Four destinations at once: every line must reach exactly the sinks whose sets hold its
    // level, and the "none" sink none at all.
    const Case cases[] = {
        {"all", zk::platform::kAllLogLevels, {QStringLiteral("d"), QStringLiteral("i"), QStringLiteral("w"), QStringLiteral("e")}},
        {"warnings and errors", logLevelBit(LogLevel::Warning) | logLevelBit(LogLevel::Error), {QStringLiteral("w"), QStringLiteral("e")}},
        {"debug", logLevelBit(LogLevel::Debug), {QStringLiteral("d")}},
        {"none", 0, {}},
    };
    std::vector<std::shared_ptr<zk::test::LevelRecordingSink>> sinks;
    std::vector<std::unique_ptr<ScopedDestination>> registered;
    for (const Case &c : cases) {
        sinks.push_back(std::make_shared<zk::test::LevelRecordingSink>());
        registered.push_back(std::make_unique<ScopedDestination>(sinks.back(), c.levels));
    }
    // Registering again replaces the set rather than adding the destination twice.
    Logger::shared().addDestination(sinks[3], 0);
    // A destination's set can be read back from the facility, here for the sink registered with
    // warnings and errors.
    EXPECT_EQ(Logger::shared().levelsOf(sinks[1]), logLevelBit(LogLevel::Warning) | logLevelBit(LogLevel::Error));
    {
        ScopedVerbose quiet(false);
        Logger &logger = Logger::shared();
        logger.log(LogLevel::Debug, QStringLiteral("d"));
        logger.log(LogLevel::Info, QStringLiteral("i"));
        logger.log(LogLevel::Warning, QStringLiteral("w"));
        logger.log(LogLevel::Error, QStringLiteral("e"));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sinks[i]->lines(), cases[i].expected) << cases[i].name;
        // "diwe" is indexed by the level's integer value, so each entry must carry the one-letter
        // line that was logged at its level.
        for (const zk::test::LevelRecordingSink::Entry &entry : sinks[i]->entries())
            EXPECT_EQ(QString(QChar(u"diwe"[static_cast<int>(entry.level)])), entry.line) << "the level travels with its line";
    }
    // Destroying the guards removes all four destinations.
    registered.clear();
    Logger::shared().log(LogLevel::Error, QStringLiteral("later"));
    EXPECT_EQ(sinks[0]->lines().size(), 4) << "a removed destination gets nothing";
    // levelsOf answers 0 for a sink that is no longer registered.
    EXPECT_EQ(Logger::shared().levelsOf(sinks[0]), 0u);
}

TEST(LogFacility, QueuedLinesArriveInOrderOnAThreadOfTheFacilityAfterAFlush)
{
    auto sink = std::make_shared<zk::test::LevelRecordingSink>();
    ScopedDestination registered(sink, logLevelBit(LogLevel::Warning));
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        expected << QStringLiteral("------ line %1 -----").arg(i);
        Logger::shared().logAsync(LogLevel::Warning, expected.back());
    }
    // flush returns only after all 200 queued lines have been written.
    Logger::shared().flush();
    const std::vector<zk::test::LevelRecordingSink::Entry> entries = sink->entries();
    EXPECT_EQ(sink->lines(), expected);
    ASSERT_FALSE(entries.empty());
    // The lines are written on a thread other than the one that queued them.
    EXPECT_NE(entries.front().thread, std::this_thread::get_id());
    for (const zk::test::LevelRecordingSink::Entry &entry : entries) {
        EXPECT_EQ(entry.level, LogLevel::Warning);
        EXPECT_EQ(entry.thread, entries.front().thread) << "one worker writes them all";
    }
}

TEST(SystemLog, EachLevelHasItsPriorityAndTextIsNeverAFormat)
{
    struct Case {
        LogLevel level;
        int priority;
    };
    // Each level paired with the syslog priority it must be written at.
    const Case cases[] = {{LogLevel::Debug, LOG_DEBUG}, {LogLevel::Info, LOG_INFO}, {LogLevel::Warning, LOG_WARNING}, {LogLevel::Error, LOG_ERR}};
    ScopedSystemLogRecord record;
    zk::platform::SystemLogSink sink(SystemLogRecord::write);
    for (const Case &c : cases)
        sink.writeAtLevel(c.level, QStringLiteral("100% %s %n %@\n"));
    sink.write(QStringLiteral("plain"));
    const std::vector<std::pair<int, QByteArray>> written = SystemLogRecord::taken();
    // Four level writes and one plain write, in the order they were made.
    ASSERT_EQ(written.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(written[i].first, cases[i].priority);
        EXPECT_EQ(written[i].second, QByteArray("100% %s %n %@"));
    }
    // A write without a level goes at LOG_INFO.
    EXPECT_EQ(written.back(), std::make_pair(int(LOG_INFO), QByteArray("plain")));
    // The real writer: a text taken as a format would read arguments that are not there ("%n"
    // writes through one), and the process would end here.
    zk::platform::SystemLogSink::writeToSystemLog(LOG_DEBUG, QByteArray("zk log test %n %s %s %n"));
}

namespace {
// Points the process's stderr at a file for the guard's lifetime.
class StderrToFile {
public:
    explicit StderrToFile(const QString &path)
    {
        // Flushes C's buffered stderr first, so earlier output goes to the old destination, not
        // into the file.
        std::fflush(stderr);
        // dup keeps the original stderr; dup2 then points descriptor 2 at the file, and the file's
        // own descriptor is closed as no longer needed.
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile()
    {
        // Flushes again so the sink's lines reach the file before descriptor 2 is pointed back at
        // the saved one.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Sets the TZ variable for the guard's lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        // tzset makes the C library read TZ again; without it the old zone would stay in use.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};
} // namespace

TEST(LogSink, StderrLinesCarryLocalTimeAndProcessId)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("stderr.txt"));
    // Half an hour off any whole-hour zone: a stamp in UTC, or one kept from another zone, shows.
    ScopedTimeZone zone("UTC-05:30");
    {
        StderrToFile redirect(path);
        // A fresh thread, so no stamp made earlier on this one is reused.
        std::thread([] {
            zk::platform::StderrLogSink().write(QStringLiteral("first %s\n"));
            zk::platform::StderrLogSink().write(QStringLiteral("second"));
        }).join();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two lines that each end in a newline split into three parts, the last one empty.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    // Captures the stamp to the millisecond, the process id in brackets after a name, and the
    // text.
    const QRegularExpression form(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) \\S+\\[(\\d+)\\] (.*)$"));
    const QStringList texts{QStringLiteral("first %s"), QStringLiteral("second")};
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid());
        // fromString reads the stamp as local time; a stamp in UTC would be five and a half hours
        // off, far beyond the 10 seconds allowed.
        EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 10)
            << lines[i].toStdString();
        EXPECT_EQ(match.captured(2).toLongLong(), static_cast<qint64>(::getpid()));
        EXPECT_EQ(match.captured(3), texts[i]);
    }
}

TEST(SystemConsole, GoesToTheSystemLogAlwaysAndToTheTerminalOnlyWhenVerbose)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ScopedSystemLogRecord record;
    // The same three lines in both modes: the system log record must match in each, and only the
    // terminal output differs.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        const QString path = folder.filePath(verbose ? QStringLiteral("verbose.txt") : QStringLiteral("quiet.txt"));
        {
            ScopedVerbose mode(verbose);
            StderrToFile redirect(path);
            consoleLog(QStringLiteral("console %s line\n"));
            consoleLog(QStringLiteral("# [DEBUG] ::> tagged"), LogLevel::Debug);
            Logger::shared().log(LogLevel::Warning, QStringLiteral("facility line"));
        }
        // Only the two console lines appear, each at its own priority, with the trailing newline
        // dropped.
        const std::vector<std::pair<int, QByteArray>> written = SystemLogRecord::taken();
        const std::vector<std::pair<int, QByteArray>> expected{{LOG_INFO, QByteArray("console %s line")},
                                                               {LOG_DEBUG, QByteArray("# [DEBUG] ::> tagged")}};
        EXPECT_EQ(written, expected) << "a facility line goes only where the facility's destinations are";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString terminal = QString::fromUtf8(file.readAll());
        if (verbose) {
            // Verbose: the two console lines and the facility line, one newline each.
            EXPECT_EQ(terminal.count(QLatin1Char('\n')), 3) << terminal.toStdString();
            EXPECT_TRUE(terminal.contains(QStringLiteral("] console %s line\n"))) << terminal.toStdString();
            EXPECT_TRUE(terminal.contains(QStringLiteral("] facility line\n"))) << terminal.toStdString();
        } else {
            // Quiet: stderr stays empty, the facility's warning included.
            EXPECT_TRUE(terminal.isEmpty()) << terminal.toStdString();
        }
    }
}
