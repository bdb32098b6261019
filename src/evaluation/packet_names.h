#pragma once

// New packet base names, "X01" + five upper-case hexadecimal digits, from the counter shared with the port receiver.
// The counter lives in the file DATA/Quenlark.last, or in [verwaltung] lastFname when [settings] nextFnameI is "1".
// Names are only taken while the cross-process name lock is held, so the receiver never picks the same name.

#include "base/settings.h"
#include "base/ui_port.h"
#include "evaluation/cycle_state.h"
#include "platform/clock.h"
#include "platform/name_lock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ql::eval {

inline constexpr long long kMaxPacketNumber = 0xFFFFF;

// "X01" + the number as five upper-case hexadecimal digits.
std::string packetBaseName(long long number);

// The last packet number stored in the counter file beside the name lock; nullopt when missing, empty or not a
// number.
std::optional<long long> readNameCounter(const std::filesystem::path& dataDir);
bool writeNameCounter(const std::filesystem::path& dataDir, long long value);

// Highest number among the files "X01*.LDT" of the LDT export directory: hexadecimal digits 4..8 of the last name in
// file-system order; 0 when there is none or it is not a number.
long long highestLdtNumber(const std::filesystem::path& ldtDir);

// From `start` on, the first number for which `taken` is false; FFFFF is followed by 1. nullopt after FFFFF numbers.
std::optional<long long> findFreeNumber(long long start, const std::function<bool(long long)>& taken);

// The owner text of the main program in the name lock: the port number.
inline constexpr const char* kNameLockOwner = "1";

// What the naming needs, and no more: the main program fills it from its running state, the port receiver from its
// data directory alone.
struct NamingContext {
    std::filesystem::path dataDir;    // data files <name>.rd*, the counter file and the name lock
    std::filesystem::path archiveDir; // stage files <name>.dat
    long long highestLdtNumber = 0;   // names never fall below the highest exported LDT file
    Settings& settings;               // [settings] nextFnameI: the counter lives in the settings file instead
    UiPort& ui;                       // messages: lock busy, counter not stored, names exhausted
    Clock& clock;                     // the waits between lock attempts
};

// Holds the name lock for its lifetime and hands out free names.
class PacketNamer {
public:
    // Tries the lock 50 times, 20 ms apart (through the clock). When it cannot be had, shows a message; the caller
    // then pauses processing and leaves the packet as it is.
    explicit PacketNamer(const NamingContext& context);
    // The same for the main program; running out of names also asks the program to end (run.quitRequested).
    explicit PacketNamer(Env& env);

    bool locked() const { return m_lock.held(); }

    // The next free base name: the stored number + 1, but at least the highest LDT export number + 1; numbers whose
    // data file (<name>.rd*) or stage file (archive <name>.dat) exists, or which are still listed as split parts, are
    // skipped; FFFFF wraps to 1. The number
    // used is stored back. After FFFFF numbers without a free one shows the fatal message, marks the namer
    // exhausted (built from an Env: asks the program to end through run.quitRequested) and returns nullopt. Also
    // nullopt without the lock, or when the number cannot be stored (with a message); the caller then pauses
    // processing.
    std::optional<std::string> next();

    bool exhausted() const { return m_exhausted; }

private:
    NamingContext m_context;
    platform::NameLock m_lock;
    bool* m_quitRequested = nullptr;
    bool m_exhausted = false;
};

// Message shown when the name lock cannot be had.
std::string nameLockFailedMessage();

} // namespace ql::eval
