// The pool's ordered jobs: results in submission order, and work in flight bounded by the number
// of jobs and by what they hold.
#include <gtest/gtest.h>

#include <QThread>

#include <vector>

#include "export/ZKDocument/ZKWorkPool.h"

namespace {

using zk::ZKOrderedJobs;

struct BoundCase {
    const char *name;
    qsizetype window;
    qint64 budget;
    std::vector<qint64> costs;
    qsizetype mostOut; // the most jobs that may be out at once
};

TEST(OrderedJobs, ResultsComeInOrderAndWorkInFlightStaysWithinItsBounds)
{
    const std::vector<BoundCase> cases{
        {"number only", 3, 0, std::vector<qint64>(40, 1000), 3},
        {"bytes before number", 16, 100, std::vector<qint64>(40, 40), 2},
        {"a job larger than the budget runs alone", 16, 100, {30, 30, 250, 30, 30, 30, 30}, 3},
        {"no cost told", 4, 100, std::vector<qint64>(20, 0), 4},
    };
    for (const BoundCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> taken;
        ZKOrderedJobs<int> jobs(c.window, [&](int &&result) { taken.push_back(result); }, c.budget);
        for (size_t i = 0; i < c.costs.size(); ++i) {
            const int index = static_cast<int>(i);
            // Later jobs finish first, so results wait for the ones before them.
            jobs.submit(
                [index, count = c.costs.size()] {
                    QThread::usleep(static_cast<unsigned long>(50 * (count - static_cast<size_t>(index))));
                    return index;
                },
                c.costs[i]);
            EXPECT_LE(jobs.pending(), c.mostOut);
            if (c.budget > 0 && jobs.pending() > 1) {
                EXPECT_LE(jobs.pendingCost(), c.budget);
            }
            if (c.costs[i] > c.budget && c.budget > 0) {
                EXPECT_EQ(jobs.pending(), 1);
            }
            jobs.takeReady();
        }
        jobs.finish();
        EXPECT_EQ(jobs.pending(), 0);
        EXPECT_EQ(jobs.pendingCost(), 0);
        std::vector<int> expected(c.costs.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i);
        EXPECT_EQ(taken, expected);
    }
}

TEST(OrderedJobs, RoomForAJobFollowsWhatIsOut)
{
    ZKOrderedJobs<int> jobs(2, {}, 100);
    EXPECT_TRUE(jobs.hasRoomFor(500)); // nothing out: any one job may go
    jobs.submit([] {
        QThread::msleep(20);
        return 0;
    }, 60);
    EXPECT_TRUE(jobs.hasRoomFor(40));
    EXPECT_FALSE(jobs.hasRoomFor(41));
    jobs.submit([] { return 1; }, 10);
    EXPECT_FALSE(jobs.hasRoomFor(0)); // the window is full
    jobs.finish();
    EXPECT_TRUE(jobs.hasRoomFor(100));
}

} // namespace
