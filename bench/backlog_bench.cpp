// A backlog of waiting packets (30 results each) taken by the headless service's --once run, in this process, to
// LDT 2 files; beside it the plain copy of the same packet files, the floor any processing is compared with.
//
// Both benchmarks take the packet count as argument (1,000 and 10,000). BM_Backlog reports packets_per_s and
// x_copy, its wall time divided by the wall time of copying the same files, measured in the same iteration:
//
//   build-release/bin/backlog_bench --benchmark_filter='/1000/'
//
// BM_ArrivalToExport runs the service itself (no --once) on a thread of this process and drops one packet at a time
// into its data directory, as the receiver does (data file, then reference file); each iteration is the time until
// the export file is there, in milliseconds. The packet files live under $TMPDIR: on a disk file system the fsyncs
// of the export files count in; on a tmpfs only the program's own work does.

#include "platform/fs.h"
#include "platform/staged_files.h"
#include "program/headless.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ql;
namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

constexpr int kResults = 30;

// A packet as an ASTM analyser sends it: 30 results with units, ranges and flags.
std::string packet(int number) {
    std::string p = "H|\\^&|||DCA2000^1|||||||P|1|20240513101112\r\n"
                    "P|1||" +
                    std::to_string(4000 + number % 1000) +
                    "||Muster^Max||19700101|M\r\n"
                    "O|1||" +
                    std::to_string(100000 + number) + "|^^^ALL\r\n";
    for (int i = 1; i <= kResults; ++i)
        p += "R|" + std::to_string(i) + "|^^^T" + std::to_string(i) + "|" + std::to_string(i * 1.5) +
             "|mmol/l|1.0;40.0|" + (i % 3 == 0 ? "H" : "N") + "||F||Anna|20240513101000\r\n";
    return p + "L|1|N\r\n";
}

std::string settingsFile() {
    return "[geraet]\r\ncom1=DCA2000\r\nGN1=1\r\n"
           "[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n8300=Praxislabor\r\n9106=2\r\n"
           "[settings]\r\nLDT1=1\r\nF1=1\r\nnorm1=1\r\nFMeldung=1\r\n";
}

// The port's test list: every test of the packet passed on.
std::string testListFile() {
    std::string s = "[items]\r\ncount=" + std::to_string(kResults) + "\r\n";
    for (int i = 1; i <= kResults; ++i) {
        std::string n = std::to_string(i);
        s += "I" + n + "=T" + n + "\r\nA" + n + "=Test" + n + "\r\nC" + n + "=X\r\nU" + n + "=[2/1.5]mg/dl\r\nN" + n +
             "=2;30\r\nL" + n + "=\r\n";
    }
    return s;
}

char digit(int value) {
    return static_cast<char>('0' + value);
}

// "X01" and a five-digit sequence number, as the receiver names the packets of port 1.
std::string baseName(int number) {
    std::string s = "X01";
    for (int div = 10000; div >= 1; div /= 10)
        s += digit(number / div % 10);
    return s;
}

// The packet files once per count: <base>.rd1 with the lines, <base>.tx1 (the reference file) beside it.
struct Backlog {
    fs::path root;
    fs::path packets;
    std::vector<fs::path> files;
};

const Backlog& backlog(int count) {
    static std::vector<std::pair<int, Backlog>> made;
    for (const auto& [n, b] : made)
        if (n == count)
            return b;
    Backlog b;
    b.root = fs::temp_directory_path() / ("quenlark-bench-backlog-" + std::to_string(count));
    b.packets = b.root / "packets";
    fs::remove_all(b.root);
    fs::create_directories(b.packets);
    for (int i = 1; i <= count; ++i) {
        const std::string base = baseName(i);
        platform::writeFileAtomic(b.packets / (base + ".rd1"), packet(i));
        platform::writeFileAtomic(b.packets / (base + ".tx1"), "raw\r\n");
        b.files.push_back(b.packets / (base + ".rd1"));
        b.files.push_back(b.packets / (base + ".tx1"));
    }
    made.emplace_back(count, std::move(b));
    return made.back().second;
}

// Copies every packet file into a fresh `dir`; the wall time of the copy alone.
double copyInto(const Backlog& b, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto start = Wall::now();
    for (const auto& file : b.files)
        fs::copy_file(file, dir / file.filename());
    return std::chrono::duration<double>(Wall::now() - start).count();
}

