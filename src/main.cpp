// The program entry: the command line is parsed before any window toolkit exists; then the desktop window runs, or
// the headless service when asked for or when there is no display. The window may live in a program of its own
// (QL_DESKTOP_PROGRAM, beside this one): the service then never loads the window toolkit's libraries, and this
// program hands over to that one, with the same arguments, when a window is wanted.

#include "program/headless.h"
#include "program/options.h"
#include "program/reprocess.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

// The build defines QL_WITH_QT when it links the desktop window.
#ifdef QL_WITH_QT
#include "gui/desktop.h"
#define QL_HAVE_DESKTOP 1
#endif

#if defined(QL_HAVE_DESKTOP) || defined(QL_DESKTOP_PROGRAM)
namespace {

bool displayAvailable() {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return true;
    }
    return false;
}

} // namespace
#endif

int main(int argc, char** argv) {
    ql::app::ParseResult parsed = ql::app::parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << "quenlark: " << parsed.error << '\n' << ql::app::usageText();
        return ql::app::kExitStartFailed;
    }
    ql::app::Options options = parsed.options;
    if (options.help) {
        std::cout << ql::app::usageText();
        return ql::app::kExitOk;
    }
    options.programDir = ql::app::executableDir();
    if (options.reprocess) {
        ql::SystemClock clock;
        return ql::app::runReprocess(options, std::cout, std::cerr, clock);
    }
    if (!options.headless) {
#ifdef QL_HAVE_DESKTOP
        if (displayAvailable())
            return ql::gui::runDesktop(options, argc, argv);
#elif defined(QL_DESKTOP_PROGRAM)
        if (displayAvailable()) {
            const std::string desktop = (options.programDir.value_or(".") / QL_DESKTOP_PROGRAM).string();
            ::execv(desktop.c_str(), argv);
            std::cerr << "quenlark: " << desktop << " not available, running headless\n";
            return ql::app::runHeadless(options, std::cerr);
        }
#endif
        std::cerr << "quenlark: no display, running headless\n";
    }
    return ql::app::runHeadless(options, std::cerr);
}
