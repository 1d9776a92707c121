// The one worker behind stills, scope frames and the live picture: the newest waiting job wins, results
// come back on the owner's thread, and closing stops the running job and delivers nothing more.

#include "app/model/LatestRequestWorker.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

using Delivery = LatestRequestWorker::Delivery;

TEST(LatestRequestWorker, TheNewestWaitingJobRunsAndDeliversOnTheOwnersThread) {
    QObject owner;
    LatestRequestWorker worker(&owner);
    std::vector<int> delivered;
    std::vector<std::thread::id> threads;
    auto job = [&](int n) {
        return [&, n](std::stop_token) -> Delivery {
            return [&, n] {
                delivered.push_back(n);
                threads.push_back(std::this_thread::get_id());
            };
        };
    };
    // The first job holds the thread, so the next two wait in turn: the later replaces the earlier.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started = false;
    worker.submit([&, released](std::stop_token stop) -> Delivery {
        started = true;
        released.wait();
        return job(1)(stop);
    });
    ASSERT_TRUE(test::waitFor([&] { return started.load(); }));
    worker.submit(job(2));
    worker.submit(job(3));
    EXPECT_FALSE(worker.offer(job(4))); // a job waits: an offer gives way
    release.set_value();
    ASSERT_TRUE(test::waitFor([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered, (std::vector<int>{1, 3}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

TEST(LatestRequestWorker, ClosingStopsTheRunningJobJoinsAndDeliversNothingMore) {
    QObject owner;
    bool delivered = false;
    std::atomic<bool> started = false, stopped = false, lastRan = false;
    std::thread::id jobThread, lastThread;
    {
        LatestRequestWorker worker(&owner);
        worker.submit([&](std::stop_token stop) -> Delivery {
            jobThread = std::this_thread::get_id();
            started = true;
            // Runs until it is asked to stop, as a read of a file does.
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait(lock, stop, [] { return false; });
            stopped = stop.stop_requested();
            return [&] { delivered = true; };
        });
        ASSERT_TRUE(test::waitFor([&] { return started.load(); }));
        worker.submit([&](std::stop_token) -> Delivery { return [&] { delivered = true; }; });
        worker.close([&] {
            lastThread = std::this_thread::get_id();
            lastRan = true;
        });
        // Joined: the job has ended, and `last` ran on the worker's thread.
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(lastRan);
        EXPECT_EQ(lastThread, jobThread);
        worker.submit([&](std::stop_token) -> Delivery { return [&] { delivered = true; }; });
    }
    ASSERT_TRUE(test::runQueued());
    EXPECT_FALSE(delivered);
}

} // namespace
