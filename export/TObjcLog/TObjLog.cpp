/*
 * A process-wide logger. The message methods prefix a tag and write each line to the platform
 * console at a matching level. checkTime reports the time elapsed since beginTime, and
 * memoryUsedLog reports the resident memory. The log file path combines an optional folder and
 * name with the private folder and "log.tt" as defaults. appendToFile opens that file lazily and
 * truncates it once, then appends and flushes under the mutex that also guards the path, the name
 * and the start date.
 */
#include "export/TObjcLog/TObjLog.h"

#include "platform/Log.h"
#include "platform/PrivateTemp.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace zk {

const char kLogFileName[] = "log.tt";

// Empty when the private folder cannot be obtained; filePath then yields no path and nothing is
// written to a file.
QString kLogFilePath()
{
    const platform::FolderResult folder = platform::privateFolder(QStringLiteral("com.zakrel.log"));
    return folder.ok() ? folder.path : QString();
}

TObjLog &TObjLog::shared()
{
    // Never deleted, so the destructor does not run at process exit and the instance stays usable
    // during static teardown.
    static TObjLog *instance = new TObjLog(); // lives for the whole process
    return *instance;
}

TObjLog::TObjLog()
{
    // A stale log file from an earlier process goes away; no new one is made.
    const QString stale = filePath();
    if (!stale.isEmpty())
        QFile::remove(stale);
}

TObjLog::~TObjLog()
{
    if (m_fh)
        m_fh->close();
}

void TObjLog::log(const QString &text)
{
    write(platform::LogLevel::Info, text);
}

void TObjLog::debugLog(const QString &text)
{
    write(platform::LogLevel::Debug, QStringLiteral("[DEBUG] ::> ") + text);
}

void TObjLog::errorLog(const QString &text)
{
    write(platform::LogLevel::Error, QStringLiteral("[ERROR] :: ") + text);
}

void TObjLog::warningLog(const QString &text)
{
    write(platform::LogLevel::Warning, QStringLiteral("[WARNING] :: ") + text);
}

void TObjLog::write(platform::LogLevel level, const QString &text)
{
    // The tag already says what the line is; the level lets the system log say it too.
    platform::consoleLog(QStringLiteral("# ") + text + QLatin1Char('\n'), level);
}

void TObjLog::debugActionLog(const QString &action, const QString &message)
{
    // Example: action "save" with message "done" prints "# [DEBUG] ::> [SAVE] done".
    debugLog(QLatin1Char('[') + action.toUpper() + QStringLiteral("] ") + message);
}

void TObjLog::actionLog(const QString &action, const QString &message)
{
    log(QLatin1Char('[') + action.toUpper() + QStringLiteral("] ") + message);
}

void TObjLog::beginTime()
{
    setDate(QDateTime::currentDateTimeUtc());
}

QString TObjLog::formatElapsed(const QString &message, double elapsed)
{
    // Minutes, seconds and four digits of the fraction of the instant 'elapsed' seconds after the
    // epoch; whole hours are not shown, so an hour or more wraps in the minutes field.
    const double ticks = std::floor(elapsed * 10000.0 + 1e-6);
    const auto wrap = [](double value, double modulus) {
        const double r = std::fmod(value, modulus);
        return static_cast<qint64>(r < 0 ? r + modulus : r);
    };
    // Example: elapsed 75.25 gives 752500 ticks, fraction 2500 and 75 seconds, so the line reads
    // "01:15.2500 :: 75.250000".
    const qint64 fraction = wrap(ticks, 10000.0);
    const double seconds = std::floor(ticks / 10000.0);
    const QString clock = QStringLiteral("%1:%2.%3")
                              .arg(wrap(std::floor(seconds / 60.0), 60.0), 2, 10, QLatin1Char('0'))
                              .arg(wrap(seconds, 60.0), 2, 10, QLatin1Char('0'))
                              .arg(fraction, 4, 10, QLatin1Char('0'));
    const QString t = clock + QStringLiteral(" :: ") + QString::asprintf("%f", elapsed);
    // A null message gets the "Execution Time: " label; an empty but non-null message gives " : "
    // with nothing before it.
    return message.isNull() ? QStringLiteral("Execution Time: ") + t : message + QStringLiteral(" : ") + t;
}

void TObjLog::checkTime(const QString &message)
{
    const QDateTime start = date();
    // With no valid start date, for example when beginTime was never called, the elapsed time is
    // reported as 0.
    const double elapsed = start.isValid() ? static_cast<double>(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0.0;
    log(formatElapsed(message, elapsed));
}

QString TObjLog::filesizeStringWithBytes(qint64 bytes) const
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Counts of 1000 TB and more stay in terabytes rather than running past the table.
    while (value >= 1000.0 && unit < 4) {
        // Units step at 1000 but divide by 1024, so 1000 bytes prints "0.977 KB" and 1536000 bytes
        // prints "1.465 MB".
        value /= 1024.0;
        ++unit;
    }
    return QString::asprintf("%.3f ", value) + QLatin1String(units[unit]);
}

void TObjLog::memoryUsedLog()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        // A zero errno is reported as EIO, so the message always names an error.
        const int error = errno != 0 ? errno : EIO;
        shared().log(QStringLiteral("Error with task_info(): ") + QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second statm field is the resident set in pages; a missing field counts as 0 pages.
    const qint64 pages = fields.size() > 1 ? fields[1].toLongLong() : 0;
    shared().log(QStringLiteral("Memory in use: ") + filesizeStringWithBytes(pages * ::sysconf(_SC_PAGESIZE)));
}

void TObjLog::appendToFile(const QString &text)
{
    // filePath takes m_mutex itself, so it is called before this lock is held.
    const QString path = filePath();
    std::lock_guard lock(m_mutex);
    if (!m_fh) {
        if (path.isEmpty())
            return;
        auto file = std::make_unique<QFile>(path);
        // Truncate happens only on the first successful open, and later calls reuse the handle. A
        // failed open leaves m_fh null, so the next call tries again.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        m_fh = std::move(file);
    }
    // Seeking to the end before each write makes every call append.
    m_fh->seek(m_fh->size());
    m_fh->write(text.toUtf8());
    m_fh->flush();
}

QString TObjLog::logFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_logFilePath;
}

void TObjLog::setLogFilePath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_logFilePath = path;
}

QString TObjLog::logFileName() const
{
    std::lock_guard lock(m_mutex);
    return m_logFileName;
}

void TObjLog::setLogFileName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_logFileName = name;
}

QDateTime TObjLog::date() const
{
    std::lock_guard lock(m_mutex);
    return m_date;
}

void TObjLog::setDate(const QDateTime &date)
{
    std::lock_guard lock(m_mutex);
    m_date = date;
}

QString TObjLog::filePath() const
{
    std::lock_guard lock(m_mutex);
    QString folder = m_logFilePath.isEmpty() ? kLogFilePath() : m_logFilePath;
    if (folder.isEmpty())
        return {};
    // Trailing slashes are trimmed but a lone "/" is kept. The join below avoids doubling it:
    // "/tmp/logs//" gives "/tmp/logs/log.tt", and "/" gives "/log.tt".
    while (folder.endsWith(QLatin1Char('/')) && folder.size() > 1)
        folder.chop(1);
    const QString name = m_logFileName.isEmpty() ? QString::fromLatin1(kLogFileName) : m_logFileName;
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace zk
