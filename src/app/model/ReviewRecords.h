#pragma once

// The review records of the window, kept by one service so that the main thread never opens a media file
// or a record. Fingerprints and loads run on the service's own thread; what they found is kept in memory
// by fingerprint and handed to the player, the comments panel, the file list's sign-offs and the compare
// tiles. Writes go through the same thread, newest first per record: a save handed in while an older one
// of the same record still waits replaces it. A save's outcome comes back only once the record is on
// disk, so nothing shows as saved that is not. Loads wait behind the writes, so a record read after a
// save reads what the save wrote.
//
// Main thread only, apart from the thread it owns. The destructor writes what still waits, then joins.

#include "app/model/BackgroundTasks.h"
#include "kit/review/ReviewComment.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trellmoor {

class ReviewRecords : public QObject {
    Q_OBJECT
public:
    // The record of one media file, as opened for its player.
    struct Opened {
        // The stored record with the file's present name and path, or a new empty one (written with its
        // first change). Absent when the file cannot be fingerprinted or its record cannot be read now.
        std::optional<FileReview> review;
        // A stored record that no longer read and was moved aside here, now or earlier in this session
        // (the new record starts empty).
        std::optional<std::filesystem::path> movedAside;
        // Why there is no record: the media file or the record cannot be read now.
        std::optional<std::string> failure;
        // Nothing is at the media file's path any more (moved or deleted): no record, and no tale of one
        // that cannot be read.
        bool mediaGone = false;
    };
    // A save's outcome: nothing when the record is on disk, else the reason, in the system's words.
    using SaveDone = std::function<void(const std::optional<std::string>& failure)>;

    explicit ReviewRecords(QObject* parent = nullptr);
    ~ReviewRecords() override;

    // Fingerprints and loads the record of a media file; `done` runs on the main thread, unless
    // `context` is gone by then.
    void open(const std::filesystem::path& file, QObject* context, std::function<void(Opened)> done);
    // Loads the record of a content fingerprint, for a media file that may be gone: a stored record as
    // it is, or a new empty one naming `file` and `sizeBytes` (written with its first change).
    void openStored(const std::string& fingerprint, const std::filesystem::path& file, std::int64_t sizeBytes,
                    QObject* context, std::function<void(Opened)> done);

    // What is known in memory of a fingerprint's record: nothing while it was never loaded; an empty
    // optional inside when there is no readable record.
    const std::optional<FileReview>* known(const std::string& fingerprint) const;
    // Loads a fingerprint's record unless it is known or on its way; `recordChanged` tells when it is.
    void request(const std::string& fingerprint);

    // Writes the record whole; `done` runs on the main thread once it is on disk or the write failed.
    // After a failure every save of the same record handed in before the failure was known fails as
    // well, so a change the window took back never reaches the disk behind a later one.
    void save(FileReview review, QObject* context, SaveDone done);

signals:
    // The record of a fingerprint was loaded or written: `known` has it.
    void recordChanged(const std::string& fingerprint);

private:
    struct LoadJob {
        std::uint64_t ticket = 0;
        std::optional<std::filesystem::path> file; // open a media file's record
        std::optional<std::string> fingerprint;    // or load a fingerprint's
        // With a fingerprint: the media file a new record is made for when none is stored.
        std::optional<std::filesystem::path> freshFor;
        std::int64_t freshSize = 0;
    };
    struct WriteJob {
        FileReview review;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> tickets; // ticket, epoch it was handed in at
    };
    struct Waiting {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(Opened)> opened;
        SaveDone saved;
    };

    void loop();
    void finishLoad(std::uint64_t ticket, std::optional<std::string> fingerprint, Opened opened, bool stored);
    using Outcomes = std::vector<std::pair<std::uint64_t, std::optional<std::string>>>;
    void finishWrite(const FileReview& review, const Outcomes& outcomes, bool written, std::uint64_t epoch);
    std::uint64_t remember(QObject* context, std::function<void(Opened)> opened, SaveDone saved);
    std::optional<Waiting> takeWaiting(std::uint64_t ticket);

    // Main thread.
    std::map<std::string, std::optional<FileReview>> known_;
    std::map<std::string, bool> requested_;
    // Records moved aside this session, by fingerprint.
    std::map<std::string, std::filesystem::path> movedAside_;
    std::map<std::string, std::uint64_t> epochs_;
    std::map<std::uint64_t, Waiting> waiting_;
    std::uint64_t nextTicket_ = 1;
    std::shared_ptr<MainThreadMailbox> mailbox_;

    // Shared with the thread.
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<LoadJob> loads_;
    std::map<std::string, WriteJob> writes_;
    // The newest epoch of each record whose write failed, and why.
    std::map<std::string, std::pair<std::uint64_t, std::string>> failed_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace trellmoor
