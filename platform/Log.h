#pragma once
// Where the process's diagnostic lines go: the system console, which every part of the system
// writes through, and a small levelled logging facility with destinations of its own.
//
// A console line goes to the system log (syslog(3); the journal takes it where it runs), as the
// host application's console does, and to the terminal (stderr) only when the process is verbose:
// the runner's --verbose, or ZK_VERBOSE=1 in the environment for scripts and test programs. A line
// of the facility goes to every destination registered for its level (and to the terminal when
// verbose). Tests install a capture sink that takes every line, of the console and of the facility
// alike, in place of the system log and the terminal.
//
// A line is always written as given: no text that reaches it is ever used as a format.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zk::platform {

enum class LogLevel { Debug, Info, Warning, Error };

// A set of levels, one bit per level.
using LogLevels = unsigned;
constexpr LogLevels logLevelBit(LogLevel level)
{
    return 1u << static_cast<unsigned>(level);
}
inline constexpr LogLevels kAllLogLevels = logLevelBit(LogLevel::Debug) | logLevelBit(LogLevel::Info)
                                           | logLevelBit(LogLevel::Warning) | logLevelBit(LogLevel::Error);

// A destination of lines. Destinations may be written from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const QString &line) = 0;
    // A destination that tells levels apart (the system log) takes the level too; the others get
    // the line alone.
    virtual void writeAtLevel(LogLevel level, const QString &line)
    {
        (void)level;
        write(line);
    }
};

// The terminal: writes "<time> <process>[<pid>] <line>" to stderr, as the system console does.
class StderrLogSink final : public LogSink {
public:
    void write(const QString &line) override;
};

// Keeps every line in memory; safe to use from several threads.
class CaptureLogSink final : public LogSink {
public:
    void write(const QString &line) override;
    QStringList lines() const;
    void clear();
    // Number of captured lines that contain the text.
    int count(const QString &text) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// The system log. The log is opened once per process with the application's name as its ident;
// each level has its priority. The writer is syslog(3) unless another is set (tests).
class SystemLogSink final : public LogSink {
public:
    using Writer = void (*)(int priority, const QByteArray &text);
    static void writeToSystemLog(int priority, const QByteArray &text);

    explicit SystemLogSink(Writer writer = writeToSystemLog);
    void write(const QString &line) override; // at the info level
    void writeAtLevel(LogLevel level, const QString &line) override;
    // Replaces the writer (nullptr: syslog(3)); returns the one before.
    Writer setWriter(Writer writer);
    static int priorityOf(LogLevel level);

private:
    std::atomic<Writer> m_writer;
};

// The process's one system-log destination, shared by the console and the facility.
std::shared_ptr<SystemLogSink> systemLogSink();

// How a console line writes a value that is missing: "(null)". A null QString is missing; an
// empty one is not.
inline QString orNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}
inline QString orNull(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("(null)");
}

// Writes one line to the system console (a trailing newline is optional).
void consoleLog(const QString &line, LogLevel level = LogLevel::Info);

// Whether console lines also go to the terminal. Taken from ZK_VERBOSE (set and not "0") until
// set here.
bool consoleIsVerbose();
void setConsoleVerbose(bool verbose);

// Installs a sink in place of the system log and the terminal (tests): it takes every console line
// and every line of the facility. nullptr restores the system's own. Returns the sink installed
// before (nullptr for the system's own).
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// The levelled logging facility: one per process.
class Logger {
public:
    static Logger &shared();

    // Registers a destination for a set of levels; registering it again replaces its set.
    void addDestination(std::shared_ptr<LogSink> destination, LogLevels levels = kAllLogLevels);
    void removeDestination(const std::shared_ptr<LogSink> &destination);
    // The levels a destination is registered for (none when it is not registered).
    LogLevels levelsOf(const std::shared_ptr<LogSink> &destination) const;

    // Writes the line before returning, on the caller's thread.
    void log(LogLevel level, const QString &line);
    // Hands the line to the facility's own worker thread and returns at once. Lines keep their
    // order. What is still queued when the process exits is written before it ends.
    void logAsync(LogLevel level, const QString &line);
    // Returns once every line handed over before the call has been written.
    void flush();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

private:
    Logger() = default;
    ~Logger() = default;
};

// Installs a sink in place of the system log and the terminal for the lifetime of the guard
// (tests). Lines queued for the facility while it is installed are written into it before it goes.
class ScopedLogSink {
public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink &) = delete;
    ScopedLogSink &operator=(const ScopedLogSink &) = delete;

private:
    std::shared_ptr<LogSink> m_previous;
};

// Installs a capture sink for the lifetime of the guard (tests).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    CaptureLogSink &sink() { return *m_sink; }
    QStringList lines() const { return m_sink->lines(); }
    int count(const QString &text) const { return m_sink->count(text); }

private:
    std::shared_ptr<CaptureLogSink> m_sink;
    ScopedLogSink m_installed;
};

} // namespace zk::platform
