#pragma once

// Whole packets through the headless service on a prepared data directory ("data" below a temporary directory),
// as `quenlark --headless --once --data-dir DIR` runs them, but in this process and on a fake clock.

#include "platform/clock.h"
#include "program/options.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ql::test {

class HeadlessDataDir : public ::testing::Test {
protected:
    std::filesystem::path data() const { return tmp.path() / "data"; }

    // The data directory from the fixture tree tests/data/datadirs/<scenario>; an empty name leaves it empty.
    void prepare(std::string_view scenario);
    // --headless --once on the data directory, with an empty program directory beside it.
    app::Options options() const;
    // Runs one pass; standard error goes to `stderrText`. Returns the exit status.
    int run() { return runWith(options()); }
    int runWith(const app::Options& options);

    std::string read(std::string_view rel) const { return tmp.read("data/" + std::string(rel)); }
    bool exists(std::string_view rel) const { return tmp.exists("data/" + std::string(rel)); }
    std::string now() const { return formatDateTime(toLocal(clock.now())); }
    // Standard error is UTF-8: compare with UTF-8 literals.
    bool said(std::string_view text) const { return stderrText.find(text) != std::string::npos; }
    bool saidLine(std::string_view line) const { return said("quenlark: " + std::string(line) + "\n"); }

    TempDir tmp;
    FakeClock clock;
    std::string stderrText;
};

} // namespace ql::test
