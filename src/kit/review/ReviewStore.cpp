/*
 * Stores one JSON record per media content in the user's data folder, named by a fingerprint
 * computed from the media file's size and parts of its bytes. A path is turned into a fingerprint,
 * the fingerprint into a record path, and the bytes found there are decoded into a FileReview.
 * Missing, unreadable and undecodable records are kept apart: the first gives nothing, the second
 * throws, and the third is moved aside by load and save so its notes survive. Loading for a media
 * file does not write a record; only save does. The one state shared in memory is the access
 * observer, guarded by a mutex.
 */
#include "kit/review/ReviewStore.h"
#include "kit/base/SaveFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace trellmoor {

namespace {

// Serves both as the read buffer's size and as the length of each hashed piece. Changing it would
// change fingerprints, and existing records would no longer be found for their media.
constexpr std::int64_t kPieceBytes = 65536;

std::string systemMessage(int error) {
    return std::strerror(error);
}

ReviewStoreError fileSystemError(const std::filesystem::path& path, int error) {
    return ReviewStoreError(ReviewStoreError::Kind::fileSystem, path,
                            path.string() + ": " + systemMessage(error));
}

ReviewStoreError unreadableRecordError(const std::filesystem::path& path, const std::string& reason) {
    return ReviewStoreError(ReviewStoreError::Kind::unreadableRecord, path,
                            "The saved review notes in " + path.string() + " cannot be read (" + reason +
                                "); they are left as they are until they can be read again.");
}

ReviewStoreError invalidFingerprintError(const std::string& fingerprint) {
    return ReviewStoreError(ReviewStoreError::Kind::invalidFingerprint, {},
                            "\"" + fingerprint + "\" is not a content fingerprint.");
}

// Closes a descriptor on every path out of a scope; a failure to close is of no interest to a reader.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads until `limit` bytes (or the end when limit is negative) into `out`; returns 0 or an errno value.
int readInto(int fd, std::int64_t limit, std::string& out) {
    char buffer[kPieceBytes];
    std::int64_t total = 0;
    while (limit < 0 || total < limit) {
        std::size_t want = sizeof buffer;
        if (limit >= 0)
            want = static_cast<std::size_t>(std::min<std::int64_t>(limit - total, kPieceBytes));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
        total += got;
    }
    return 0;
}

std::mutex accessLock;
std::function<void(const std::filesystem::path&)> accessObserver;

void noteAccess(const std::filesystem::path& path) {
    std::function<void(const std::filesystem::path&)> observer;
    {
        // The observer is copied under the lock and called outside it. Calling it while locked
        // would deadlock if it used the store or replaced itself; in exchange, an observer that
        // was just replaced may still get one call.
        std::lock_guard guard(accessLock);
        observer = accessObserver;
    }
    if (observer)
        observer(path);
}

// Does no checking of its own: the text goes straight into a file name, so callers must have
// passed it through isFingerprint.
std::filesystem::path recordPath(const std::string& fingerprint) {
    return ReviewStore::directory() / (fingerprint + ".json");
}

// The whole of a record file; nothing when there is no such file. A file that is there but cannot be
// read throws, so that no caller mistakes it for a missing record and writes an empty one over it.
std::optional<std::string> readRecordFile(const std::filesystem::path& path) {
    noteAccess(path);
    // Non-blocking so that something other than a plain file in its place cannot hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // errno is kept at once, since later calls may overwrite it. ENOENT also covers a store
        // folder that does not exist yet.
        int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        throw unreadableRecordError(path, systemMessage(error));
    }
    FileDescriptor guard(fd);
    struct stat info {};
    // Asks about the opened descriptor, not the path, so the check applies to the very file that
    // is read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        throw unreadableRecordError(path, systemMessage(errno));
    if (!S_ISREG(info.st_mode))
        throw unreadableRecordError(path, "not a plain file");
    std::string bytes;
    if (int error = readInto(fd, -1, bytes))
        throw unreadableRecordError(path, systemMessage(error));
    return bytes;
}

