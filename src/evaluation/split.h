#pragma once

// Splitting a packet with two or more patients into one new packet pair per patient. Each part holds the header,
// one patient's records and the terminator, and is evaluated by a later cycle like a received packet, except that
// it is neither converted nor rewritten by the first pass a second time: its base name is kept in the list
// "Split.lst" of the data directory until the part ends.

#include "evaluation/cycle_state.h"
#include "evaluation/packet_journal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::eval {

inline constexpr const char* kSplitListFile = "Split.lst";
inline constexpr const char* kSplitFailedReason = "Datenpaket konnte nicht aufgeteilt werden !";

// Source of free base names; called while the name lock is held. nullopt: no name can be had (the source has told
// the user); processing pauses.
using NameSource = std::function<std::optional<std::string>()>;

// Splits a packet with two or more patient records into new packet pairs, with names from `nextName` (the evaluation
// cycle passes its packet namer, which holds the name lock); Done when it did, Continue for a packet of one patient.
// When no name can be had, processing pauses and the packet stays; when a part cannot be written, the parts written
// so far are removed and the packet ends through the error exit. The split is recorded in the packet's journal before
// the first part is written; the received pair is deleted only after every part is written; when that fails,
// processing pauses.
StageOutcome splitPacketWith(CycleState& state, Env& env, const NameSource& nextName);

// Writes the parts' data files, their entries in the part list and their reference files, and syncs them to disk;
// false when one could not be written. Writing them again overwrites them.
bool writeSplitParts(const std::filesystem::path& dataDir, char port, const std::vector<SplitPart>& parts);
// Takes parts whose files are gone off the part list (left there by an interrupted run).
void forgetEndedSplitParts(const std::filesystem::path& dataDir);

// The parts of a result list: each the header (first line), the records of one patient (every patient record after
// the first opens a new part; records before the first patient belong to the first part) and the terminator (the
// last terminator record of the list; other terminator records are left out).
std::vector<std::vector<std::string>> splitParts(const std::vector<std::string>& resultList);

// The list of split parts not yet ended.
bool isSplitSubPacket(const std::filesystem::path& dataDir, std::string_view baseName);
// Removes a part from the list once it has ended (exported, or moved to the error or no-test directory).
bool forgetSplitSubPacket(const std::filesystem::path& dataDir, std::string_view baseName);

} // namespace ql::eval
