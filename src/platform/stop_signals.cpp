#include "platform/stop_signals.h"

#include <csignal>

namespace ql::platform {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) {
    g_stop = 1;
}

} // namespace

struct StopSignals::Saved {
    struct sigaction term {};
    struct sigaction interrupt {};
};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>()) {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, &m_saved->term);
    ::sigaction(SIGINT, &sa, &m_saved->interrupt);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGTERM, &m_saved->term, nullptr);
    ::sigaction(SIGINT, &m_saved->interrupt, nullptr);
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

} // namespace ql::platform
