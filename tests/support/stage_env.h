#pragma once

// Everything a pipeline stage needs, in a fresh temporary data directory: settings file, scripted UI, fake clock and
// running state with the standard directory layout.

#include "base/settings.h"
#include "evaluation/cycle_state.h"
#include "evaluation/running_state.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace ql::test {

struct StageEnv {
    TempDir dir;
    Settings settings{dir / "Quenlark.ini", dir.path()};
    ScriptedUi ui;
    FakeClock clock;
    RunningState run;
    eval::Env env{settings, ui, clock, run};

    StageEnv() {
        run.paths.dataDir = dir.path();
        run.paths.iniPath = dir / "Quenlark.ini";
        run.paths.archiveDir = dir / "ablage";
        run.paths.errorDir = dir / "error";
        run.paths.noTestDir = dir / "notest";
        run.paths.rawDir = dir / "data";
    }

    // A cycle state for packet `baseName` of port 1 holding `lines`.
    eval::CycleState packet(std::vector<std::string> lines, std::string baseName = "X0100A2F") const {
        eval::CycleState state;
        state.baseName = baseName;
        state.packetFileName = baseName + ".tx1";
        state.refPath = dir / (baseName + ".tx1");
        state.dataPath = dir / (baseName + ".rd1");
        state.lines = std::move(lines);
        state.snap.deviceClass = "Sysmex-Suit";
        return state;
    }
};

} // namespace ql::test
