// quencom1, the port receiver: started by the main program from its own directory with the working directory set to
// the data directory and the arguments
//   word1 word2 protocol totalTimeout foregroundHandle eventSocketPath port deviceClass-N charTime

#include "config/port_parameter.h"
#include "file_source.h"
#include "receiver.h"
#include "receiver/receiver_contract.h"
#include "serial_source.h"
#include "tcp_source.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Arguments are bytes (paths, Windows-1252 class names); they are read before Qt sees them.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = ql::receiver::parseReceiverArguments(args);
    if (!parsed) {
        std::cerr << "usage: quencom1 word1 word2 protocol totalTimeout foreground eventSocket port deviceClass-N "
                     "charTime\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::error_code ec;
    const auto dataDir = std::filesystem::current_path(ec);
    if (ec) {
        std::cerr << "quencom1: no working directory\n";
        return 1;
    }
    quencom1::Receiver receiver(*parsed, dataDir);
    if (!receiver.start())
        return 3;
    std::cerr << "quencom1: " << parsed->protocol << " for "
              << ql::receiver::stripDeviceClassSuffix(parsed->deviceClass) << " in " << dataDir.string() << '\n';

    std::unique_ptr<QObject> source;
    switch (ql::config::portKind(parsed->word1 + " " + parsed->word2 + " " + parsed->protocol)) {
    case ql::config::PortKind::Tcpip: {
        auto tcp = std::make_unique<quencom1::TcpSource>(receiver);
        tcp->start();
        source = std::move(tcp);
        break;
    }
    case ql::config::PortKind::Server: {
        auto files = std::make_unique<quencom1::FileSource>(receiver);
        files->start();
        source = std::move(files);
        break;
    }
    case ql::config::PortKind::Serial: {
        auto serial = std::make_unique<quencom1::SerialSource>(receiver);
        serial->start();
        source = std::move(serial);
        break;
    }
    }
    return app.exec();
}
