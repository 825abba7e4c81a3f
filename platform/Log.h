#pragma once
// The process's one console: every diagnostic line of the system ends here. Lines go to stderr by
// default; tests install a capture sink to read them back. A line is always written as given: no
// text that reaches it is ever used as a format.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace zk::platform {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const QString &line) = 0;
};

// Writes "<time> <process>[<pid>] <line>" to stderr, as the system console does.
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

// Writes one line to the current sink (a trailing newline is optional).
void consoleLog(const QString &line);

// Installs a sink; nullptr restores stderr. Returns the sink that was installed before.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// Installs a capture sink for the lifetime of the guard (tests).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;
    CaptureLogSink &sink() { return *m_sink; }
    QStringList lines() const { return m_sink->lines(); }
    int count(const QString &text) const { return m_sink->count(text); }

private:
    std::shared_ptr<CaptureLogSink> m_sink;
    std::shared_ptr<LogSink> m_previous;
};

} // namespace zk::platform
