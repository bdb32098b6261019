#pragma once

// SERVER and SERVERXL: input files picked up from the path and file pattern of word 1 (e.g. "/srv/in/*.res"). Each
// file is one packet. A file is taken only once it has stayed unchanged between two looks (so a file still being
// written is left alone) and is deleted only after its packet was stored.

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace quencom1 {

class Receiver;

class FileSource : public QObject {
    Q_OBJECT
public:
    explicit FileSource(Receiver& receiver);
    void start();

private slots:
    void poll();

private:
    bool ownFile(const std::string& name) const;

    Receiver& m_receiver;
    std::filesystem::path m_dir;
    std::string m_pattern;
    bool m_inDataDir = false;
    QTimer m_timer;
    bool m_ready = false;
    bool m_missingReported = false;
    // Size and modification time seen at the last look, per file name.
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> m_seen;
    // Files already handed over whose deletion failed: not taken twice.
    std::map<std::string, std::filesystem::file_time_type> m_done;
};

} // namespace quencom1
