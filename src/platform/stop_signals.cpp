#include "platform/stop_signals.h"

#include <csignal>

namespace ql::platform {

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_resume = 0;

extern "C" void onStopSignal(int) {
    g_stop = 1;
}

extern "C" void onResumeSignal(int) {
    g_resume = 1;
}

} // namespace

struct StopSignals::Saved {
    struct sigaction term {};
    struct sigaction interrupt {};
    struct sigaction hangUp {};
};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>()) {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, &m_saved->term);
    ::sigaction(SIGINT, &sa, &m_saved->interrupt);
    struct sigaction resume {};
    resume.sa_handler = onResumeSignal;
    sigemptyset(&resume.sa_mask);
    ::sigaction(SIGHUP, &resume, &m_saved->hangUp);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGTERM, &m_saved->term, nullptr);
    ::sigaction(SIGINT, &m_saved->interrupt, nullptr);
    ::sigaction(SIGHUP, &m_saved->hangUp, nullptr);
}

bool stopRequested() {
    return g_stop != 0;
}

void requestStop() {
    g_stop = 1;
}

void clearStopRequest() {
    g_stop = 0;
}

bool takeResumeRequest() {
    if (g_resume == 0)
        return false;
    g_resume = 0;
    return true;
}

void requestResume() {
    g_resume = 1;
}

} // namespace ql::platform
