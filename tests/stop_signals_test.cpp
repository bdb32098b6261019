// The stop request of the loop without a window: SIGTERM and SIGINT set it while the handlers are installed, and the
// previous handlers come back afterwards.

#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace ql::platform {
namespace {

extern "C" void previousHandler(int) {}

TEST(StopSignals, TermAndIntRequestAStopWhileInstalled) {
    struct sigaction previous {};
    previous.sa_handler = previousHandler;
    sigemptyset(&previous.sa_mask);
    struct sigaction savedTerm {
    }, savedInt{};
    ASSERT_EQ(::sigaction(SIGTERM, &previous, &savedTerm), 0);
    ASSERT_EQ(::sigaction(SIGINT, &previous, &savedInt), 0);

    clearStopRequest();
    EXPECT_FALSE(stopRequested());
    {
        StopSignals signals;
        ASSERT_EQ(std::raise(SIGTERM), 0);
        EXPECT_TRUE(stopRequested());
        clearStopRequest();
        EXPECT_FALSE(stopRequested());
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_TRUE(stopRequested());
        clearStopRequest();
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &previousHandler);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &previousHandler);
    // With the previous handlers back, a signal no longer counts as a stop.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_FALSE(stopRequested());
    requestStop();
    EXPECT_TRUE(stopRequested());
    clearStopRequest();

    ::sigaction(SIGTERM, &savedTerm, nullptr);
    ::sigaction(SIGINT, &savedInt, nullptr);
}

TEST(StopSignals, HangUpRequestsAResumeOnceAndNoStop) {
    clearStopRequest();
    takeResumeRequest();
    {
        StopSignals signals;
        ASSERT_EQ(std::raise(SIGHUP), 0);
        EXPECT_FALSE(stopRequested());
        EXPECT_TRUE(takeResumeRequest());
        EXPECT_FALSE(takeResumeRequest());
    }
    requestResume();
    EXPECT_TRUE(takeResumeRequest());
    EXPECT_FALSE(takeResumeRequest());
}

} // namespace
} // namespace ql::platform
