#pragma once
// The export's pool of worker threads, for work that does not depend on what comes after it:
// drawing and encoding images, compressing package entries, turning records into text. The stages
// themselves keep their order; they hand such work to the pool and take the results back in the
// order they handed it out, so what they produce is the same as if they had done it themselves.
#include <QThreadPool>

#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace zk {

// One pool for the process, as many threads as the machine has cores.
QThreadPool &zkWorkPool();

// Hands memory that is free but still held by the allocator back to the system, so that what a
// finished stage let go of does not stay resident while the next stage grows.
void zkReleaseFreeMemory();

// Jobs on the pool whose results come back in the order they were submitted. At most 'window'
// jobs are out at once (submit() waits for the oldest when the window is full), so results that
// are taken late never pile up. The owner takes every result before it goes away.
template <class Result>
class ZKOrderedJobs {
public:
    // Called with each result, in submission order, on the thread that submits and takes.
    using Receiver = std::function<void(Result &&)>;

    ZKOrderedJobs(qsizetype window, Receiver receiver)
        : m_window(window < 1 ? 1 : window)
        , m_receiver(std::move(receiver))
    {
    }
    ~ZKOrderedJobs() { finish(); }
    ZKOrderedJobs(const ZKOrderedJobs &) = delete;
    ZKOrderedJobs &operator=(const ZKOrderedJobs &) = delete;

    void submit(std::function<Result()> job)
    {
        while (static_cast<qsizetype>(m_futures.size()) >= m_window)
            takeOldest();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        m_futures.push_back(task->get_future());
        zkWorkPool().start([task] { (*task)(); });
    }

    // Hands over the results that are already done, oldest first, stopping at the first that is not.
    void takeReady()
    {
        while (!m_futures.empty() && m_futures.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            takeOldest();
    }

    // Waits for every job and hands over its result.
    void finish()
    {
        while (!m_futures.empty())
            takeOldest();
    }

    qsizetype pending() const { return static_cast<qsizetype>(m_futures.size()); }

    // Waits for the oldest job and hands over its result.
    void takeOldest()
    {
        std::future<Result> future = std::move(m_futures.front());
        m_futures.pop_front();
        Result result = future.get();
        if (m_receiver)
            m_receiver(std::move(result));
    }

private:
    qsizetype m_window;
    Receiver m_receiver;
    std::deque<std::future<Result>> m_futures;
};

} // namespace zk
