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
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray bytes = QStringLiteral("%1 %2[%3] %4\n")
                                 .arg(stamp, process, QString::number(::getpid()), withoutTrailingNewline(line))
                                 .toUtf8();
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
