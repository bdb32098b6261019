// quenlark-sim: an analyser for trying out and testing the receiver. It replays packet files over TCP or a serial
// line with an exchange protocol and reports, one line per packet, what the receiver answered.

#include "line.h"
#include "senders.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace qlsim;
namespace fs = std::filesystem;

constexpr int kExitAccepted = 0, kExitNotAccepted = 1, kExitUsage = 2;

const char kUsage[] =
    "usage: quenlark-sim (--tcp HOST:PORT | --serial DEVICE [--mode 9600,n,8,1,n]) --protocol PROTOCOL\n"
    "                    [--pace MS] [--repeat N] [--timeout MS] [--bad-checksum K[:N]] [--repeat-frame K] [-v]\n"
    "                    FILE|DIR...\n"
    "\n"
    "Sends each packet file (a directory: its files in name order) to the receiver and prints one line per packet\n"
    "with the receiver's answer. Exit status 0 when every packet was accepted, 1 when one was not, 2 on a usage\n"
    "error or a line that cannot be opened.\n"
    "\n"
    "  --protocol     astm (ASTM E1381: ENQ, frames, ACK/NAK, EOT; also ASTM, ASTM2, TCPIP-ASTM),\n"
    "                 stxetx (STX text ETX, waits for ACK), hl7 (MLLP VT..FS CR, waits for the MSA; also mllp,\n"
    "                 TCPIP-HL7), raw (the bytes as they are; also TCPIP, TEST; on TCP one connection per packet)\n"
    "  --mode         serial settings as in the port parameter line: baud,parity,data bits,stop bits,handshake\n"
    "                 (n/e/o; 7/8; 1/2; x XON/XOFF, h RTS/CTS, n none); default 9600,n,8,1,n\n"
    "  --pace MS      wait between packets (default 500)\n"
    "  --repeat N     send the whole list N times (default 1)\n"
    "  --timeout MS   wait for an answer (default 15000, E1381's sender timer; hl7 30000)\n"
    "  --bad-checksum K[:N]  astm: frame K of each transfer goes out with a wrong checksum N times (default 1)\n"
    "  --repeat-frame K      astm: frame K is sent again after its ACK, as after an answer not understood\n"
    "  -v             show what goes over the line on standard error\n";

struct Options {
    std::string tcp;
    std::string serial;
    SerialMode mode;
    Protocol protocol = Protocol::Astm;
    bool protocolGiven = false;
    int paceMs = 500;
    int repeat = 1;
    int timeoutMs = -1;
    Faults faults;
    bool verbose = false;
    std::vector<std::string> files;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<Protocol> protocolNamed(const std::string& name) {
    const std::string n = lower(name);
    if (n == "astm" || n == "astm2" || n == "tcpip-astm")
        return Protocol::Astm;
    if (n == "stxetx")
        return Protocol::StxEtx;
    if (n == "hl7" || n == "mllp" || n == "tcpip-hl7")
        return Protocol::Hl7;
    if (n == "raw" || n == "tcpip" || n == "tcpip2" || n == "tcpip3" || n == "tcpip4" || n == "test")
        return Protocol::Raw;
    return std::nullopt;
}

std::optional<int> number(const std::string& text, int min) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= min)
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The options, or an error text.
std::string parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        auto integer = [&](int& into, int min) {
            std::string text;
            if (!value(text))
                return false;
            const auto n = number(text, min);
            if (n)
                into = *n;
            return n.has_value();
        };
        std::string text;
        if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--tcp") {
            if (!value(o.tcp))
                return "--tcp needs HOST:PORT";
        } else if (arg == "--serial") {
            if (!value(o.serial))
                return "--serial needs a device";
        } else if (arg == "--mode") {
            const auto mode = value(text) ? parseSerialMode(text) : std::nullopt;
            if (!mode)
                return "--mode needs serial settings such as 9600,n,8,1,n";
            o.mode = *mode;
        } else if (arg == "--protocol") {
            const auto p = value(text) ? protocolNamed(text) : std::nullopt;
            if (!p)
                return "--protocol needs astm, stxetx, hl7 or raw";
            o.protocol = *p;
            o.protocolGiven = true;
        } else if (arg == "--pace") {
            if (!integer(o.paceMs, 0))
                return "--pace needs milliseconds";
        } else if (arg == "--repeat") {
            if (!integer(o.repeat, 1))
                return "--repeat needs a count of at least 1";
        } else if (arg == "--timeout") {
            if (!integer(o.timeoutMs, 1))
                return "--timeout needs milliseconds";
        } else if (arg == "--bad-checksum") {
            if (!value(text))
                return "--bad-checksum needs a frame number";
            const std::size_t colon = text.find(':');
            const auto k = number(text.substr(0, colon), 1);
            const auto n = colon == std::string::npos ? std::optional<int>(1) : number(text.substr(colon + 1), 1);
            if (!k || !n)
                return "--bad-checksum needs K or K:N (frame number, number of damaged sends)";
            o.faults.badChecksumFrame = *k;
            o.faults.badChecksumSends = *n;
        } else if (arg == "--repeat-frame") {
            if (!integer(o.faults.repeatFrame, 1))
                return "--repeat-frame needs a frame number";
        } else if (arg == "-h" || arg == "--help") {
            return "help";
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            o.files.push_back(arg);
        }
    }
    if (o.tcp.empty() == o.serial.empty())
        return "give one target: --tcp HOST:PORT or --serial DEVICE";
    if (!o.protocolGiven)
        return "give the exchange protocol: --protocol astm|stxetx|hl7|raw";
    if (o.files.empty())
        return "give at least one packet file";
    if ((o.faults.badChecksumFrame || o.faults.repeatFrame) && o.protocol != Protocol::Astm)
        return "--bad-checksum and --repeat-frame belong to the astm protocol";
    if (o.timeoutMs < 0)
        o.timeoutMs = o.protocol == Protocol::Hl7 ? 30000 : 15000;
    return {};
}

