// The export with as few threads as a one- or two-core machine gives. Qt's raster engine hands large
// fills to Qt's global thread pool and waits for them, so nothing of the export may hold a thread
// of that pool, and the export's own pool must finish its jobs however few threads it has.
#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AbortFlagGuard.h"
#include "ExportRunEnd.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKDocument/ZKWorkPool.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/Log.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "tests/support/TestSupport.h"

using namespace zk;

namespace {

// Sets the most threads of Qt's global pool and of the export's pool, as idealThreadCount() would
// on a machine with that many cores, and puts the earlier numbers back.
class PoolSizesGuard {
public:
    explicit PoolSizesGuard(int threads)
        : m_global(QThreadPool::globalInstance()->maxThreadCount())
        , m_work(zkWorkPool().maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        zkWorkPool().setMaxThreadCount(threads);
    }
    ~PoolSizesGuard()
    {
        QThreadPool::globalInstance()->setMaxThreadCount(m_global);
        zkWorkPool().setMaxThreadCount(m_work);
    }
    PoolSizesGuard(const PoolSizesGuard &) = delete;
    PoolSizesGuard &operator=(const PoolSizesGuard &) = delete;

private:
    int m_global;
    int m_work;
};

// Notes the lines written from a thread of Qt's global pool: the stages log every step they take.
class GlobalPoolLines final : public platform::LogSink {
public:
    void write(const QString &line) override
    {
        if (QThreadPool::globalInstance()->contains(QThread::currentThread())) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        }
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST(FewThreads, OrderedJobsFinishWhileEveryThreadOfThePoolIsBusy)
{
    PoolSizesGuard one(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    zkWorkPool().start([released] { released.wait(); }); // the pool's only thread, taken

    // The owner's thread takes the results while this one watches how many there are.
    std::mutex takenMutex;
    std::vector<int> taken;
    const auto takenSoFar = [&] {
        std::lock_guard lock(takenMutex);
        return taken;
    };
    std::thread owner([&] {
        ZKOrderedJobs<int> jobs(3, [&](int &&result) {
            std::lock_guard lock(takenMutex);
            taken.push_back(result);
        });
        for (int i = 0; i < 6; ++i)
            jobs.submit([i] { return i * i; });
        jobs.finish();
    });
    const bool finished = test::waitUntil([&] { return takenSoFar().size() == 6; }, 10000);
    release.set_value();
    owner.join();
    zkWorkPool().waitForDone();
    EXPECT_TRUE(finished) << "the jobs waited for a thread of the pool";
    EXPECT_EQ(takenSoFar(), (std::vector<int>{0, 1, 4, 9, 16, 25}));
}

TEST(FewThreads, AnExportFinishesWithOneThreadAndWithTwoAndHoldsNoneOfQtsPool)
{
    test::AbortFlagGuard abortFlag;
    for (int threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        PoolSizesGuard sizes(threads);
        auto globalLines = std::make_shared<GlobalPoolLines>();
        platform::ScopedLogSink sink(globalLines);

        std::optional<ZKRunOutcome> outcome;
        QString message;
        ZKParsingController::sharedInstance().setFinishObserver([&](ZKDocument &, ZKRunOutcome o, const QString &m) {
            outcome = o;
            message = m;
        });
        const host::DocumentLoadResult loaded = host::loadDocument(test::fixturePath(QStringLiteral("sketch/ref59-symbols.sketch")));
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        host::DocumentWindow window(loaded.document, QStringLiteral("ref59-symbols"));
        window.show();
        const host::Dictionary context{{host::key(QStringLiteral("document")), loaded.document}};
        ZKParsingController::sharedInstance().beginParsingWith(
            host::Dictionary{{host::key(QStringLiteral("context")), context}, {host::key(QStringLiteral("title")), QStringLiteral("ref59-symbols")}},
            host::Dictionary{{host::key(QStringLiteral("name")), QStringLiteral("Zakrel")}, {host::key(QStringLiteral("version")), QStringLiteral("1.0")}});
        const bool ended = test::waitUntil([&] { return outcome.has_value(); }, 60000);
        test::endExportRun();
        ASSERT_TRUE(ended) << "the export did not finish";
        EXPECT_EQ(*outcome, ZKRunOutcome::HandedOver) << message.toStdString();
        EXPECT_TRUE(globalLines->lines().isEmpty()) << "on Qt's global pool: " << globalLines->lines().join(QLatin1Char('\n')).toStdString();
    }
}
