#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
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

void StderrLogSink::write(const QString &line)
{
    QString process = QCoreApplication::applicationName();
    if (process.isEmpty())
        process = QStringLiteral("zk");
    // "yyyy-MM-dd HH:mm:ss.zzz", put together by hand: formatting through the locale costs more
    // than the rest of a line, and the export writes many lines.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(), date.day(), time.hour(),
                  time.minute(), time.second(), time.msec());
    QByteArray bytes;
    bytes.reserve(line.size() + 64);
    bytes.append(stamp).append(' ').append(process.toUtf8()).append('[').append(QByteArray::number(::getpid())).append("] ");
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
