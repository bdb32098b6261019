#pragma once

// A second desktop start on the same data directory asks the running program to bring its window to the front.
// The running program listens on a local socket in the data directory ("quenlark.raise"); only the instance that
// holds the data directory's instance lock listens, so a stale socket file of an ended run can be replaced.

#include <QObject>

#include <filesystem>
#include <functional>

class QLocalServer;

namespace ql::gui {

class RaiseListener : public QObject {
    Q_OBJECT
public:
    explicit RaiseListener(std::function<void()> raise, QObject* parent = nullptr);
    ~RaiseListener() override;

    // Starts listening in `dataDir`; false when the socket cannot be created (the program runs on without it).
    bool listen(const std::filesystem::path& dataDir);

private:
    void accept();

    std::function<void()> m_raise;
    QLocalServer* m_server = nullptr;
};

// The second start's side: asks the running program to raise its window. False when nobody answered in time.
bool askRunningInstanceToRaise(const std::filesystem::path& dataDir, int timeoutMs = 1000);

// The socket's path.
std::filesystem::path raiseSocketPath(const std::filesystem::path& dataDir);

} // namespace ql::gui
