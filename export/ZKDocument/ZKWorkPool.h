#pragma once
// The export's pool of worker threads, for work that does not depend on what comes after it:
// drawing and encoding images, compressing package entries, turning records into text. The stages
// themselves keep their order; they hand such work to the pool and take the results back in the
// order they handed it out, so what they produce is the same as if they had done it themselves.
//
// None of this runs on Qt's global pool: Qt's raster engine hands large fills to that pool and
// waits for them, so a stage or a job waiting there for our work could wait for itself (on one
// core the global pool has a single thread).
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace zk {

// One pool for the process, as many threads as the machine has cores. Its jobs never wait for
// one another.
QThreadPool &zkWorkPool();

// Where a run's stages go: one thread per run, apart from the work pool, whose jobs the stages
// wait for.
QThreadPool &zkStagePool();

// Hands memory that is free but still held by the allocator back to the system, so that what a
// finished stage let go of does not stay resident while the next stage grows.
void zkReleaseFreeMemory();

// Jobs on the pool whose results come back in the order they were submitted. At most 'window'
// jobs are out at once, and, when the owner tells what each job holds in memory (its cost, in
// bytes), at most 'budget' bytes of them unless a single job costs more: submit() waits for the
// oldest while either is full. So neither work in flight nor results that are taken late pile up.
// The owner takes every result before it goes away. A job that no thread of the pool has begun
// when its result is wanted runs on the thread that wants it, so the jobs finish however few
// threads the pool has and whatever keeps them busy.
template <class Result>
class ZKOrderedJobs {
public:
    // Called with each result, in submission order, on the thread that submits and takes.
    using Receiver = std::function<void(Result &&)>;

    // A budget of 0 bounds the jobs by their number only.
    ZKOrderedJobs(qsizetype window, Receiver receiver, qint64 budget = 0)
        : m_window(window < 1 ? 1 : window)
        , m_budget(budget)
        , m_receiver(std::move(receiver))
    {
    }
    ~ZKOrderedJobs() { finish(); }
    ZKOrderedJobs(const ZKOrderedJobs &) = delete;
    ZKOrderedJobs &operator=(const ZKOrderedJobs &) = delete;

    void submit(std::function<Result()> job, qint64 cost = 0)
    {
        cost = std::max<qint64>(0, cost);
        while (!m_jobs.empty() && (static_cast<qsizetype>(m_jobs.size()) >= m_window || !fits(cost)))
            takeOldest();
        auto slot = std::make_shared<Slot>(std::move(job));
        m_jobs.push_back({slot, slot->task.get_future(), cost});
        m_cost += cost;
        zkWorkPool().start([slot] { slot->run(); });
    }

    // Whether a job of this cost could be submitted now without waiting.
    bool hasRoomFor(qint64 cost = 0) const
    {
        return m_jobs.empty() || (static_cast<qsizetype>(m_jobs.size()) < m_window && fits(std::max<qint64>(0, cost)));
    }

    // Hands over the results that are already done, oldest first, stopping at the first that is not.
    void takeReady()
    {
        while (!m_jobs.empty() && m_jobs.front().future.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            takeOldest();
    }

    // Waits for every job and hands over its result.
    void finish()
    {
        while (!m_jobs.empty())
            takeOldest();
    }

    qsizetype pending() const { return static_cast<qsizetype>(m_jobs.size()); }
    // What the jobs out now hold, as their owner told it.
    qint64 pendingCost() const { return m_cost; }

    // Waits for the oldest job and hands over its result.
    void takeOldest()
    {
        Job oldest = std::move(m_jobs.front());
        m_jobs.pop_front();
        oldest.slot->run();
        Result result = oldest.future.get();
        m_cost -= oldest.cost;
        if (m_receiver)
            m_receiver(std::move(result));
    }

private:
    // A job runs once: on the pool's thread or on the one that waits for it, whichever comes first.
    struct Slot {
        explicit Slot(std::function<Result()> job)
            : task(std::move(job))
        {
        }
        void run()
        {
            if (!taken.exchange(true))
                task();
        }
        std::packaged_task<Result()> task;
        std::atomic<bool> taken = false;
    };
    struct Job {
        std::shared_ptr<Slot> slot;
        std::future<Result> future;
        qint64 cost = 0;
    };
    bool fits(qint64 cost) const { return m_budget <= 0 || m_cost + cost <= m_budget; }

    qsizetype m_window;
    qint64 m_budget;
    Receiver m_receiver;
    std::deque<Job> m_jobs;
    qint64 m_cost = 0;
};

} // namespace zk
