#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zk::platform {

namespace {
QString withoutTrailingNewline(const QString &line)
{
    return line.endsWith(QLatin1Char('\n')) ? line.left(line.size() - 1) : line;
}

// "yyyy-MM-dd HH:mm:ss.zzz" in local time, put together by hand: formatting through the locale
// costs more than the rest of a line, and the export writes many lines. Turning an instant into
// local time makes Qt look at the time zone again, a few system calls each time; the part down to
// the second is kept per thread and made afresh only when the second changes.
QByteArray localStamp()
{
    struct SecondStamp {
        qint64 second = std::numeric_limits<qint64>::min();
        char text[32] = {};
    };
    thread_local SecondStamp cached;
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    qint64 second = msecs / 1000;
    qint64 millis = msecs % 1000;
    if (millis < 0) {
        --second;
        millis += 1000;
    }
    if (second != cached.second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        const QDate date = local.date();
        const QTime time = local.time();
        std::snprintf(cached.text, sizeof cached.text, "%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                      time.hour(), time.minute(), time.second());
        cached.second = second;
    }
    char stamp[48];
    const int size = std::snprintf(stamp, sizeof stamp, "%s.%03d", cached.text, static_cast<int>(millis));
    return QByteArray(stamp, size);
}

// The process id does not change while the process runs (nothing here forks without exec), and
// asking the kernel for it on every line is a system call each time. A plain number: lines may be
// written while the process's other static objects are being destroyed.
qint64 processId()
{
    static const qint64 pid = ::getpid();
    return pid;
}

QString processName()
{
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty())
        return name;
    return QString::fromLocal8Bit(program_invocation_short_name);
}

bool verboseFromEnvironment()
{
    const QByteArray value = qgetenv("ZK_VERBOSE");
    return !value.isEmpty() && value != "0";
}

struct QueuedLine {
    LogLevel level;
    QString line;
};

// Everything the console and the facility write with. It is made on first use and never
// destroyed, so that a line written while the process's static objects are being destroyed still
// finds its destinations; the facility's worker drains and stops when the process exits.
struct LogState {
    std::mutex mutex; // guards override and destinations
    std::shared_ptr<LogSink> override;
    std::vector<std::pair<std::shared_ptr<LogSink>, LogLevels>> destinations;
    const std::shared_ptr<StderrLogSink> terminal = std::make_shared<StderrLogSink>();
    std::atomic<bool> verbose{verboseFromEnvironment()};

    // The facility's queue and its one worker thread (a thread of our own, never one of Qt's pool).
    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QueuedLine> queue;
    bool busy = false;
    bool stopping = false;
    bool stopped = false;
    std::thread worker;
};

LogState &state()
{
    static LogState *const instance = new LogState(); // lives for the whole process
    return *instance;
}

std::shared_ptr<LogSink> currentOverride()
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    return s.override;
}

void runWorker()
{
    LogState &s = state();
    std::unique_lock lock(s.queueMutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty()) // stopping, and nothing left
            return;
        QueuedLine next = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        lock.unlock();
        Logger::shared().log(next.level, next.line);
        lock.lock();
        s.busy = false;
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

// At exit: what is still queued is written, then the worker ends. Lines handed over later are
// written at once.
void stopWorker()
{
    LogState &s = state();
    {
        std::lock_guard lock(s.queueMutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.worker.joinable())
        s.worker.join();
    std::lock_guard lock(s.queueMutex);
    s.stopped = true;
    s.idle.notify_all();
}
} // namespace

void StderrLogSink::write(const QString &line)
{
    QByteArray bytes;
    bytes.reserve(line.size() + 64);
    bytes.append(localStamp()).append(' ').append(processName().toUtf8()).append('[').append(QByteArray::number(processId())).append("] ");
    bytes.append(withoutTrailingNewline(line).toUtf8()).append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void CaptureLogSink::write(const QString &line)
{
    std::lock_guard lock(m_mutex);
    m_lines.append(withoutTrailingNewline(line));
}

QStringList CaptureLogSink::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void CaptureLogSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

int CaptureLogSink::count(const QString &text) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const QString &line : m_lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

void SystemLogSink::writeToSystemLog(int priority, const QByteArray &text)
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        // openlog keeps the pointer it is given: the name stays for the life of the process.
        static const char *const ident = strdup(processName().toLocal8Bit().constData());
        ::openlog(ident, LOG_PID, LOG_USER);
    });
    // Where nothing takes the system log (a container without a log daemon), syslog(3) tries to
    // connect afresh for every line, a few system calls each time, and an export writes tens of
    // thousands of lines. Whether the log's socket is there is looked at again every few seconds.
    static std::atomic<qint64> nextLook{0};
    static std::atomic<bool> logIsThere{true};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= nextLook.load(std::memory_order_relaxed)) {
        nextLook.store(now + 5000, std::memory_order_relaxed);
        logIsThere.store(::access(_PATH_LOG, W_OK) == 0, std::memory_order_relaxed);
    }
    if (logIsThere.load(std::memory_order_relaxed))
        ::syslog(priority, "%s", text.constData());
}

