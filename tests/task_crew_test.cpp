#include "evaluation/delivery_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using ql::eval::TaskCrew;

// Every task of a run runs exactly once, on the crew's threads, and wait() returns only once all have returned; the
// same threads serve the next run.
TEST(TaskCrew, RunsEveryTaskOnceAndWaitsForAll) {
    TaskCrew crew(4);
    for (std::size_t count : {0u, 1u, 3u, 100u}) {
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> finished{0};
        crew.start(
            [&](std::size_t i) {
                std::this_thread::sleep_for(std::chrono::microseconds(i % 3 * 200));
                ++runs[i];
                ++finished;
            },
            count);
        crew.wait();
        EXPECT_EQ(finished.load(), static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "task " << i;
    }
}

// A new run waits for the one in progress; the crew's end waits for its last run.
TEST(TaskCrew, StartAndEndWaitForTheRunInProgress) {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    {
        TaskCrew crew(2);
        crew.start(
            [&](std::size_t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++first;
            },
            6);
        crew.start([&](std::size_t) { second += first.load() == 6 ? 1 : 100; }, 3);
    }
    EXPECT_EQ(first.load(), 6);
    EXPECT_EQ(second.load(), 3);
}

} // namespace