// The packet files named: a file itself, a directory its regular files in name order.
bool collectFiles(const std::vector<std::string>& args, std::vector<fs::path>& files) {
    for (const auto& arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> inDir;
            for (const auto& entry : fs::directory_iterator(arg, ec))
                if (entry.is_regular_file())
                    inDir.push_back(entry.path());
            std::sort(inDir.begin(), inDir.end());
            files.insert(files.end(), inDir.begin(), inDir.end());
        } else if (fs::is_regular_file(arg, ec)) {
            files.emplace_back(arg);
        } else {
            std::cerr << "quenlark-sim: " << arg << ": no such file\n";
            return false;
        }
    }
    return true;
}

bool readFile(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    content = buffer.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    if (const std::string error = parse(argc, argv, o); !error.empty()) {
        if (error == "help") {
            std::cout << kUsage;
            return kExitAccepted;
        }
        std::cerr << "quenlark-sim: " << error << "\n\n" << kUsage;
        return kExitUsage;
    }
    std::vector<fs::path> files;
    if (!collectFiles(o.files, files))
        return kExitUsage;
    std::vector<Packet> packets;
    for (const auto& file : files) {
        std::string content;
        if (!readFile(file, content)) {
            std::cerr << "quenlark-sim: cannot read " << file.string() << '\n';
            return kExitUsage;
        }
        for (auto& p : packetsOf(o.protocol, file.filename().string(), content))
            packets.push_back(std::move(p));
    }

    const auto line = o.tcp.empty() ? serialLine(o.serial, o.mode) : tcpLine(o.tcp, o.timeoutMs);
    if (!line) {
        std::cerr << "quenlark-sim: --tcp needs HOST:PORT\n";
        return kExitUsage;
    }
    const Trace trace(o.verbose);
    line->setTrace(&trace);
    const Timing timing{o.timeoutMs, 10000};
    // Raw packets over TCP have no framing: the receiver takes the closed connection as the packet's end.
    const bool connectionPerPacket = o.protocol == Protocol::Raw && line->isTcp();

    int notAccepted = 0;
    bool first = true;
    for (int round = 1; round <= o.repeat; ++round) {
        for (const auto& packet : packets) {
            if (!first && o.paceMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(o.paceMs));
            first = false;
            std::string error;
            if (!line->open(error)) {
                std::cerr << "quenlark-sim: " << error << '\n';
                return kExitUsage;
            }
            Outcome outcome;
            switch (o.protocol) {
            case Protocol::Astm:
                outcome = sendAstm(*line, packet, o.faults, timing);
                break;
            case Protocol::StxEtx:
                outcome = sendStxEtx(*line, packet, timing);
                break;
            case Protocol::Hl7:
                outcome = sendHl7(*line, packet, timing);
                break;
            case Protocol::Raw:
                outcome = sendRaw(*line, packet);
                break;
            }
            if (connectionPerPacket)
                line->close();
            if (!outcome.accepted)
                ++notAccepted;
            std::cout << packet.label << (o.repeat > 1 ? " #" + std::to_string(round) : std::string()) << ": "
                      << (outcome.accepted ? "accepted" : "NOT accepted") << " (" << outcome.summary << ")"
                      << std::endl;
        }
    }
    return notAccepted == 0 ? kExitAccepted : kExitNotAccepted;
}