SystemLogSink::SystemLogSink(Writer writer)
    : m_writer(writer ? writer : writeToSystemLog)
{
}

SystemLogSink::Writer SystemLogSink::setWriter(Writer writer)
{
    return m_writer.exchange(writer ? writer : writeToSystemLog);
}

void SystemLogSink::write(const QString &line)
{
    writeAtLevel(LogLevel::Info, line);
}

void SystemLogSink::writeAtLevel(LogLevel level, const QString &line)
{
    m_writer.load()(priorityOf(level), withoutTrailingNewline(line).toUtf8());
}

int SystemLogSink::priorityOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return LOG_DEBUG;
    case LogLevel::Info:
        return LOG_INFO;
    case LogLevel::Warning:
        return LOG_WARNING;
    case LogLevel::Error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

std::shared_ptr<SystemLogSink> systemLogSink()
{
    // Never destroyed: lines may be written to it until the process ends.
    static const auto *const sink = new std::shared_ptr<SystemLogSink>(std::make_shared<SystemLogSink>());
    return *sink;
}

void consoleLog(const QString &line, LogLevel level)
{
    if (const std::shared_ptr<LogSink> sink = currentOverride()) {
        sink->writeAtLevel(level, line);
        return;
    }
    systemLogSink()->writeAtLevel(level, line);
    LogState &s = state();
    if (s.verbose.load(std::memory_order_relaxed))
        s.terminal->write(line);
}

bool consoleIsVerbose()
{
    return state().verbose.load(std::memory_order_relaxed);
}

void setConsoleVerbose(bool verbose)
{
    state().verbose.store(verbose, std::memory_order_relaxed);
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.override, std::move(sink));
}

Logger &Logger::shared()
{
    static Logger *const instance = new Logger(); // lives for the whole process
    return *instance;
}

void Logger::addDestination(std::shared_ptr<LogSink> destination, LogLevels levels)
{
    if (!destination)
        return;
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    for (auto &entry : s.destinations) {
        if (entry.first == destination) {
            entry.second = levels;
            return;
        }
    }
    s.destinations.emplace_back(std::move(destination), levels);
}

void Logger::removeDestination(const std::shared_ptr<LogSink> &destination)
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.destinations, [&destination](const auto &entry) { return entry.first == destination; });
}

LogLevels Logger::levelsOf(const std::shared_ptr<LogSink> &destination) const
{
    LogState &s = state();
    std::lock_guard lock(s.mutex);
    for (const auto &entry : s.destinations) {
        if (entry.first == destination)
            return entry.second;
    }
    return 0;
}

void Logger::log(LogLevel level, const QString &line)
{
    LogState &s = state();
    std::vector<std::shared_ptr<LogSink>> targets;
    std::shared_ptr<LogSink> override;
    {
        std::lock_guard lock(s.mutex);
        for (const auto &entry : s.destinations) {
            if ((entry.second & logLevelBit(level)) != 0)
                targets.push_back(entry.first);
        }
        override = s.override;
    }
    // Written outside the lock: a destination may itself log.
    for (const auto &target : targets)
        target->writeAtLevel(level, line);
    if (override)
        override->writeAtLevel(level, line);
    else if (s.verbose.load(std::memory_order_relaxed))
        s.terminal->write(line);
}

void Logger::logAsync(LogLevel level, const QString &line)
{
    LogState &s = state();
    {
        std::lock_guard lock(s.queueMutex);
        if (!s.stopped && !s.stopping) {
            if (!s.worker.joinable()) {
                s.worker = std::thread(runWorker);
                std::atexit(stopWorker);
            }
            s.queue.push_back({level, line});
            s.wake.notify_one();
            return;
        }
    }
    log(level, line); // the process is ending: no worker to hand it to
}

void Logger::flush()
{
    LogState &s = state();
    std::unique_lock lock(s.queueMutex);
    // A destination that flushes from the worker itself would wait for itself.
    if (s.worker.joinable() && s.worker.get_id() == std::this_thread::get_id())
        return;
    s.idle.wait(lock, [&s] { return (s.queue.empty() && !s.busy) || s.stopped; });
}

ScopedLogSink::ScopedLogSink(std::shared_ptr<LogSink> sink)
    : m_previous(setLogSink(std::move(sink)))
{
}

ScopedLogSink::~ScopedLogSink()
{
    Logger::shared().flush();
    setLogSink(m_previous);
}

ScopedLogCapture::ScopedLogCapture()
    : m_sink(std::make_shared<CaptureLogSink>())
    , m_installed(m_sink)
{
}

} // namespace zk::platform
