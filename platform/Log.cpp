#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace zk::platform {

namespace {
std::mutex g_sinkMutex;

std::shared_ptr<LogSink> &currentSink()
{
    static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
    return sink;
}

QString withoutTrailingNewline(const QString &line)
{
    return line.endsWith(QLatin1Char('\n')) ? line.left(line.size() - 1) : line;
}
} // namespace

namespace {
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
// asking the kernel for it on every line is a system call each time.
const QByteArray &pidText()
{
    static const QByteArray text = QByteArray::number(::getpid());
    return text;
}
} // namespace

void StderrLogSink::write(const QString &line)
{
    QString process = QCoreApplication::applicationName();
    if (process.isEmpty())
        process = QStringLiteral("zk");
    QByteArray bytes;
    bytes.reserve(line.size() + 64);
    bytes.append(localStamp()).append(' ').append(process.toUtf8()).append('[').append(pidText()).append("] ");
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

void consoleLog(const QString &line)
{
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = currentSink();
    }
    sink->write(line);
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(g_sinkMutex);
    std::shared_ptr<LogSink> previous = currentSink();
    currentSink() = sink ? std::move(sink) : std::make_shared<StderrLogSink>();
    return previous;
}

ScopedLogCapture::ScopedLogCapture()
    : m_sink(std::make_shared<CaptureLogSink>())
    , m_previous(setLogSink(m_sink))
{
}

ScopedLogCapture::~ScopedLogCapture()
{
    setLogSink(m_previous);
}

} // namespace zk::platform
