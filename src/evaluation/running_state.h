#pragma once

// The process-wide running state filled at start-up: paths, flags and the handover state. One instance lives for
// the whole program run; the cycle, the supervision and the window read it.

#include "base/paths.h"
#include "config/test_list.h"
#include "platform/process.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// Handover with the practice software (patient file on the command line). Filled by the handover start-up.
struct HandoverState {
    std::filesystem::path inputFile;  // BDT input file
    std::filesystem::path returnFile; // BDT return file
    std::filesystem::path probeFile;
    bool inputRead = false;    // the input file was read (it began with an 8000 line)
    bool active = false;       // handover mode
    std::string patientBanner; // appended to the raw buffer before each packet
    // BDT patient record
    long long patientNumberValue = -1; // -1 when the file gave no number
    std::string patientNumber;         // the number as text, empty when unknown
    std::string doctorNumber;
    std::string doctorName;
    std::string name;
    std::string firstName;
    std::string birthDate; // "dd.mm.yyyy", empty when unknown
    std::string sex;       // "M", "W" or "U"
    std::string street;
    std::string houseNumber;
    std::string postcode;
    std::string city;
    // BDT return record: the practice's lines, then the lines this run appends from `returnAppendFrom` on.
    std::vector<std::string> returnRecord;
    std::size_t returnAppendFrom = 0;
    bool returnWritten = false; // this run wrote the return file
};

// Billing type chosen in the patient assignment form; it selects the fee code of the test list.
struct FeeChoice {
    bool statutory = false;      // "Kassenpatient" ([settings] KPatient)
    bool privatePatient = false; // "Privatpatient" ([settings] PPatient)
    bool occupational = false;   // "BG-Fall" ([settings] BGFall)
};

// What the patient assignment form keeps from one packet to the next.
struct PatientMemory {
    bool nochmal = false; // check box "Daten beim nächsten Paket wieder vorschlagen"
    std::string patientId;
    std::string name;
    std::string firstName;
    std::string birthDate; // ddmmyyyy, as taken from the form
    std::string sexCode;   // "0", "1", "2"
};

struct RunningState {
    Paths paths;
    HandoverState handover;
    bool dataDirFromAverZei = false; // the data directory came from "aver.zei"

    // Highest packet number among the "X01*.LDT" files of the LDT export directory, taken at start; new packet names
    // start above it.
    long long highestLdtNumber = 0;

    std::array<long long, 12> eventCounters{}; // eventCounters[n - 1] counts receiver event n
    std::array<bool, 20> portPresent{};

    bool processingOn = true; // "Verarbeitung aktiv"
    std::string pauseReason;  // the message that paused processing (Windows-1252)
    // The pause must wait for a person: retrying its packet could deliver it twice (its files could not be deleted
    // after delivery). The headless service retries every other pause by itself.
    bool pauseNeedsPerson = false;
    // Timer states the shell mirrors: the window's two timers, or the headless loop.
    bool evaluationTimerOn = false;
    bool supervisionTimerOn = false;
    bool cycleRunning = false;
    bool supervisionRunning = false;
    bool setupOpen = false;
    bool setupLocked = true;
    bool sendOnly = false;       // [bdt] BDTnurSenden, switched off for a handover run
    bool portSwitchedOn = false; // the port check box `iscom1`
    bool firstBig = true;        // check box of the patient form, saved at shutdown
    bool quitRequested = false;  // set by a stage that ends the program (handover)

    int charsetCode = 2;           // [8220] 9106
    int clearDays = 21;            // [stuff] clear
    std::string portParameterLine; // [mode] com1
    std::string preText;           // [settings] vortext, read at every activation
    std::string postText;          // [settings] nachtext

    // The port's test list, loaded at start from Paths::testListPath and replaced when the editor saves.
    config::TestList testList;
    // The form's billing choice; until the form was used the settings decide.
    std::optional<FeeChoice> feeChoice;
    PatientMemory patientMemory;
    // The label tool started for the last print job (0: none running); its patient number file stays meanwhile.
    platform::ProcessId labelToolPid = 0;
};

} // namespace ql
