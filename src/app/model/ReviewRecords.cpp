/*
 * Loads and saves review records on a thread of its own and reports back to the main thread. A
 * call leaves its callback under a ticket and queues a job; the thread does the disk work unlocked
 * and posts the outcome through the mailbox, where the memory copy is updated before the callback
 * runs. Each save also carries its record's epoch, a counter raised once a failed write is
 * reported, which separates saves handed in before the failure was known from later ones.
 */
#include "app/model/ReviewRecords.h"

#include "kit/review/ReviewStore.h"

#include <chrono>
#include <exception>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {

// The system's words without the path in front, for a message that names no file.
std::string reasonOf(const std::exception& error, const fs::path& path) {
    std::string text = error.what();
    std::string prefix = path.string() + ": ";
    // "/a/b: disk full" with the path "/a/b" becomes "disk full"; a text that does not start with
    // the path comes back whole.
    if (!path.empty() && text.rfind(prefix, 0) == 0)
        return text.substr(prefix.size());
    return text;
}

Text::TimePoint wholeSecondsNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

ReviewRecords::ReviewRecords(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<MainThreadMailbox>(this)) {
    thread_ = std::thread([this] { loop(); });
}

ReviewRecords::~ReviewRecords() {
    // The thread may still post while it finishes the last writes, so the mailbox is closed before
    // the join.
    mailbox_->close();
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so the loop cannot miss the wake between testing its condition and
        // going to sleep.
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t ReviewRecords::remember(QObject* context, std::function<void(Opened)> opened, SaveDone saved) {
    std::uint64_t ticket = nextTicket_++;
    waiting_[ticket] = Waiting{context, context != nullptr, std::move(opened), std::move(saved)};
    return ticket;
}

std::optional<ReviewRecords::Waiting> ReviewRecords::takeWaiting(std::uint64_t ticket) {
    auto found = waiting_.find(ticket);
    if (found == waiting_.end())
        return std::nullopt;
    Waiting waiting = std::move(found->second);
    waiting_.erase(found);
    // A QPointer reads null both when no context was given and when the context has been deleted.
    // `hasContext` tells the two apart; only a deleted context drops the callback.
    if (waiting.hasContext && !waiting.context)
        return std::nullopt;
    return waiting;
}

void ReviewRecords::open(const fs::path& file, QObject* context, std::function<void(Opened)> done) {
    std::uint64_t ticket = remember(context, std::move(done), nullptr);
    {
        std::lock_guard guard(lock_);
        loads_.push_back({ticket, file, std::nullopt, std::nullopt, 0});
    }
    wake_.notify_all();
}

void ReviewRecords::openStored(const std::string& fingerprint, const fs::path& file, std::int64_t sizeBytes,
                               QObject* context, std::function<void(Opened)> done) {
    std::uint64_t ticket = remember(context, std::move(done), nullptr);
    {
        std::lock_guard guard(lock_);
        loads_.push_back({ticket, std::nullopt, fingerprint, file, sizeBytes});
    }
    wake_.notify_all();
}

const std::optional<FileReview>* ReviewRecords::known(const std::string& fingerprint) const {
    auto found = known_.find(fingerprint);
    return found == known_.end() ? nullptr : &found->second;
}

void ReviewRecords::request(const std::string& fingerprint) {
    if (known_.count(fingerprint) || requested_[fingerprint])
        return;
    requested_[fingerprint] = true;
    {
        std::lock_guard guard(lock_);
        // Ticket 0 means that no callback waits, as real tickets start at 1. `finishLoad` then
        // stops after updating `known_` and emitting the signal.
        loads_.push_back({0, std::nullopt, fingerprint, std::nullopt, 0});
    }
    wake_.notify_all();
}

void ReviewRecords::save(FileReview review, QObject* context, SaveDone done) {
    std::uint64_t ticket = remember(context, nullptr, std::move(done));
    // Reads 0 until a write of this record has failed.
    std::uint64_t epoch = epochs_[review.fingerprint];
    // The time the store writes, to the second, so the record in memory reads as the one on disk.
    review.updatedAt = wholeSecondsNow();
    {
        std::lock_guard guard(lock_);
        // A job that still waits keeps its tickets and takes the newer review: three saves made
        // before the thread gets to them give one write and three outcomes. Tickets are appended,
        // so the last one belongs to the review that is kept.
        WriteJob& job = writes_[review.fingerprint];
        job.tickets.emplace_back(ticket, epoch);
        job.review = std::move(review);
    }
    wake_.notify_all();
}

void ReviewRecords::loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return closing_ || !writes_.empty() || !loads_.empty(); });
        if (!writes_.empty()) {
            auto next = writes_.begin();
            // Taken out of the map before the lock is let go, so a save handed in during the write
            // starts a new job instead of changing this one.
            WriteJob job = std::move(next->second);
            writes_.erase(next);
            const std::string fingerprint = job.review.fingerprint;
            std::optional<std::pair<std::uint64_t, std::string>> failedBefore;
            if (auto failed = failed_.find(fingerprint); failed != failed_.end())
                failedBefore = failed->second;
            guard.unlock();

            // A save handed in before an earlier failure was known holds the change the window took
            // back: it is not written, and fails with the same reason.
            auto stale = [&](std::uint64_t epoch) { return failedBefore && epoch <= failedBefore->first; };
            std::optional<std::string> failure;
            // The newest ticket's epoch decides whether the job is written. Example: a save at
            // epoch 0 fails, and another made at 0 is still waiting. Taken alone, that one fails
            // unwritten. If `finishWrite` has meanwhile raised the epoch to 1 and a third save
            // joins the job, the job is written: the ticket at 0 gets the old reason, the ticket
            // at 1 the outcome of this write.
            std::uint64_t epoch = job.tickets.back().second;
            if (stale(epoch)) {
                failure = failedBefore->second;
            } else {
                try {
                    ReviewStore::save(job.review);
                } catch (const ReviewStoreError& error) {
                    failure = reasonOf(error, error.path);
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            }
            std::vector<std::pair<std::uint64_t, std::optional<std::string>>> outcomes;
            for (const auto& [ticket, handedAt] : job.tickets)
                outcomes.emplace_back(ticket,
                                      stale(handedAt) ? std::optional(failedBefore->second) : failure);

            guard.lock();
            // Only a write that was really tried leaves a new entry; a stale job just repeats the
            // reason already stored.
            if (failure && !stale(epoch))
                failed_[fingerprint] = {epoch, *failure};
            guard.unlock();
            mailbox_->post([this, review = std::move(job.review), outcomes = std::move(outcomes),
                            written = !failure, epoch] { finishWrite(review, outcomes, written, epoch); });
            guard.lock();
            // Back to the top, where writes are looked at first: a load is taken only when no
            // write waits.
            continue;
        }
        if (closing_)
            return; // what waits to be written is written; loads are of no use any more
        LoadJob job = std::move(loads_.front());
        loads_.pop_front();
        guard.unlock();

        Opened opened;
        std::optional<std::string> fingerprint = job.fingerprint;
        bool stored = false;
        try {
            // If this throws, `fingerprint` stays empty. The handler below uses that to ask
            // whether the media file is gone, and `finishLoad` then leaves `known_` alone.
            if (job.file)
                fingerprint = ReviewStore::fingerprint(*job.file);
            if (auto review = ReviewStore::load(*fingerprint, &opened.movedAside)) {
                stored = true;
                opened.review = std::move(review);
            }
            // A job from `request` names no file at all, so its review stays empty when nothing is
            // stored.
            if (const auto& media = job.file ? job.file : job.freshFor; media && !opened.review) {
                FileReview fresh;
                fresh.fingerprint = *fingerprint;
                fresh.fileName = media->filename().string();
                fresh.lastKnownPath = media->string();
                fresh.fileSizeBytes = job.freshSize;
                if (job.file) {
                    std::error_code error;
                    auto size = fs::file_size(*job.file, error);
                    fresh.fileSizeBytes = error ? 0 : static_cast<std::int64_t>(size);
                }
                fresh.updatedAt = wholeSecondsNow();
                opened.review = std::move(fresh);
            }
            if (job.file) {
                // The record is found by content, so a stored one may carry the name and path from
                // before a move. They are corrected in memory only; nothing is written here.
                opened.review->fileName = job.file->filename().string();
                opened.review->lastKnownPath = job.file->string();
            }
        } catch (const ReviewStoreError& error) {
            opened.review.reset();
            opened.failure = reasonOf(error, error.path);
            // A media file that could not be fingerprinted because it is gone has no unreadable record.
            if (job.file && !fingerprint) {
                std::error_code unknown; // a path that cannot be looked at is not known to be gone
                opened.mediaGone = !fs::exists(*job.file, unknown) && !unknown;
            }
        } catch (const std::exception& error) {
            opened.review.reset();
            opened.failure = error.what();
        }
        mailbox_->post([this, ticket = job.ticket, fingerprint, opened = std::move(opened), stored] {
            finishLoad(ticket, fingerprint, opened, stored);
        });
        guard.lock();
    }
}

