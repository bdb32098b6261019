#include "file_source.h"

#include "base/file_list.h"
#include "base/text.h"
#include "platform/fs.h"
#include "receiver.h"

#include <iostream>
#include <system_error>

namespace quencom1 {

using namespace ql;

FileSource::FileSource(Receiver& receiver) : m_receiver(receiver) {
    const std::string word1 = text::replaceAll(receiver.arguments().word1, "\\", "/");
    const auto slash = word1.rfind('/');
    if (slash == std::string::npos) {
        m_dir = receiver.dataDir();
        m_pattern = word1;
    } else {
        m_dir = word1.substr(0, slash + 1);
        m_pattern = word1.substr(slash + 1);
        if (m_dir.is_relative())
            m_dir = receiver.dataDir() / m_dir;
    }
    if (m_pattern.empty())
        m_pattern = "*";
    std::error_code ec;
    m_inDataDir = std::filesystem::equivalent(m_dir, receiver.dataDir(), ec);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &FileSource::poll);
}

void FileSource::start() {
    poll();
    m_timer.start();
}

bool FileSource::ownFile(const std::string& name) const {
    // When the input files lie in the data directory, the packet pairs and control files there are not input.
    static const char* const kOwn[] = {"X01*.rd*", "X01*.tx*", "*.job", "*.pid", "*.evt", "*.flag", "*.last",
                                       "*.ini",    "*.part",   "*.log", "*.ack", "*.num", "*.lock", "*.sen"};
    for (const char* pattern : kOwn) {
        if (files::wildcardMatch(pattern, name))
            return true;
    }
    return false;
}

void FileSource::poll() {
    std::error_code ec;
    if (!std::filesystem::is_directory(m_dir, ec)) {
        if (!m_missingReported) {
            std::cerr << "quencom1: input directory " << m_dir.string() << " missing\n";
            m_receiver.post(receiver::EventInitError);
            m_missingReported = true;
        }
        m_ready = false;
        m_seen.clear();
        return;
    }
    m_missingReported = false;
    if (!m_ready) {
        m_ready = true;
        m_seen.clear();
        m_receiver.post(receiver::EventReady);
    }
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> now;
    const auto files = files::listFiles(m_dir, [&](std::string_view name) {
        return files::wildcardMatch(m_pattern, name) && !(m_inDataDir && ownFile(std::string(name)));
    });
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const auto size = std::filesystem::file_size(file, ec);
        if (ec)
            continue;
        const auto mtime = std::filesystem::last_write_time(file, ec);
        if (ec)
            continue;
        if (auto done = m_done.find(name); done != m_done.end() && done->second == mtime)
            continue;
        now[name] = {size, mtime};
        auto seen = m_seen.find(name);
        if (seen == m_seen.end() || seen->second != now[name])
            continue; // new or still changing: look again next time
        const auto bytes = platform::readFile(file);
        if (!bytes)
            continue;
        m_receiver.post(receiver::EventReceiving);
        if (!m_receiver.store(*bytes))
            continue; // stays in place; taken again at a later look
        now.erase(name);
        if (!platform::removeFile(file)) {
            std::cerr << "quencom1: cannot delete " << file.string() << " after taking it over\n";
            m_done[name] = mtime;
        }
        m_receiver.post(receiver::EventReady);
    }
    m_seen = std::move(now);
}

} // namespace quencom1