std::size_t filesIn(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

void BM_CopyBacklog(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    const Backlog& b = backlog(count);
    double seconds = 0;
    for (auto _ : st) {
        const double s = copyInto(b, b.root / "copy");
        st.SetIterationTime(s);
        seconds += s;
    }
    st.counters["packets_per_s"] = static_cast<double>(count) * static_cast<double>(st.iterations()) / seconds;
}
BENCHMARK(BM_CopyBacklog)->Arg(1000)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Backlog(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    const Backlog& b = backlog(count);
    const fs::path data = b.root / "data";
    app::Options options;
    options.headless = true;
    options.once = true;
    options.dataDir = data;
    options.programDir = b.root / "prog";
    fs::create_directories(*options.programDir);
    double runSeconds = 0;
    double copySeconds = 0;
    for (auto _ : st) {
        copySeconds += copyInto(b, b.root / "copy");
        copyInto(b, data);
        platform::writeFileAtomic(data / "Quenlark.ini", settingsFile());
        platform::writeFileAtomic(data / "quencom1.ini", testListFile());
        std::ostringstream err;
        const auto start = Wall::now();
        const int status = app::runHeadless(options, err);
        const double s = std::chrono::duration<double>(Wall::now() - start).count();
        st.SetIterationTime(s);
        runSeconds += s;
        const std::size_t exported = filesIn(data / "export/ldt");
        if (status != app::kExitOk || exported != static_cast<std::size_t>(count)) {
            st.SkipWithError(("exit " + std::to_string(status) + ", " + std::to_string(exported) +
                              " files exported: " + err.str().substr(0, 400))
                                 .c_str());
            break;
        }
    }
    if (runSeconds > 0) {
        st.counters["packets_per_s"] = static_cast<double>(count) * static_cast<double>(st.iterations()) / runSeconds;
        st.counters["x_copy"] = runSeconds / copySeconds;
    }
}
BENCHMARK(BM_Backlog)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The file operations a crash-safe delivery of the backlog cannot do without, and nothing else, on one thread: per
// packet both files read, the stage record written in place, the export (the data file's bytes) written under a
// temporary name and renamed, both packet files removed; per group of 256 packets the three syncs of group delivery.
// x_copy as for BM_Backlog: how far above the copy any program that delivers these packets safely starts.
void BM_DeliveryFloor(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    const Backlog& b = backlog(count);
    const fs::path data = b.root / "floor";
    double runSeconds = 0;
    double copySeconds = 0;
    for (auto _ : st) {
        copySeconds += copyInto(b, b.root / "copy");
        copyInto(b, data);
        fs::create_directories(data / "ablage");
        fs::create_directories(data / "export");
        const auto start = Wall::now();
        int inGroup = 0;
        for (int i = 1; i <= count; ++i) {
            const std::string base = baseName(i);
            const auto ref = platform::readFile(data / (base + ".tx1"));
            const auto bytes = platform::readFile(data / (base + ".rd1"));
            if (!ref || !bytes || !platform::writeFileInPlace(data / "ablage" / (base + ".dat"), *bytes)) {
                st.SkipWithError("a packet file could not be read or its record written");
                return;
            }
            const fs::path target = data / "export" / (base + ".LDT");
            const auto staged = platform::stageFileUnsynced(target, *bytes, platform::kPrivateFileMode);
            if (++inGroup == 256 || i == count) {
                platform::syncFileSystem(data);
                platform::syncFileSystem(data);
                inGroup = 0;
            }
            if (!staged || !platform::publishStagedFile(*staged, target, false) ||
                !platform::removeFile(data / (base + ".tx1")) || !platform::removeFile(data / (base + ".rd1"))) {
                st.SkipWithError("an export could not be put in place or a packet file removed");
                return;
            }
            if (inGroup == 0)
                platform::syncFileSystem(data);
        }
        const double s = std::chrono::duration<double>(Wall::now() - start).count();
        st.SetIterationTime(s);
        runSeconds += s;
    }
    if (runSeconds > 0) {
        st.counters["packets_per_s"] = static_cast<double>(count) * static_cast<double>(st.iterations()) / runSeconds;
        st.counters["x_copy"] = runSeconds / copySeconds;
    }
}
BENCHMARK(BM_DeliveryFloor)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ArrivalToExport(benchmark::State& st) {
    const fs::path root = fs::temp_directory_path() / "quenlark-bench-latency";
    const fs::path data = root / "data";
    fs::remove_all(root);
    fs::create_directories(data);
    fs::create_directories(root / "prog");
    platform::writeFileAtomic(data / "Quenlark.ini", settingsFile());
    platform::writeFileAtomic(data / "quencom1.ini", testListFile());
    app::Options options;
    options.headless = true;
    options.dataDir = data;
    options.programDir = root / "prog";
    std::ostringstream err;
    std::thread service([&] { app::runHeadless(options, err); });
    // The service is up once its event socket is bound; the data directory watch follows at once.
    for (int i = 0; i < 5000 && !fs::exists(data / "quenlark.evt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int number = 0;
    double worst = 0;
    for (auto _ : st) {
        const std::string base = baseName(++number);
        const fs::path exported = data / "export/ldt" / (base + ".LDT");
        const auto start = Wall::now();
        platform::writeFileAtomic(data / (base + ".rd1"), packet(number));
        platform::writeFileAtomic(data / (base + ".tx1"), "raw\r\n");
        while (!fs::exists(exported) && Wall::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = std::chrono::duration<double>(Wall::now() - start).count();
        if (!fs::exists(exported)) {
            st.SkipWithError(("no export within 10 s: " + err.str().substr(0, 400)).c_str());
            break;
        }
        st.SetIterationTime(s);
        worst = std::max(worst, s);
    }
    app::requestHeadlessStop();
    service.join();
    st.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_ArrivalToExport)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
