#include "support/app_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace ql::test {

void setModificationTime(const std::filesystem::path& path, std::int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

std::int64_t unixSeconds(const Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

std::string readyIni(std::string_view extraSettingsLines, std::string_view deviceClass, std::string_view moreSections) {
    std::string ini = "[geraet]\r\ncount=89\r\ncom1=" + std::string(deviceClass) +
                      "\r\nGN1=1\r\n"
                      "[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n0205=Hauptstr. 1\r\n"
                      "0215=12345\r\n0216=Musterstadt\r\n8300=Praxislabor\r\n8312=000\r\n"
                      "[settings]\r\n";
    // The first occurrence of a key wins, so the extra lines go in front of the defaults of this file.
    ini += extraSettingsLines;
    ini += "LDT1=1\r\nFMeldung=1\r\n";
    ini += moreSections;
    return ini;
}

AppFixture::AppFixture() {
    hooks.freeSpace = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); };
    hooks.portPresent = [](int, std::string_view, std::string_view) { return false; };
    std::filesystem::create_directories(programDir());
    options.headless = true;
    options.dataDir = dataDir();
    options.programDir = programDir();
}

void AppFixture::write(std::string_view relative, std::string_view bytes) const {
    tmp.write("data/" + std::string(relative), bytes);
}

std::string AppFixture::read(std::string_view relative) const {
    return tmp.read("data/" + std::string(relative));
}

bool AppFixture::exists(std::string_view relative) const {
    return tmp.exists("data/" + std::string(relative));
}

app::StartStatus AppFixture::start() {
    m_app = std::make_unique<app::Application>(options, clock, ui, hooks);
    auto status = m_app->start();
    if (status == app::StartStatus::Running)
        m_app->activate();
    return status;
}

} // namespace ql::test
