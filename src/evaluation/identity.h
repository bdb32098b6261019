#pragma once

// Sample identity checks of the customer variant Kestrel: barcode labels whose text is the patient identifier and
// whose first character codes the patient's sex, and a register of barcodes already used per device class
// ("Barcode.lst", with the protocol "BCProt.lst", both in the data directory).

#include "base/ui_port.h"
#include "evaluation/cycle_state.h"
#include "platform/clock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::eval {

inline constexpr const char* kBarcodeListFile = "Barcode.lst";
inline constexpr const char* kBarcodeProtocolFile = "BCProt.lst";

// Outcome of a check: nullopt when the packet goes on, else how it ends (always quietly to the no-test directory).
using IdentityVerdict = std::optional<PacketEnd>;

// Barcode/sex check (Kestrel with mwon) on a patient record. May set field 4 ("Pat-ID_fehlt!") and field 9 (the
// barcode's sex) of `patientLine`. Tells the user before rejecting.
IdentityVerdict checkBarcodeSex(std::string& patientLine, UiPort& ui);

// Duplicate barcode check (Kestrel): removes outdated entries of the register (more than 2 calendar days old) into
// the protocol and asks the user when `barcode` was already used with `deviceClass`. Only checks: the barcode is
// entered into the register by recordUsedBarcodes once the packet's outputs are done.
IdentityVerdict checkDuplicateBarcode(const std::filesystem::path& dataDir, std::string_view deviceClass,
                                      std::string_view barcode, UiPort& ui, const Clock& clock);

// Enters the barcodes of a packet whose outputs are done into the register: every patient identifier of the
// result list that has no current entry for the device class. Does nothing unless [settings] Kestrel is on.
// The evaluation cycle calls it once every due output job of the packet is done.
void recordUsedBarcodes(const CycleState& state, Env& env);

// The same for given barcodes (used by recordUsedBarcodes and tests).
bool recordBarcodes(const std::filesystem::path& dataDir, std::string_view deviceClass,
                    const std::vector<std::string>& barcodes, const Clock& clock);

// Whole calendar days from date `from` ("dd.mm.yyyy", a time may follow) to the date of `to`; nullopt when `from`
// is not a date.
std::optional<long long> calendarDaysBetween(std::string_view from, const DateTime& to);

} // namespace ql::eval
