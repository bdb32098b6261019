#include "evaluation/delivery_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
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

namespace {

using ql::eval::WriteQueue;

// Writes run one after the other in the order queued, while the queuing thread goes on; drain() returns once all
// have run, each with its own result (a write that throws counts as failed); clear() numbers from 0 again.
TEST(WriteQueue, RunsWritesInOrderAndKeepsTheirResults) {
    WriteQueue queue;
    std::vector<int> order; // touched only by the queue's thread until drain()
    std::vector<std::size_t> numbers;
    for (int i = 0; i < 50; ++i)
        numbers.push_back(queue.push([&order, i]() -> bool {
            if (i % 7 == 3)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (i == 20)
                throw std::runtime_error("out of memory");
            order.push_back(i);
            return i % 10 != 5;
        }));
    queue.drain();
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        if (i != 20)
            expected.push_back(i);
    EXPECT_EQ(order, expected);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(queue.succeeded(numbers[static_cast<std::size_t>(i)]), i % 10 != 5 && i != 20) << "write " << i;
    EXPECT_FALSE(queue.succeeded(50));

    queue.clear();
    EXPECT_EQ(queue.push([] { return false; }), 0u);
    EXPECT_EQ(queue.push([] { return true; }), 1u);
    queue.drain();
    EXPECT_FALSE(queue.succeeded(0));
    EXPECT_TRUE(queue.succeeded(1));
}

// Writes nobody asks about take their turn like the others, drain() waits for them too, and they take no number.
TEST(WriteQueue, UntrackedWritesKeepTheirTurnAndTakeNoNumber) {
    WriteQueue queue;
    std::vector<std::string> order;
    const auto add = [&order](std::string what, bool ok) {
        return [&order, what = std::move(what), ok] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            order.push_back(what);
            return ok;
        };
    };
    queue.pushUntracked(add("record 1", false));
    const std::size_t first = queue.push(add("export 1", true));
    queue.pushUntracked(add("record 2", true));
    const std::size_t second = queue.push(add("export 2", false));
    queue.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"record 1", "export 1", "record 2", "export 2"}));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_TRUE(queue.succeeded(first));
    EXPECT_FALSE(queue.succeeded(second));
}

// The queue's end runs what is still queued.
TEST(WriteQueue, EndsOnlyOnceEverythingQueuedIsWritten) {
    std::atomic<int> written{0};
    {
        WriteQueue queue;
        for (int i = 0; i < 5; ++i)
            queue.push([&written] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++written;
                return true;
            });
    }
    EXPECT_EQ(written.load(), 5);
}

} // namespace
