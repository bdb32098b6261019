#pragma once

// The state of one evaluation cycle, shared by its stages, and the environment the stages work in.

#include "base/settings.h"
#include "base/ui_port.h"
#include "converters/converter.h"
#include "evaluation/running_state.h"
#include "evaluation/stage_file.h"
#include "model/class_facts.h"
#include "model/packet_model.h"
#include "platform/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql::eval {

// Per-port settings taken over at the start of every cycle whose packet belongs to port 1.
struct PortSnapshot {
    std::string deviceClass = "nil"; // [geraet] com1
    model::ClassFacts facts;         // what the registry knows of the class
    int deviceNumber = 1;            // [geraet] GN1
    bool formattedBdt = false;       // [settings] Form1
    bool completeByForm = false;     // [settings] de1
    bool filter = false;             // [settings] F1
    bool ldt = false;                // [settings] LDT1
    bool bdt = false;                // [settings] BDT1
    std::string protocol;            // third word of [mode] com1
};

struct Counters {
    int patients = 0;
    int orders = 0;
    int results = 0;
    int terminators = 0;
};

// A stage that ends the packet says how; the cycle runs the matching exit.
struct PacketEnd {
    conv::PacketExit kind = conv::PacketExit::Error;
    std::string reason;
    // Error exit made quiet afterwards: list and log lines as usual, but no end-of-cycle notice.
    bool noNotice = false;
};

struct DeferredDelivery;

struct CycleState {
    std::string packetFileName; // name of the .tx<p> file
    std::string baseName;       // "X01" + five hex digits
    std::filesystem::path refPath;
    std::filesystem::path dataPath;
    int port = 1;
    std::string packetTime; // "dd.mm.yyyy hh:mm:ss"
    conv::Lines lines;      // packet lines, rewritten by the converter
    PortSnapshot snap;      // per-port settings of this packet
    // The reference file's bytes, read once per packet.
    std::string transmission;

    bool sampleIdValid = true;
    bool aborted = false;
    bool structureError = false;
    bool noTest = false;
    bool ldtDone = false;
    bool xmlDone = false;
    bool bdtDone = false;

    // Converter outputs
    std::string raw1;
    std::string raw2;
    conv::QcData qc;
    char rdwMode = '\0';
    bool textLines = false;
    std::vector<std::string> deviceNotes; // free texts the converter attached (at most nine are written)

    // First pass and later
    std::vector<std::string> resultList;
    StageText stageText; // the stage file's bytes (extended without reading the file back)
    Counters counters;
    PacketModel model;
    // A sub-packet of a split: converter and rewriting steps of the first pass are skipped.
    bool isSubPacket = false;
    // Label printing: why the label tool could not be started (empty when it was).
    std::string labelToolFailure;
    // Set while the packet's exports are staged for delivery with a group of packets (see delivery_batch.h).
    DeferredDelivery* deferred = nullptr;
    // The packet had no journal when the cycle took it, and none has been written since: the grouping check and the
    // dispatch need not look for one. The dispatch clears it (its jobs may write one).
    bool journalAbsent = false;
};

// What a stage tells the cycle; only the cycle acts on it (runs the exit, pauses processing, ends the program).
struct StageOutcome {
    enum class Kind {
        Continue, // on to the next stage
        Done,     // the stage dealt with the packet itself (split into parts): nothing more this cycle
        End,      // end the packet through the exit in `end`
        Pause,    // pause processing; the packet stays for the next attempt
        Quit,     // the packet is done and the program ends (handover mode)
    };
    Kind kind = Kind::Continue;
    std::optional<PacketEnd> end; // with End
    // With Pause: the reason kept for the headless report (empty: the kept reason stays); with `firstReason` only
    // when no reason is kept yet.
    std::string pauseReason;
    bool firstReason = false;
    // With Pause: retrying the packet could deliver it twice, so the pause waits for a person.
    bool needsPerson = false;

    static StageOutcome next() { return {}; }
    static StageOutcome done() { return {Kind::Done, std::nullopt, {}, false, false}; }
    static StageOutcome endWith(PacketEnd e) { return {Kind::End, std::move(e), {}, false, false}; }
    static StageOutcome pause(std::string reason = {}) {
        return {Kind::Pause, std::nullopt, std::move(reason), false, false};
    }
    static StageOutcome pauseUnlessReasoned(std::string reason) {
        return {Kind::Pause, std::nullopt, std::move(reason), true, false};
    }
    static StageOutcome pauseForPerson(std::string reason) {
        return {Kind::Pause, std::nullopt, std::move(reason), false, true};
    }
    static StageOutcome quit() { return {Kind::Quit, std::nullopt, {}, false, false}; }

    bool goesOn() const { return kind == Kind::Continue; }
    bool paused() const { return kind == Kind::Pause; }
};

// What the stages work with besides the cycle state.
struct Env {
    Settings& settings;
    UiPort& ui;
    Clock& clock;
    RunningState& run;
};

} // namespace ql::eval