// Folds both kinds of JSON failure into an empty result, leaving the caller to decide: load and
// save move the file aside, allReviews skips it.
std::optional<FileReview> decodeRecord(const std::string& bytes) {
    try {
        return JsonIO::read<FileReview>(parseJson(bytes));
    } catch (const JsonError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return std::nullopt;
}

std::string stampNow() {
    std::string stamp = Text::formatISO8601(std::chrono::system_clock::now());
    // Colons are not allowed in names on some file systems, so 10:20:30 becomes 10-20-30.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

// Moves an undecodable record out of the way under a name the store never reads. A second file moved
// aside within the same second gets a counter rather than replacing the first. Returns where it went, or
// nothing on failure.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path,
                                               const std::string& fingerprint) {
    const std::string stem = fingerprint + ".unreadable-" + stampNow();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = attempt == 1 ? stem + ".json" : stem + "-" + std::to_string(attempt) + ".json";
        auto target = path.parent_path() / name;
        std::error_code ec;
        // rename would silently replace an existing target, so a taken name is skipped. Looking at
        // the link itself makes a dangling symbolic link count as taken too. The second name tried
        // ends in "-2".
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
            continue;
        std::filesystem::rename(path, target, ec);
        if (ec)
            return std::nullopt;
        return target;
    }
    return std::nullopt;
}

// Records hold dates to the whole second, so cutting the time here keeps the value in memory equal
// to the one read back.
Text::TimePoint nowToTheSecond() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

// Only works out the path; the folder is created by save. The temporary folder stands in when the
// platform names no data location.
std::filesystem::path ReviewStore::directory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return std::filesystem::path(QFile::encodeName(base).toStdString()) / "Trellmoor" / "Reviews";
}

