#pragma once

// One review record per media file content, stored as JSON under the content fingerprint, so a moved or
// renamed file finds its notes again and a changed file starts afresh. Stateless: every load reads the
// disk.

#include "kit/base/Error.h"
#include "kit/review/ReviewComment.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

class ReviewStoreError : public Error {
public:
    enum class Kind {
        // The text handed in is not a content fingerprint, so it names no record file.
        invalidFingerprint,
        // A record file exists but cannot be read now (permissions, an I/O error, not a plain file):
        // it is left untouched, and nothing is written over it until it reads again.
        unreadableRecord,
        // Any other failure of the file system.
        fileSystem,
    };

    ReviewStoreError(Kind kind, std::filesystem::path path, const std::string& description)
        : Error(description), kind(kind), path(std::move(path)) {}

    Kind kind;
    std::filesystem::path path;
};

namespace ReviewStore {

// <per-user data folder>/Trellmoor/Reviews (the temporary folder stands in when there is none); worked
// out afresh on every call, created only by save.
std::filesystem::path directory();

// True for exactly 64 lower-case hexadecimal characters, the only texts that name a record file.
bool isFingerprint(std::string_view text);

// SHA-256 over the file size in decimal, the first 65,536 bytes and, for files over 131,072 bytes, the
// last 65,536 bytes; 64 lower-case hexadecimal characters. Throws ReviewStoreError when the file cannot
// be opened, its size cannot be read, or a read or seek fails.
std::string fingerprint(const std::filesystem::path& file);

// The stored record, or nothing when there is none or the text is not a fingerprint. A record file that
// does not decode is moved aside as "<fingerprint>.unreadable-<UTC stamp>.json" and nothing is returned;
// one that exists but cannot be read throws ReviewStoreError (unreadableRecord) and stays as it is.
// `movedAside`, when given, receives where such a file went.
std::optional<FileReview> load(const std::string& fingerprint,
                               std::optional<std::filesystem::path>* movedAside = nullptr);

// The record of a media file; nothing when its fingerprint cannot be computed. Throws only what
// load(fingerprint) throws.
std::optional<FileReview> load(const std::filesystem::path& file);

// The stored record with the file's present name and path (not written), or a new empty record.
// Throws the fingerprint's error and load's.
FileReview loadOrCreate(const std::filesystem::path& file,
                        std::optional<std::filesystem::path>* movedAside = nullptr);

// Writes a copy of the record with updatedAt = now, pretty-printed with sorted keys, replacing the record
// file whole. Refuses (ReviewStoreError) a text that is not a fingerprint and an existing record file
// that cannot be read or moved aside; on any failure the record file keeps its previous content.
void save(const FileReview& review);

// Called with the path before every fingerprint, record read and record write, on the thread doing it:
// a test's way to prove which thread touches the disk. Nothing by default.
void setAccessObserver(std::function<void(const std::filesystem::path&)> observer);

// Every readable record that holds at least one comment, newest updatedAt first.
std::vector<FileReview> allReviews();

// Removes the record file of a fingerprint when there is one; throws when removing it fails.
void remove(const std::string& fingerprint);

// Replaces a file whole with the given bytes: written to a temporary file in the same folder, then
// renamed over the old one, so a reader or a crash sees the old content or the new, never a mixture.
// Throws ReviewStoreError (fileSystem).
void writeWhole(const std::filesystem::path& file, std::string_view bytes);

} // namespace ReviewStore

} // namespace trellmoor
