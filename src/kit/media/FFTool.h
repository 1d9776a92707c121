#pragma once

#include "kit/base/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

// The three ways a run of ffmpeg or ffprobe can fail for the user; what() is the text shown in a
// file's failed status.
class FFToolError : public Error {
public:
    enum class Kind { notFound, failed, timedOut };

    // A caller asked FFTool::find for `name` and got nothing.
    static FFToolError notFound(const std::string &name);
    // The child exited with a non-zero status; `stderrText` is its whole standard error as UTF-8.
    static FFToolError failed(const std::string &tool, std::int32_t status, const std::string &stderrText);
    // The child was still running when `seconds` ran out.
    static FFToolError timedOut(const std::string &tool, double seconds);

    std::string description() const { return what(); }

    Kind kind;
    std::string tool; // the tool's name for notFound, else the executable's file name
    std::int32_t status = 0;
    std::string stderrText;
    double seconds = 0;

private:
    FFToolError(Kind kind, std::string tool, std::string description);
};

// Turns a byte stream into text lines. A line feed or a carriage return ends a line; empty lines
// are skipped (so "\r\n" ends one line), and bytes after the last line end wait for the next feed.
// Invalid UTF-8 in a line is replaced, not dropped, so a log line naming an odd file still arrives.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const std::string &)> onLine);
    void feed(std::string_view data);

private:
    std::string pending_;
    std::function<void(const std::string &)> onLine_;
};

namespace FFTool {

// Callbacks for output as it arrives. They run on background threads, one per stream, in order
// within a stream. (The fields are not called stdout/stderr: those are macros of the C library.)
struct Observer {
    std::function<void(std::string_view)> stdoutChunk;   // each chunk of standard output, exactly as read
    std::function<void(const std::string &)> stderrLine; // each complete standard-error line, no line end
};

struct Result {
    std::string out; // the whole standard output
    std::string err; // the whole standard error
    std::int32_t status = 0;
};

// The first executable named `tool` in: $TRELLMOOR_FFMPEG_DIR, the resources' "bin" folder,
// /opt/homebrew/bin, /usr/local/bin, then the first executable of that name on the PATH. Never throws.
std::optional<std::filesystem::path> find(const std::string &tool);
std::optional<std::filesystem::path> ffmpegURL();
std::optional<std::filesystem::path> ffprobeURL();

// Runs `executable` with `arguments` (no shell), standard input from /dev/null, and collects both
// output streams whole. Throws FFToolError::failed for a non-zero status unless `allowFailure`,
// FFToolError::timedOut after `timeout` seconds (the child and anything it started are sent SIGTERM,
// then SIGKILL 3 s later), and Error when the program cannot be started. Once `stop` is asked to stop,
// the child's whole process group is killed at once and the call throws Stopped (without starting the
// child when the stop came first).
Result run(const std::filesystem::path &executable, const std::vector<std::string> &arguments,
           bool allowFailure = false, double timeout = 600, const Observer &observer = {},
           std::stop_token stop = {});

} // namespace FFTool

} // namespace trellmoor
