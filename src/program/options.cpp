/*
 * Turns the command-line arguments into Options. Each argument that begins with "--" must be one
 * of the known options, and every other argument is collected as a plain argument. With
 * --reprocess the plain arguments become packet files; otherwise they are at most two BDT files.
 * The first problem ends parsing and is returned in ParseResult.error, along with whatever options
 * were set up to that point. The argc/argv overload skips argv[0] and hands the rest to the vector
 * overload.
 */
#include "program/options.h"

#include "platform/fs.h"

namespace ql::app {

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    std::vector<std::string> plain;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A prefix test: a single-dash argument such as "-x", or a lone "-", counts as a plain
        // argument rather than an option.
        if (a.rfind("--", 0) != 0) {
            plain.push_back(a);
            continue;
        }
        if (a == "--headless") {
            r.options.headless = true;
        } else if (a == "--once") {
            r.options.once = true;
            // --once always switches headless on too, whatever the order of the two options on the
            // line.
            r.options.headless = true;
        } else if (a == "--reprocess") {
            r.options.reprocess = true;
        } else if (a == "--help") {
            r.options.help = true;
        } else if (a == "--data-dir" || a.rfind("--data-dir=", 0) == 0) {
            std::string value;
            if (a == "--data-dir") {
                if (i + 1 >= args.size()) {
                    r.error = "--data-dir needs a directory";
                    return r;
                }
                value = args[++i];
            } else {
                value = a.substr(std::string("--data-dir=").size());
            }
            if (value.empty()) {
                r.error = "--data-dir needs a directory";
                return r;
            }
            r.options.dataDir = std::filesystem::path(value);
        } else {
            r.error = "unknown option: " + a;
            return r;
        }
    }
    // Example: "a b c" without --reprocess fails with "too many arguments: c". With --reprocess,
    // any number of plain arguments is allowed, but at least one is required.
    if (r.options.reprocess) {
        if (plain.empty())
            r.error = "--reprocess needs at least one packet file";
        r.options.reprocessFiles = std::move(plain);
    } else if (plain.size() > 2) {
        r.error = "too many arguments: " + plain[2];
    } else {
        r.options.bdtFiles = std::move(plain);
    }
    return r;
}

ParseResult parseOptions(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return parseOptions(args);
}

std::string usageText() {
    return "usage: quenlark [--headless] [--data-dir DIR] [--once] [BDT-input-file [BDT-return-file]]\n"
           "       quenlark [--data-dir DIR] --reprocess FILE...\n"
           "  --data-dir DIR  DIR is the data directory\n"
           "  --headless      run without a window; messages go to standard error\n"
           "  --once          process every packet present, then shut down (implies --headless);\n"
           "                  exit status 0: all handled, 3: processing paused, 1: start failed\n"
           "  --reprocess     move the packets FILE... (data or reference file in error/ or notest/) back into\n"
           "                  the data directory under new names, to be evaluated again\n";
}

std::filesystem::path executableDir() {
    return platform::executablePath().parent_path();
}

} // namespace ql::app
