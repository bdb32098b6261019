#include "support/headless_run.h"

#include "program/headless.h"

#include <sstream>

namespace ql::test {

void HeadlessDataDir::prepare(std::string_view scenario) {
    std::filesystem::create_directories(data());
    if (!scenario.empty())
        std::filesystem::copy(fixture("datadirs/" + std::string(scenario)), data(),
                              std::filesystem::copy_options::recursive);
}

app::Options HeadlessDataDir::options() const {
    app::Options options;
    options.headless = true;
    options.once = true;
    options.dataDir = data();
    options.programDir = tmp.path() / "prog";
    std::filesystem::create_directories(*options.programDir);
    return options;
}

int HeadlessDataDir::runWith(const app::Options& options) {
    std::ostringstream err;
    const int status = app::runHeadless(options, err, clock);
    stderrText = err.str();
    return status;
}

} // namespace ql::test
