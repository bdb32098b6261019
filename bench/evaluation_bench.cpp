// The evaluation of one packet of 30 results (load, convert, first pass, interpretation, output form, filter,
// LDT 2 write) and the checksum tool on a 100 MB file beside sha1sum (wall time: the work is in a child process).

#include "base/settings.h"
#include "base/silent_ui.h"
#include "base/text.h"
#include "config/test_list.h"
#include "converters/registry.h"
#include "evaluation/cycle_state.h"
#include "evaluation/filter.h"
#include "evaluation/first_pass.h"
#include "evaluation/interpretation.h"
#include "evaluation/patient_assignment.h"
#include "export/export_input.h"
#include "export/ldt2.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace ql;
namespace fs = std::filesystem;

fs::path scratchDir(const char* name) {
    fs::path dir = fs::temp_directory_path() / name;
    fs::create_directories(dir);
    return dir;
}

// A packet as an ASTM analyser sends it: 30 results with units, ranges and flags.
std::string packet() {
    std::string p = "H|\\^&|||DCA2000^1|||||||P|1|20240513101112\r\n"
                    "P|1||4711||Muster^Max||19700101|M\r\n"
                    "O|1||12345|^^^ALL\r\n";
    for (int i = 1; i <= 30; ++i)
        p += "R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|" + std::to_string(i * 1.5) +
             "|mmol/l|1.0;40.0|" + (i % 3 == 0 ? "H" : "N") + "||F||Anna|20240513101000\r\n";
    return p + "L|1|N\r\n";
}

void BM_EvaluatePacket(benchmark::State& st) {
    const fs::path data = scratchDir("quenlark-bench-eval");
    fs::create_directories(data / "ablage");
    platform::writeFileAtomic(data / "Quenlark.ini",
                              "[geraet]\r\ncom1=DCA2000\r\n[settings]\r\nLDT1=1\r\nF1=1\r\nnorm1=1\r\n");
    platform::writeFileAtomic(data / "X0100001.rd1", packet());
    Settings settings(data / "Quenlark.ini", data);
    SilentUi ui;
    SystemClock clock;
    RunningState run;
    run.paths.dataDir = data;
    run.paths.archiveDir = data / "ablage";
    run.paths.logPath = data / "quenlark.log";
    std::vector<config::TestListRow> rows;
    for (int i = 30; i >= 1; --i)
        rows.push_back({"X", "T" + std::to_string(i), "Test" + std::to_string(i), "[2/1.5]mg/dl", "2;30", ""});
    run.testList = config::TestList(rows);
    eval::Env env{settings, ui, clock, run};
    const writer::LdtOptions options = writer::readLdtOptions(settings);
    std::size_t bytes = 0;
    for (auto _ : st) {
        eval::CycleState state;
        state.baseName = "X0100001";
        state.dataPath = data / "X0100001.rd1";
        state.snap.deviceClass = "DCA2000";
        state.snap.filter = true;
        state.snap.ldt = true;
        state.lines = text::splitLines(*platform::readFile(state.dataPath));
        conv::ConvertInput input;
        input.deviceClass = "DCA2000";
        auto converted = conv::convertPacket(state.lines, input);
        state.lines = std::move(converted.lines);
        std::optional<eval::PacketEnd> end;
        for (auto stage : {&eval::firstPass, &eval::interpret, &eval::assignPatient, &eval::filterTests})
            if (auto outcome = stage(state, env); outcome.end)
                end = outcome.end;
        writer::PacketContext ctx;
        ctx.deviceClass = "DCA2000";
        ctx.baseName = state.baseName;
        ctx.now = toLocal(clock.now());
        auto file = writer::writeLdt2(state.model, state.resultList, options, ctx);
        bytes = file.bytes.size();
        if (end || file.testCount != 30) {
            std::string why = end ? end->reason : "tests: " + std::to_string(file.testCount);
            st.SkipWithError(("packet did not pass: " + why).c_str());
            break;
        }
        benchmark::DoNotOptimize(file.bytes.data());
    }
    st.counters["ldt_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EvaluatePacket)->Unit(benchmark::kMicrosecond);

const fs::path& bigFile() {
    static const fs::path path = [] {
        fs::path p = scratchDir("quenlark-bench-sha") / "big.ldt";
        if (!fs::exists(p) || fs::file_size(p) != 100u * 1024 * 1024) {
            std::ofstream out(p, std::ios::binary);
            std::string line = "0278480Laborwert im Bereich \xE4\xF6\xFC\r\n";
            std::string block;
            while (block.size() < 1024 * 1024)
                block += line;
            block.resize(1024 * 1024);
            for (int i = 0; i < 100; ++i)
                out << block;
        }
        return p;
    }();
    return path;
}

void runTool(benchmark::State& st, const fs::path& program) {
    platform::PosixProcessRunner runner;
    SystemClock clock;
    const fs::path& file = bigFile();
    for (auto _ : st) {
        auto r = runner.run({program, {file.string()}, file.parent_path(), std::chrono::minutes(5)}, clock);
        if (r.outcome != platform::ProcessOutcome::Exited)
            st.SkipWithError("tool did not run");
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * 100 * 1024 * 1024);
}

void BM_ChecksumTool100MB(benchmark::State& st) {
    runTool(st, fs::path(QL_BIN_DIR) / "Quenlark_SHAGenerator");
}
BENCHMARK(BM_ChecksumTool100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Sha1sum100MB(benchmark::State& st) {
    runTool(st, "/usr/bin/sha1sum");
}
BENCHMARK(BM_Sha1sum100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