// Accepts the form fingerprint() produces: a SHA-256 digest as 64 lower-case hex digits. No slash
// or dot can pass, so a record name cannot lead out of the store folder.
bool ReviewStore::isFingerprint(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void ReviewStore::setAccessObserver(std::function<void(const std::filesystem::path&)> observer) {
    std::lock_guard guard(accessLock);
    accessObserver = std::move(observer);
}

// Hashes the size as decimal text, the first 65536 bytes and, for larger files, the last 65536.
// For 200000 bytes that is "200000", bytes 0 to 65535 and bytes 134464 to 199999. The cost
// therefore does not grow with the length of the video, and since the path is not hashed, a
// renamed or moved file keeps its record. The order of the pieces is part of the result.
std::string ReviewStore::fingerprint(const std::filesystem::path& file) {
    noteAccess(file);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw fileSystemError(file, errno);
    FileDescriptor guard(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fileSystemError(file, errno);
    std::int64_t size = std::max<std::int64_t>(info.st_size, 0);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(std::to_string(size)));
    std::string bytes;
    if (int error = readInto(fd, kPieceBytes, bytes))
        throw fileSystemError(file, error);
    hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Above two pieces, the head and the tail cannot overlap.
    if (size > 2 * kPieceBytes) {
        if (::lseek(fd, static_cast<off_t>(size - kPieceBytes), SEEK_SET) < 0)
            throw fileSystemError(file, errno);
        bytes.clear();
        if (int error = readInto(fd, -1, bytes))
            throw fileSystemError(file, error);
        hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    return hash.result().toHex().toStdString();
}

std::optional<FileReview> ReviewStore::load(const std::string& fingerprint,
                                            std::optional<std::filesystem::path>* movedAside) {
    // Outside input (a saved workspace) hands fingerprints in: anything else would name files elsewhere.
    if (!isFingerprint(fingerprint))
        return std::nullopt;
    auto path = recordPath(fingerprint);
    auto bytes = readRecordFile(path);
    if (!bytes)
        return std::nullopt;
    if (auto review = decodeRecord(*bytes))
        return review;
    // movedAside is written only on this path: it receives the new location, or nothing if the
    // move failed. In the other outcomes it keeps what the caller put there.
    auto aside = moveAside(path, fingerprint);
    if (movedAside)
        *movedAside = aside;
    return std::nullopt;
}

std::optional<FileReview> ReviewStore::load(const std::filesystem::path& file) {
    std::string print;
    // Only a failure to read the media file is turned into nothing. The load below is outside the
    // try, so an unreadable record still throws.
    try {
        print = fingerprint(file);
    } catch (const ReviewStoreError&) {
        return std::nullopt;
    }
    return load(print);
}

FileReview ReviewStore::loadOrCreate(const std::filesystem::path& file,
                                     std::optional<std::filesystem::path>* movedAside) {
    std::string print = fingerprint(file);
    if (auto review = load(print, movedAside)) {
        // The record is found by content, so the file may have been renamed or moved since. The
        // new name and path are set on the returned value and reach the disk with the next save.
        review->fileName = file.filename().string();
        review->lastKnownPath = file.string();
        return *review;
    }
    FileReview review;
    review.fingerprint = print;
    review.fileName = file.filename().string();
    review.lastKnownPath = file.string();
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // A size that cannot be read is recorded as 0 and does not fail the call.
    review.fileSizeBytes = ec ? 0 : static_cast<std::int64_t>(size);
    review.updatedAt = nowToTheSecond();
    return review;
}

void ReviewStore::save(const FileReview& review) {
    // Throws where load and remove quietly return, because notes dropped without a word would be
    // lost.
    if (!isFingerprint(review.fingerprint))
        throw invalidFingerprintError(review.fingerprint);
    auto folder = directory();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw fileSystemError(folder, ec.value());

    // The file about to be replaced must be one that reads: a record that cannot be read now is kept, and
    // one that no longer decodes is moved aside first, so writing never destroys notes.
    auto path = folder / (review.fingerprint + ".json");
    noteAccess(path);
    // readRecordFile throws if the existing record cannot be read, which ends the save before
    // anything is written.
    if (auto existing = readRecordFile(path); existing && !decodeRecord(*existing)) {
        if (!moveAside(path, review.fingerprint))
            throw unreadableRecordError(path, "it does not decode and could not be moved aside");
    }

    // The new date goes into a copy; the caller's review keeps its old updatedAt.
    FileReview stored = review;
    stored.updatedAt = nowToTheSecond();
    std::string text;
    try {
        // Bytes that are not UTF-8 (a file name, say) become U+FFFD instead of failing the save.
        text = JsonIO::write(stored).dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("Could not encode the review record: ") + e.what());
    }
    text += '\n';
    // The text is complete by now, so an encoding error cannot leave a half-written record.
    writeWhole(path, text);
}

std::vector<FileReview> ReviewStore::allReviews() {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory(), ec), end;
    // A store folder that is missing or cannot be opened gives an empty list, not an error.
    if (ec)
        return {};
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        // Files renamed by moveAside also end in .json, so they are listed here and drop out when
        // decoding fails.
        if (it->path().extension() == ".json")
            entries.push_back(it->path());
    }
    // Listing order is whatever the file system gives; names make it repeatable.
    std::sort(entries.begin(), entries.end());

    std::vector<FileReview> reviews;
    for (const auto& entry : entries) {
        std::optional<std::string> bytes;
        try {
            bytes = readRecordFile(entry);
        } catch (const ReviewStoreError&) {
            // One unreadable record must not hide the others, so it is skipped, and undecodable
            // ones stay where they are.
            continue;
        }
        if (!bytes)
            continue;
        auto review = decodeRecord(*bytes);
        // A review without comments is left out, even if it has a sign-off.
        if (review && !review->comments.empty())
            reviews.push_back(std::move(*review));
    }
    // Newest first; being stable, the sort leaves reviews with equal dates in file name order.
    std::stable_sort(reviews.begin(), reviews.end(),
                     [](const FileReview& a, const FileReview& b) { return a.updatedAt > b.updatedAt; });
    return reviews;
}

void ReviewStore::remove(const std::string& fingerprint) {
    if (!isFingerprint(fingerprint))
        return;
    auto path = recordPath(fingerprint);
    std::error_code ec;
    // Checks the entry itself without following links, so a dangling symbolic link is removed as
    // well. A record that does not exist is not an error.
    auto status = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(status))
        return;
    std::filesystem::remove(path, ec);
    if (ec)
        throw fileSystemError(path, ec.value());
}

void ReviewStore::writeWhole(const std::filesystem::path& file, std::string_view bytes) {
    try {
        SaveFile::write(file, bytes);
    } catch (const SaveFileError& error) {
        // Translated so that callers can handle a failed write as a ReviewStoreError, like the
        // other file errors here.
        throw ReviewStoreError(ReviewStoreError::Kind::fileSystem, file, error.what());
    }
}

} // namespace trellmoor
