#pragma once

// The last stage of a packet: runs the output jobs the port selects (LDT, XML, BDT), writes their list and log lines
// and records which jobs are done. Before any writer runs it checks that every due job can run at all; a job that
// cannot, or that fails, pauses processing and keeps the packet. Every export and every completed job is recorded in
// the packet's journal (packet_journal.h), so a packet resumed after a pause or a restart does not deliver an output
// twice. When the stage returns Continue, every due job is done and the cycle deletes the packet files, then the
// journal.

#include "evaluation/cycle_state.h"
#include "evaluation/packet_journal.h"
#include "export/export_input.h"
#include "platform/process.h"

#include <filesystem>
#include <string>

namespace ql::eval {

StageOutcome dispatch(CycleState& state, Env& env);
// The same with a given process runner for the checksum tool (tests use a fake or the real tool).
StageOutcome dispatch(CycleState& state, Env& env, platform::ProcessRunner& runner);

enum class JobId { Ldt, Xml, Bdt };

struct JobContext {
    CycleState& state;
    Env& env;
    platform::ProcessRunner& runner;
};

// One output job. `due` says whether the port's settings ask for it; `runnable` is asked before any writer runs;
// `run` writes the output with its list and log lines and returns Pause when it failed (the packet stays), Quit when
// the program ends after it. A job without `run` has no writer and cannot run. `done` is the packet's flag that records
// the job as done; the dispatch and the cycle's final check read it through the table only.
struct JobDef {
    JobId id;
    const char* name; // as in "Job Ausgabe LDT wurde nicht erledigt !"
    bool (*due)(const CycleState&, const Env&);
    bool (*runnable)(const JobContext&);
    StageOutcome (*run)(JobContext&);
    bool CycleState::*done;
};

// The job table, in the order the jobs run.
const std::vector<JobDef>& jobTable();

// The jobs of the table that are due for this packet and not yet done, in table order.
std::vector<const JobDef*> dueJobsNotDone(const CycleState& state, const Env& env);

// The packet's journal, which records its completed jobs: data directory + base name + ".jobs".
std::filesystem::path jobRecordPath(const CycleState& state, const Env& env);

// The lines of a delivered output, made now: the monthly log line (devices, determination time, patient, file, tail)
// and the list line "hh:mm - " + who + tail, e.g. tail " - 3 Tests > LDT bereitgestellt".
ExportReport outputReport(const PacketModel& model, const Env& env, const std::filesystem::path& written,
                          const std::string& tail);

// "name, first name" when either is not blank, else the patient identifier, else "???"; for a QC packet the first
// name alone.
std::string whoText(const PacketModel& model);

// Reference bounds by the patient's age and sex, as the test list's range text gives them; the same for the LDT,
// XML and BDT writers.
writer::BoundSelector boundSelector(const CycleState& state, const Env& env, const DateTime& today);

// A path of the running state's paths, or the setting `key` when the paths leave it empty.
std::filesystem::path exportPath(const std::filesystem::path& fromPaths, const Env& env, Key key);
// The archive directory ("ablage" below the data directory unless the paths name another).
std::filesystem::path archiveDirectory(const Env& env);

// The mode of export files ([settings] exportmode, octal; 0640 when missing or not a mode without execute bits), and
// of the export directories we create (the same with search rights where reading is granted).
unsigned exportFileMode(const Settings& settings);
unsigned exportDirMode(const Settings& settings);

// Appends "dd.mm.yyyy hh:mm:ss  " + text to the monthly log beside the log file (LLyyyymm.log).
void appendMonthlyLog(const Env& env, const std::string& text);
// The same line without the date and time in front.
void appendMonthlyLogAsIs(const Env& env, const std::string& text);

} // namespace ql::eval
