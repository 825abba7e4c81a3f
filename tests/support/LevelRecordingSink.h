/*
 * Keeps every line in memory under a mutex, so sinks shared across threads can be read back by a
 * test as a snapshot.
 */
#pragma once
// A log destination for tests that keeps each line with its level and the thread that wrote it.
#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/Log.h"

namespace zk::test {

class LevelRecordingSink final : public platform::LogSink {
public:
    struct Entry {
        platform::LogLevel level;
        QString line;
        std::thread::id thread;
        bool operator==(const Entry &) const = default;
    };
    // A line written without a level is recorded as Info.
    void write(const QString &line) override { writeAtLevel(platform::LogLevel::Info, line); }
    void writeAtLevel(platform::LogLevel level, const QString &line) override
    {
        // Writers may run on any thread, so every append and read takes the same lock.
        std::lock_guard lock(m_mutex);
        m_entries.push_back({level, line, std::this_thread::get_id()});
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can walk it while other threads keep writing.
        return m_entries;
    }
    QStringList lines() const
    {
        QStringList result;
        // Goes through entries(), so the lines come from one locked snapshot.
        for (const Entry &entry : entries())
            result << entry.line;
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace zk::test