void ReviewRecords::finishLoad(std::uint64_t ticket, std::optional<std::string> fingerprint, Opened opened,
                               bool stored) {
    // Whoever loaded it first moved it aside; every player of that content tells it.
    if (fingerprint && opened.movedAside)
        movedAside_[*fingerprint] = *opened.movedAside;
    else if (fingerprint && movedAside_.count(*fingerprint))
        opened.movedAside = movedAside_[*fingerprint];
    if (fingerprint && !opened.failure) {
        requested_.erase(*fingerprint);
        // A fresh record is not on disk yet, so memory notes that there is none, while the caller
        // still receives the fresh one.
        known_[*fingerprint] = stored ? opened.review : std::nullopt;
        emit recordChanged(*fingerprint);
    } else if (fingerprint) {
        // A record that cannot be read now shows no sign-off; a later request tries again.
        requested_.erase(*fingerprint);
        // This empty entry lasts only as long as the signal: slots called directly see that there
        // is no readable record, and once it is erased `request` no longer takes the fingerprint
        // for known.
        known_[*fingerprint] = std::nullopt;
        emit recordChanged(*fingerprint);
        known_.erase(*fingerprint);
    }
    if (ticket == 0)
        return;
    if (auto waiting = takeWaiting(ticket); waiting && waiting->opened)
        waiting->opened(std::move(opened));
}

void ReviewRecords::finishWrite(const FileReview& review, const Outcomes& outcomes, bool written,
                                std::uint64_t epoch) {
    if (written) {
        known_[review.fingerprint] = review;
        emit recordChanged(review.fingerprint);
    } else {
        std::uint64_t& next = epochs_[review.fingerprint];
        // Later saves get an epoch above the failed one and so are not stale. The maximum keeps
        // repeated reports from moving the counter again: two jobs failing at epoch 0 both leave
        // it at 1.
        next = std::max(next, epoch + 1);
    }
    // `known_` or the epoch is already up to date here, so a callback that saves again after a
    // failure is handed the raised epoch.
    for (const auto& [ticket, failure] : outcomes) {
        auto waiting = takeWaiting(ticket);
        if (waiting && waiting->saved)
            waiting->saved(failure);
    }
}

} // namespace trellmoor
