#include "kit/base/SaveFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellmoor {

namespace {

std::string systemReason(int error) {
    return std::strerror(error);
}

// A name beside the target that no other writer picks: the same folder, so the rename stays on one file
// system and is one step.
std::filesystem::path temporaryBeside(const std::filesystem::path& file) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random()));
    return file.parent_path() / (file.filename().string() + suffix);
}

// Removes the temporary file on every way out but the successful rename.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int open(mode_t mode) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd_;
    }
    // Closing can report the last write's failure (network file systems do): it counts.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void keep() { kept_ = true; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

SaveFileError::SaveFileError(std::filesystem::path file_, std::string reason_)
    : Error(file_.string() + ": " + reason_), file(std::move(file_)), reason(std::move(reason_)) {}

// Written by hand rather than through QSaveFile: its commit() reports success when the final flush of
// its buffer fails (a full disk), after which the rename has already put an empty file in place of the
// old one. Here every write, the fsync and the close are checked before the rename.
void SaveFile::write(const std::filesystem::path& file, std::string_view bytes) {
    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0666;
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;

    // A name left by a writer that was killed (or one of a forked copy of this process) is taken: another
    // is tried.
    std::optional<TemporaryFile> made;
    for (int attempt = 0;; ++attempt) {
        made.emplace(temporaryBeside(file));
        if (made->open(mode) >= 0)
            break;
        int error = errno;
        made->keep(); // not ours
        if (error != EEXIST || attempt == 100)
            throw SaveFileError(file, systemReason(error));
    }
    TemporaryFile& temporary = *made;
    if (::stat(file.c_str(), &existing) == 0)
        ::fchmod(temporary.fd(), existing.st_mode & 07777); // the umask may have narrowed them

    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(temporary.fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SaveFileError(file, systemReason(errno));
        }
        if (n == 0)
            throw SaveFileError(file, systemReason(EIO));
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(temporary.fd()) != 0)
        throw SaveFileError(file, systemReason(errno));
    if (temporary.close() != 0)
        throw SaveFileError(file, systemReason(errno));
    // The size on disk is what was handed in, or the file is not trusted.
    struct stat onDisk {};
    if (::stat(temporary.path().c_str(), &onDisk) != 0)
        throw SaveFileError(file, systemReason(errno));
    if (static_cast<std::uint64_t>(onDisk.st_size) != bytes.size())
        throw SaveFileError(file, "the file was written short");
    if (::rename(temporary.path().c_str(), file.c_str()) != 0)
        throw SaveFileError(file, systemReason(errno));
    temporary.keep();
    // The new name itself reaches the disk with its folder.
    int folder =
        ::open(file.has_parent_path() ? file.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace trellmoor
