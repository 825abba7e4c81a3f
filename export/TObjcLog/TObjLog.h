#pragma once
// The export's console logger: one shared writer with tagged variants, a stopwatch and a byte-count
// formatter. Every line goes to the console as "# <text>"; the text is never used as a format.
#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>
#include <mutex>

#include "platform/Log.h"

namespace zk {

// The built-in folder of the log file (a folder under the private temporary root).
QString kLogFilePath();
extern const char kLogFileName[];

class TObjLog {
public:
    static TObjLog &shared();

    void log(const QString &text);
    void debugLog(const QString &text);
    void errorLog(const QString &text);
    void warningLog(const QString &text);
    void debugActionLog(const QString &action, const QString &message);
    void actionLog(const QString &action, const QString &message);

    void beginTime();
    // A null message prints the "Execution Time" form.
    void checkTime(const QString &message = QString());
    static QString formatElapsed(const QString &message, double elapsedSeconds);

    QString filesizeStringWithBytes(qint64 bytes) const;
    void memoryUsedLog();
    void appendToFile(const QString &text);

    QString logFilePath() const;
    void setLogFilePath(const QString &path);
    QString logFileName() const;
    void setLogFileName(const QString &name);
    QDateTime date() const;
    void setDate(const QDateTime &date);
    QString filePath() const;

    TObjLog();
    ~TObjLog();
    TObjLog(const TObjLog &) = delete;
    TObjLog &operator=(const TObjLog &) = delete;

private:
    // The one writer: "# <text>" to the console at the given level.
    void write(platform::LogLevel level, const QString &text);

    mutable std::mutex m_mutex;
    QString m_logFilePath;
    QString m_logFileName;
    QDateTime m_date;
    std::unique_ptr<QFile> m_fh;
};

} // namespace zk
