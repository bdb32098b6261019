#pragma once

// SIGTERM and SIGINT as a stop request for a loop without a window: while a StopSignals object lives, either signal
// sets a process-wide flag that the loop polls; SIGHUP sets a second flag, the request to resume a paused processing
// at once. The previous handlers come back when it ends.

#include <memory>

namespace ql::platform {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// Whether a stop was requested (by a signal or by requestStop) since the last clearStopRequest.
bool stopRequested();
// Sets the flag as a signal would (async-signal-safe).
void requestStop();
void clearStopRequest();

// Takes a resume request (SIGHUP or requestResume) made since the last call: true once per request.
bool takeResumeRequest();
// Sets the resume flag as SIGHUP would (async-signal-safe).
void requestResume();

} // namespace ql::platform
