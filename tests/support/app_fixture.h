#pragma once

// A started application on a temporary data directory with a scripted UI and a fake clock, for tests of start-up,
// shutdown and the evaluation cycle.

#include "program/application.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ql::test {

// Sets a file's modification time (seconds since the Unix epoch).
void setModificationTime(const std::filesystem::path& path, std::int64_t unixSeconds);

// Seconds since the Unix epoch of a clock's "now".
std::int64_t unixSeconds(const Clock& clock);

// A settings file that has seen its first start, with a device class, LDT output, FMeldung and the mandatory practice
// data. `extraSettingsLines` go to the front of [settings] (they win over the defaults), `moreSections` to the end.
std::string readyIni(std::string_view extraSettingsLines = "", std::string_view deviceClass = "DATEI-QNK",
                     std::string_view moreSections = "");

class AppFixture {
public:
    AppFixture();
    // The data directory ("data" below the temporary directory) and a program directory beside it.
    std::filesystem::path dataDir() const { return tmp / "data"; }
    std::filesystem::path programDir() const { return tmp / "prog"; }

    // Writes a file below the data directory.
    void write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

    // Builds the application (options: data directory and program directory) and runs start() and activate().
    app::StartStatus start();
    app::Application& app() { return *m_app; }

    TempDir tmp;
    FakeClock clock;
    ScriptedUi ui;
    app::SystemHooks hooks;
    app::Options options;

private:
    std::unique_ptr<app::Application> m_app;
};

} // namespace ql::test
