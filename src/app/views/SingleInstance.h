#pragma once

// One running window per user. The running process holds a lock file in the data folder, so two
// processes never write the same records and workspace, and listens on a local socket in the user's
// runtime folder. A later launch finds it there, hands over the files it was given and ends; the running
// window takes them as a drop. A socket that nothing answers (left by a crash) is taken over.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

namespace trellmoor {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is the running one: it holds the lock and listens.
        running,
        // The running one took the files: this process has nothing left to do.
        handedOver,
    };

    // <runtime folder>/trellmoor.socket and <data folder>/Trellmoor/trellmoor.lock.
    static QString defaultSocket();
    static QString defaultLock();

    SingleInstance(QString socketPath, QString lockPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `files` (absolute paths) to the running process, or becomes it. Blocks for at most
    // `patienceMs` while another process starts up (it holds the lock but does not listen yet); when
    // that one never answers, this one runs all the same, without the lock.
    Claim claim(const std::vector<std::filesystem::path>& files, int patienceMs = 5000);

    // Whether this process holds the data folder's lock.
    bool holdsLock() const { return lock_ && lock_->isLocked(); }

signals:
    // Files handed over by a later launch, in its order.
    void filesArrived(const std::vector<std::filesystem::path>& files);

private:
    bool handOver(const std::vector<std::filesystem::path>& files);
    bool listen();
    void serve();

    QString socketPath_;
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace trellmoor
