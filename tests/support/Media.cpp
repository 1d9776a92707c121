/*
 * Runs external programs with their output captured, and uses that to make test media with ffmpeg,
 * each file kept under a name derived from its arguments. A request first looks for the finished
 * file, then takes a per-file lock, looks again, and only then runs ffmpeg into a temporary name
 * that is renamed into place. The clip helpers at the end differ only in the arguments they pass.
 * Scratch folders are separate: each is new, and a process-wide registry removes them at normal
 * exit.
 */
#include "support/Media.h"

#include "support/Processes.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace trellmoor::test {

namespace fs = std::filesystem;

namespace {

fs::path mediaFolder() {
    fs::path folder = TRELLMOOR_TEST_MEDIA_DIR;
    fs::create_directories(folder);
    return folder;
}

struct ScratchRegistry {
    std::mutex mutex;
    std::vector<fs::path> folders;
    ~ScratchRegistry() {
        // The error code overload keeps a folder that cannot be removed from throwing out of a
        // destructor.
        std::error_code ec;
        for (const auto& f : folders)
            fs::remove_all(f, ec);
    }
};

ScratchRegistry& scratchRegistry() {
    // Built on first use, which the language makes safe between threads, and destroyed at normal
    // exit; a process that crashes leaves its folders behind.
    static ScratchRegistry registry;
    return registry;
}

// While it lives, the one maker of `target` among this build's test processes and threads: tests that
// need the same media at once (a fresh build's first run starts many) make it once and the others take
// the file. The lock is advisory and bounded: after `limit` the caller makes the file anyway, as the
// temporary name and the rename keep two makers from spoiling it.
class MakingLock {
public:
    MakingLock(const fs::path& target, std::chrono::seconds limit) {
        const fs::path folder = target.parent_path() / ".making";
        std::error_code ec;
        fs::create_directories(folder, ec);
        // O_CLOEXEC matters here: an ffmpeg that inherited the descriptor would keep the lock held
        // after its maker let go. Each maker opens the file for itself, so flock also excludes two
        // threads of one process. The lock file stays on disk, since removing it would let a
        // newcomer lock a different file of the same name.
        fd_ = ::open((folder / (target.filename().string() + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                     0644);
        if (fd_ < 0)
            return;
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        // flock has no timeout of its own, so it is tried without blocking every 50 ms until the
        // limit.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp) {
                ::close(fd_);
                // From here -1 means that no lock is held, and the destructor has nothing to
                // close.
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~MakingLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing the last descriptor of the lock releases it
    }
    MakingLock(const MakingLock&) = delete;
    MakingLock& operator=(const MakingLock&) = delete;

private:
    int fd_ = -1;
};

// How long ffmpeg may take to make one file before runProgram stops it.
constexpr std::chrono::seconds makingLimit = std::chrono::minutes(5);

} // namespace

// Returns the program's exit code, 128 plus the signal that ended it, or -1 when it could not be
// started. The name is looked up on PATH, and argv must hold at least that name.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
               std::chrono::seconds limit) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps programs started by other threads from inheriting these pipes; a stray
    // copy of a write end would hold back the end of file awaited below. The copies made by
    // adddup2 do not carry the flag, so the program keeps its own outputs.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads below would never see the end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return -1;
    }
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    auto msLeft = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        // poll waits at most a second at a time: with 5 minutes left this gives 1000, not 300000.
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
    };
    std::string outData, errData;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    // Both pipes are drained together: reading one to its end first could leave the program
    // blocked on the other, full one.
    while (open > 0) {
        const int ready = poll(fds, 2, msLeft());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            // A poll with nothing ready may only have used up its one-second slice; zero left
            // means the limit itself has passed.
            if (msLeft() == 0)
                break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? outData : errData).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe stays in the array without
                // waking the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    // A program can close its outputs and go on running, so the wait for its end gets what remains
    // of the limit, and never a negative time.
    const auto left =
        std::max(giveUp - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    if (!reap(pid, status, std::chrono::duration_cast<std::chrono::milliseconds>(left)))
        errData += argv[0] + " was killed after running " + std::to_string(limit.count()) + " s\n";
    // Captured text is appended, so whatever the caller's string already held stays in front.
    if (out)
        *out += outData;
    if (err)
        *err += errData;
    // A program ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

fs::path makeMedia(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& a : ffmpegArgs) {
        hash.addData(QByteArrayView(a.data(), static_cast<qsizetype>(a.size())));
        // The zero byte marks where each argument ends; without it "ab", "c" and "a", "bc" would
        // share a digest.
        hash.addData(QByteArrayView("\0", 1));
    }
    std::string digest = hash.result().toHex().left(12).toStdString();
    fs::path file = fs::path(name);
    fs::path target = mediaFolder() / (file.stem().string() + "-" + digest + file.extension().string());
    if (fs::exists(target))
        return target;
    // A maker still at work ends (or is stopped) within its own limit; a little more covers the rename.
    const MakingLock making(target, makingLimit + std::chrono::seconds(30));
    // Another maker may have finished while this one waited for the lock.
    if (fs::exists(target))
        return target;
    // In the target's own folder, so that the rename stays within one file system and shows the
    // file whole or not at all. The extension is kept because ffmpeg chooses the container by it.
    fs::path temporary =
        target.parent_path() / (".tmp-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() +
                                file.extension().string());
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(temporary.string());
    std::string err;
    int status = runProgram(argv, nullptr, &err, makingLimit);
    if (status != 0) {
        std::error_code ec;
        fs::remove(temporary, ec);
        // A test that cannot make its media fails through the exception; a benchmark stops.
        throw std::runtime_error("ffmpeg failed to make " + name + " (status " + std::to_string(status) +
                                 "): " + err);
    }
    fs::rename(temporary, target);
    return target;
}

fs::path scratchFolder(const std::string& label) {
    fs::path folder =
        fs::temp_directory_path() /
        ("trellmoor-test-" + label + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    fs::create_directories(folder);
    auto& registry = scratchRegistry();
    // Tests ask for folders from several threads at once, and the vector is shared by all of them.
    std::lock_guard lock(registry.mutex);
    registry.folders.push_back(folder);
    return folder;
}

// Taken by value so that the strings can be moved out of the parts.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return all;
}

fs::path concatenated(const fs::path& part, const std::string& name) {
    // The concat demuxer's list names that one file; written once beside it, whole before it is renamed
    // into place.
    const fs::path list = part.parent_path() / (part.stem().string() + ".txt");
    if (!fs::exists(list)) {
        const fs::path writing =
            list.string() + "." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the rename.
        std::ofstream(writing) << "file '" << part.string() << "'\n";
        fs::rename(writing, list);
    }
    // The demuxer refuses absolute paths unless -safe is 0. The digest covers the list's path, not
    // its text, but that path carries the part's own name.
    return makeMedia(name, {"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy"});
}

fs::path pictureDelayed(const fs::path& part, double seconds, const std::string& name) {
    // -itsoffset shifts only the input that follows it, so the same file is opened twice: the
    // picture comes from the shifted copy, the sound from the other.
    return makeMedia(name, {"-itsoffset", std::to_string(seconds), "-i", part.string(), "-i", part.string(),
                            "-map", "0:v", "-map", "1:a", "-c", "copy"});
}

fs::path plainSpot(int seconds, const std::string& size, int rate) {
    std::string d = std::to_string(seconds);
    // Size, rate and length are not in the name; the digest of the arguments keeps such variants
    // apart.
    return makeMedia("plain.mp4",
                     {"-f", "lavfi", "-i",
                      "testsrc2=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + d, "-f",
                      "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=" + d, "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"});
}

} // namespace trellmoor::test
