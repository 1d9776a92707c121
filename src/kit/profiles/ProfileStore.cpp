/*
 * Loading runs in one line: pick the profile folder from the roots, list its files, read and
 * decode each one, then sort the decoded profiles. Failures surface as exceptions that name the
 * folder or file concerned, so a caller gets the full list or nothing. A lookup by id goes through
 * the same full load, so it fails under the same conditions and sees the same order.
 */
#include "kit/profiles/ProfileStore.h"

#include "kit/base/Resources.h"
#include "kit/base/Text.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trellmoor::ProfileStore {

namespace {

std::string missingText(const std::vector<std::string>& searched) {
    return "Could not find the platform profiles. Looked in:\n" + Text::join(searched, "\n");
}

std::string readWhole(const std::filesystem::path& path) {
    auto failure = [&](int code) {
        return Error("Could not read the profile file " + path.string() + ": " + std::strerror(code));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure(errno);
    // Zeroed first, so that S_ISDIR is false when fstat itself fails and the errno branch below is
    // taken.
    struct stat info {};
    // open with O_RDONLY succeeds on a folder, so a folder named like "a.json" has to be caught
    // here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // The code is saved before close, which may overwrite errno.
        int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw failure(code);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data arrived; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            throw failure(code);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Names order by Unicode scalar values after canonical composition; UTF-8 bytes compare in that order.
std::string sortKey(const std::string& name) {
    // "é" stored as one code point and "e" followed by a combining accent get the same key.
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

// The base is built first, so missingText reads the parameter before the member initialiser moves
// it away.
ProfileError::ProfileError(std::vector<std::string> searched)
    : Error(missingText(searched)), searched(std::move(searched)) {}

std::vector<std::filesystem::path> defaultRoots() {
    std::vector<std::filesystem::path> roots;
    if (auto resources = Resources::folder())
        roots.push_back(*resources);
    // The error_code overload keeps an unreadable link from throwing; that root is then left out.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        roots.push_back(exe.parent_path());
    return roots;
}

Directory profilesDirectory(const std::vector<std::filesystem::path>& roots) {
    Directory result;
    for (const auto& root : roots) {
        std::filesystem::path candidate = root / "Profiles";
        result.searched.push_back(candidate.string());
        std::error_code ec;
        // The loop goes on after a hit, so `searched` lists the later candidates too. A missing
        // path makes is_directory return false here instead of throwing.
        if (!result.url && std::filesystem::is_directory(candidate, ec))
            result.url = candidate;
    }
    return result;
}

std::vector<Profile> loadAll(const std::vector<std::filesystem::path>& roots) {
    Directory directory = profilesDirectory(roots);
    if (!directory.url)
        throw ProfileError(directory.searched);

    // Hidden entries count too; the extension must be exactly "json". Entries are read in name order so
    // that profiles with the same group and name come out the same way on every file system.
    std::vector<std::filesystem::path> files;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(*directory.url))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
    } catch (const std::filesystem::filesystem_error& e) {
        throw Error("Could not list the platform profiles in " + directory.url->string() + ": " +
                    e.code().message());
    }
    std::sort(files.begin(), files.end());

    struct Keyed {
        Profile profile;
        std::string key;
    };
    std::vector<Keyed> loaded;
    loaded.reserve(files.size());
    for (const auto& file : files) {
        Profile profile = Profile::decode(readWhole(file));
        std::string key = sortKey(profile.name);
        loaded.push_back({std::move(profile), std::move(key)});
    }
    // Stability carries the file-name order through to profiles that tie on group and key.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Keyed& a, const Keyed& b) {
        if (a.profile.group != b.profile.group)
            return a.profile.group < b.profile.group;
        return a.key < b.key;
    });

    std::vector<Profile> profiles;
    profiles.reserve(loaded.size());
    for (auto& item : loaded)
        profiles.push_back(std::move(item.profile));
    return profiles;
}

std::optional<Profile> profile(const std::string& id, const std::vector<std::filesystem::path>& roots) {
    // With duplicate ids the first in sorted order wins. The vector is a temporary, so moving the
    // match out of it costs no other reader anything.
    for (auto& candidate : loadAll(roots))
        if (candidate.id == id)
            return std::move(candidate);
    return std::nullopt;
}

} // namespace trellmoor::ProfileStore
