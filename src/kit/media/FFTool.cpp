#include "kit/media/FFTool.h"

#include "kit/base/Resources.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace trellmoor {

namespace fs = std::filesystem;

FFToolError::FFToolError(Kind kind, std::string tool, std::string description)
    : Error(description), kind(kind), tool(std::move(tool)) {}

FFToolError FFToolError::notFound(const std::string &name) {
    return FFToolError(Kind::notFound, name,
                       name +
                           " not found. Install ffmpeg (sudo apt install ffmpeg) or bundle it with the app.");
}

FFToolError FFToolError::failed(const std::string &tool, std::int32_t status, const std::string &stderrText) {
    FFToolError error(Kind::failed, tool,
                      tool + " exited with status " + Text::format("%d", static_cast<int>(status)) + ": " +
                          Text::lastCharacters(stderrText, 400));
    error.status = status;
    error.stderrText = stderrText;
    return error;
}

FFToolError FFToolError::timedOut(const std::string &tool, double seconds) {
    FFToolError error(Kind::timedOut, tool,
                      tool + " did not finish within " +
                          Text::format("%lld", static_cast<long long>(Text::toInt64Or(seconds, 0))) +
                          "s and was stopped. The file may be corrupt or extremely long.");
    error.seconds = seconds;
    return error;
}

LineSplitter::LineSplitter(std::function<void(const std::string &)> onLine) : onLine_(std::move(onLine)) {}

void LineSplitter::feed(std::string_view data) {
    // Bytes already pending hold no line end, so only the new ones need scanning.
    std::size_t scanFrom = pending_.size();
    pending_.append(data);
    std::size_t start = 0;
    for (std::size_t i = scanFrom; i < pending_.size(); ++i) {
        if (pending_[i] != '\n' && pending_[i] != '\r')
            continue;
        if (i > start)
            onLine_(Text::sanitizeUtf8(std::string_view(pending_).substr(start, i - start)));
        start = i + 1;
    }
    pending_.erase(0, start);
}

namespace FFTool {

namespace {

using Clock = std::chrono::steady_clock;

bool isExecutableFile(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The same search `which` makes over PATH, done in-process: starting a program for it costs more
// than probing a file's streams does on a busy machine.
std::optional<fs::path> searchPath(const std::string &tool) {
    const char *path = std::getenv("PATH");
    if (!path || tool.empty() || tool.find('/') != std::string::npos)
        return std::nullopt;
    for (const std::string &entry : Text::split(path, ':')) {
        fs::path candidate = fs::path(entry.empty() ? "." : entry) / tool;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Reads `fd` to its end, handing each chunk to `onChunk`. An exception from the callback is kept
// for the caller and the stream is still drained, so the child never blocks on a full pipe.
std::string drain(int fd, const std::function<void(std::string_view)> &onChunk, std::exception_ptr &failure) {
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        data.append(chunk);
        if (onChunk && !failure) {
            try {
                onChunk(chunk);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    return data;
}

// The child's exit, noticed without reaping it (so its process group stays addressable).
bool hasExited(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true; // not our child any more: nothing left to wait for
    }
    return info.si_pid == pid;
}

// Waits until the child exits or `until` passes; true when it exited.
bool waitForExit(pid_t pid, int pidfd, Clock::time_point until) {
    for (;;) {
        if (hasExited(pid))
            return true;
        auto now = Clock::now();
        if (now >= until)
            return false;
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX)));
        } else {
            ::usleep(static_cast<useconds_t>(std::min<long long>(remaining, 10) * 1000));
        }
    }
}

std::int32_t reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw Error(std::string("Could not create a pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        closeWrite();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    void closeWrite() {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
};

pid_t spawn(const fs::path &executable, const std::vector<std::string> &arguments, Pipe &out, Pipe &err) {
    std::vector<std::string> argv;
    argv.push_back(executable.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);

    // Own process group, so a time-out also stops whatever the child started; default signal
    // handling and an empty mask, whatever the calling thread has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        throw Error("Could not start " + executable.string() + ": " + std::strerror(rc));
    return pid;
}

Clock::time_point deadlineAfter(double seconds) {
    // Keeps the clock arithmetic finite for any value a caller passes.
    double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

} // namespace

std::optional<fs::path> find(const std::string &tool) {
    std::vector<fs::path> candidates;
    if (const char *dir = std::getenv("TRELLMOOR_FFMPEG_DIR"); dir && *dir)
        candidates.push_back(fs::path(dir) / tool);
    if (auto resources = Resources::folder())
        candidates.push_back(*resources / "bin" / tool);
    candidates.push_back(fs::path("/opt/homebrew/bin") / tool);
    candidates.push_back(fs::path("/usr/local/bin") / tool);
    for (const auto &candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return searchPath(tool);
}

std::optional<fs::path> ffmpegURL() {
    return find("ffmpeg");
}

std::optional<fs::path> ffprobeURL() {
    return find("ffprobe");
}

Result run(const fs::path &executable, const std::vector<std::string> &arguments, bool allowFailure,
           double timeout, const Observer &observer, std::stop_token stop) {
    throwIfStopped(stop);
    Pipe out, err;
    Clock::time_point deadline = deadlineAfter(timeout);
    pid_t pid = spawn(executable, arguments, out, err);
    out.closeWrite();
    err.closeWrite();

    std::string outData, errData;
    std::exception_ptr outFailure, errFailure;
    std::thread outReader([&] { outData = drain(out.fds[0], observer.stdoutChunk, outFailure); });
    std::thread errReader([&] {
        std::function<void(std::string_view)> onChunk;
        std::optional<LineSplitter> splitter;
        if (observer.stderrLine) {
            splitter.emplace(observer.stderrLine);
            onChunk = [&](std::string_view chunk) { splitter->feed(chunk); };
        }
        errData = drain(err.fds[0], onChunk, errFailure);
    });

    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool exited;
    {
        // A stop kills the whole group at once; the child is not reaped before this callback is gone,
        // so its process group id still names it.
        std::stop_callback onStop(stop, [pid] { ::kill(-pid, SIGKILL); });
        exited = waitForExit(pid, pidfd, deadline);
        if (!exited && !stop.stop_requested()) {
            ::kill(-pid, SIGTERM);
            waitForExit(pid, pidfd, Clock::now() + std::chrono::seconds(3));
        }
        // Also ends anything the child left behind in its group that still holds the pipes.
        if (!exited || stop.stop_requested())
            ::kill(-pid, SIGKILL);
    }
    std::int32_t status = reap(pid);
    if (pidfd >= 0)
        ::close(pidfd);
    outReader.join();
    errReader.join();

    std::string tool = executable.filename().string();
    throwIfStopped(stop);
    if (!exited)
        throw FFToolError::timedOut(tool, timeout);
    if (outFailure)
        std::rethrow_exception(outFailure);
    if (errFailure)
        std::rethrow_exception(errFailure);
    if (status != 0 && !allowFailure)
        throw FFToolError::failed(tool, status, Text::sanitizeUtf8(errData));
    return Result{std::move(outData), std::move(errData), status};
}

} // namespace FFTool

} // namespace trellmoor
