// trellmoor-report: analyses media files one after another and prints each file's report, the
// measurement table or the JSON records, without the desktop application.

#include "kit/base/Error.h"
#include "kit/base/ImageFormats.h"
#include "kit/base/Json.h"
#include "kit/base/Text.h"
#include "kit/export/MeasurementCSV.h"
#include "kit/export/TextRenderer.h"
#include "kit/pipeline/Analyzer.h"
#include "kit/profiles/ProfileStore.h"
#include "kit/signal/AnalysisProgress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace trellmoor;

namespace {

// These values are spelled out under "exit status" in the usage text; change both together.
constexpr int exitPassed = 0;
constexpr int exitProfileFailed = 1;
constexpr int exitTrouble = 2;

// Goes to standard output when asked for and to standard error after a wrong argument.
const char* usage = "usage: trellmoor-report [--profile ID]... [--csv | --json] FILE...\n"
                    "       trellmoor-report --list-profiles\n"
                    "       trellmoor-report --help\n"
                    "\n"
                    "Analyses each FILE in turn and prints its report.\n"
                    "\n"
                    "options:\n"
                    "  --profile ID     score against the profile ID; repeat it for more profiles\n"
                    "                   (without it: every digital platform profile)\n"
                    "  --list-profiles  print the shipped profiles, one a line: id, group and name\n"
                    "  --csv            print a header line and one line of measurements per file;\n"
                    "                   measures without scoring, so no file fails a profile\n"
                    "  --json           print each file's report as one JSON record a line\n"
                    "  -h, --help       print this text and exit\n"
                    "  --               every argument after it is a file\n"
                    "\n"
                    "exit status:\n"
                    "  0      every file was analysed (or measured) and none failed a profile\n"
                    "  1      every file was analysed and at least one failed a profile\n"
                    "  2      wrong arguments, or a file that could not be analysed\n"
                    "  128+N  stopped by signal N (Ctrl-C, SIGTERM)\n";

enum class Output { text, csv, json };

// An empty profileIDs means that no --profile was given, which selectProfiles reads as every
// digital profile.
struct Arguments {
    std::vector<std::string> profileIDs;
    bool listProfiles = false;
    bool help = false;
    Output output = Output::text;
    std::vector<std::string> files;
};

// Thrown by parse and selectProfiles. It does not derive from std::exception, so each call needs a
// handler that names it, as both have in main.
struct UsageError {
    std::string message;
};

Arguments parse(int argc, char** argv) {
    Arguments args;
    bool csv = false;
    bool json = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" counts as a file name, as does everything after "--": `--csv -- --json` gives
        // CSV output for a file called "--json".
        if (optionsEnded || arg == "-" || !Text::startsWith(arg, "-")) {
            args.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            // Asked for help, the rest of the line does not matter.
            args.help = true;
            // Returns ahead of the checks below, so `--csv --json -h` prints the help. An unknown
            // option standing before -h is still reported.
            return args;
        } else if (arg == "--profile") {
            if (i + 1 >= argc)
                throw UsageError{"--profile needs a profile id"};
            // The next argument is taken as the ID whatever it looks like, even with a leading
            // dash, and the increment keeps the loop from reading it again.
            args.profileIDs.push_back(argv[++i]);
        } else if (Text::startsWith(arg, "--profile=")) {
            args.profileIDs.push_back(arg.substr(std::string("--profile=").size()));
        } else if (arg == "--list-profiles") {
            args.listProfiles = true;
        } else if (arg == "--csv") {
            csv = true;
        } else if (arg == "--json") {
            json = true;
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (csv && json)
        throw UsageError{"--csv and --json cannot be used together"};
    args.output = csv ? Output::csv : json ? Output::json : Output::text;
    // Listing the profiles needs no file; for anything else at least one is certain from here on.
    if (!args.listProfiles && args.files.empty())
        throw UsageError{"no file given"};
    return args;
}

std::vector<Profile> selectProfiles(const std::vector<Profile>& all, const std::vector<std::string>& ids) {
    std::vector<Profile> chosen;
    if (ids.empty()) {
        for (const auto& profile : all)
            if (profile.group == ProfileGroup::digital)
                chosen.push_back(profile);
        return chosen;
    }
    // The result follows the order of the command line and not of the store, and one unknown ID
    // rejects the whole selection.
    for (const auto& id : ids) {
        auto found = std::find_if(all.begin(), all.end(), [&](const Profile& p) { return p.id == id; });
        if (found == all.end()) {
            std::vector<std::string> known;
            for (const auto& profile : all)
                known.push_back(profile.id);
            throw UsageError{"unknown profile " + id + "; known profiles: " + Text::join(known, ", ")};
        }
        // A repeated ID is kept once, at its first place: a, b, a gives a, b.
        bool already =
            std::any_of(chosen.begin(), chosen.end(), [&](const Profile& p) { return p.id == id; });
        if (!already)
            chosen.push_back(*found);
    }
    return chosen;
}

// The one-line progress bar on standard error; deliveries come from the progress object's threads.
class ProgressBar {
public:
    void show(const AnalysisProgress::Snapshot& state) {
        std::lock_guard<std::mutex> guard(lock_);
        // A delivery can still be on its way when the bar closes; drawing it would put the bar
        // back over the report.
        if (closed_)
            return;
        // Keeps the bar within its width: below 0 the negative count would turn into a huge size
        // for the string. A fraction of 0.5 gives 15 hashes, 15 dots and 50%.
        double fraction = std::clamp(state.fraction, 0.0, 1.0);
        int filled = static_cast<int>(Text::toInt64Or(fraction * width, 0));
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::string line = Text::format("%-32.32s [%s] %3d%%", label(state.stage).c_str(), bar.c_str(),
                                        static_cast<int>(Text::toInt64Or(fraction * 100, 0)));
        // The carriage return goes back to the start of the line and the escape sequence clears
        // what a longer earlier line left behind.
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    void close() {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        // Nothing is written when no bar was drawn, so standard error gets no control characters
        // if it is not a terminal.
        if (shown_) {
            std::fprintf(stderr, "\r\x1b[K");
            std::fflush(stderr);
        }
    }

private:
    static constexpr int width = 30;
    std::mutex lock_;
    bool closed_ = false;
    bool shown_ = false;
};

std::string describe(const std::exception& e) {
    return Text::trim(e.what());
}

// Ctrl-C (SIGINT) and SIGTERM stop the analysis instead of killing the command outright: the stop kills
// ffmpeg's and ffprobe's process groups (which a terminal's Ctrl-C does not reach), the scratch
// folders go as the analysis unwinds, and the command then exits as the signal asks. The signals are
// blocked in every thread and taken by one watcher thread, so nothing runs inside a signal handler.
class Interruption {
public:
    Interruption() {
        sigemptyset(&signals_);
        // The wake signal is blocked along with the others: sigwait needs it blocked, and
        // unblocked its default action would end the process.
        for (int signal : {SIGINT, SIGTERM, wakeSignal})
            sigaddset(&signals_, signal);
        // Comes before the thread starts, because a new thread inherits the mask of the one that
        // creates it.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        watcher_ = std::thread([this] {
            int signal = 0;
            while (sigwait(&signals_, &signal) == 0 && signal != wakeSignal) {
                if (signal == SIGINT || signal == SIGTERM) {
                    // Stored before the stop is requested, so that whoever sees the stop can also
                    // learn which signal caused it.
                    received_ = signal;
                    stop_.request_stop();
                    // The first signal ends the watcher. Later ones stay blocked and do not cut
                    // the unwinding short.
                    return;
                }
            }
        });
    }
    // When no signal came, the watcher still sits in sigwait, and the join would wait for ever
    // without the wake signal.
    ~Interruption() {
        if (received_ == 0)
            pthread_kill(watcher_.native_handle(), wakeSignal);
        watcher_.join();
    }
    // The watcher thread works on this very object through its captured pointer, so the object
    // must not be copied.
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    std::stop_token token() const { return stop_.get_token(); }
    // The signal that stopped the command, 0 when none did.
    int received() const { return received_; }

private:
    static constexpr int wakeSignal = SIGUSR2;
    sigset_t signals_;
    std::stop_source stop_;
    // Atomic because the watcher writes it while the main thread reads it.
    std::atomic<int> received_ = 0;
    std::thread watcher_;
};

} // namespace

// Goes through arguments, profiles and files in that order. A failure in the first two ends the
// command; one in a file is noted and the next file follows.
int main(int argc, char** argv) {
    // Before any other thread exists, so that every thread inherits the blocked signals.
    Interruption interruption;
    // This thread is Qt's main thread: the analysis decodes pictures on threads that end before the
    // command does.
    ImageFormats::load();
    const std::stop_token stop = interruption.token();
    Arguments args;
    try {
        args = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "trellmoor-report: %s\n%s", e.message.c_str(), usage);
        return exitTrouble;
    }
    // Answered before the profiles are loaded, so the help appears even when they cannot be.
    if (args.help) {
        std::fputs(usage, stdout);
        return exitPassed;
    }

    std::vector<Profile> all;
    try {
        all = ProfileStore::loadAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trellmoor-report: cannot load the profiles: %s\n", describe(e).c_str());
        return exitTrouble;
    }

    if (args.listProfiles) {
        for (const auto& profile : all)
            std::printf("%s\t%s\t%s\n", profile.id.c_str(), toString(profile.group).c_str(),
                        profile.name.c_str());
        return exitPassed;
    }

    std::vector<Profile> profiles;
    try {
        profiles = selectProfiles(all, args.profileIDs);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "trellmoor-report: %s\n", e.message.c_str());
        return exitTrouble;
    }

    // Colour and progress are decided separately: with the report piped into a file and the
    // terminal on standard error, the report is plain and the bar still shows.
    const bool colour = isatty(STDOUT_FILENO) == 1;
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    bool anyTrouble = false;
    bool anyFailed = false;
    bool first = true;

    if (args.output == Output::csv) {
        std::printf("%s\n", MeasurementCSV::headerLine().c_str());
        // Flushed here and after each file, so a reader at the other end of a pipe need not wait
        // for the whole run.
        std::fflush(stdout);
    }

    for (const auto& file : args.files) {
        // Catches a signal that arrives between two files, before the next analysis begins.
        if (stop.stop_requested())
            break;
        // An absolute path keeps ffmpeg from reading a name such as "x:y" as a protocol.
        std::filesystem::path url = std::filesystem::absolute(file);
        try {
            if (args.output == Output::csv) {
                std::string row = MeasurementCSV::row(url, profiles, stop);
                std::printf("%s\n", row.c_str());
                std::fflush(stdout);
                continue;
            }
            // Declared before the progress object, whose callback refers to it: destruction runs
            // in reverse, so the bar outlives the callback.
            ProgressBar bar;
            std::optional<AnalysisProgress> progress;
            if (showProgress) {
                progress.emplace();
                progress->setOnUpdate([&bar](const AnalysisProgress::Snapshot& state) { bar.show(state); });
            }
            Analyzer::Result result;
            try {
                result =
                    Analyzer::analyze(url, profiles, false, false, progress ? &*progress : nullptr, stop);
            } catch (...) {
                // Clears the line before the handlers below print, so the message does not land on
                // the bar.
                bar.close();
                throw;
            }
            bar.close();
            // Ends the progress object once the bar is closed and before the report is printed.
            progress.reset();
            if (!result.report.failingProfiles().empty())
                anyFailed = true;
            if (args.output == Output::json) {
                Json json = result.report;
                // An indent of -1 puts the whole record on one line, and the replace handler
                // substitutes invalid UTF-8, such as an odd file name, where the default would
                // throw.
                std::printf("%s\n", json.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
            } else {
                // The blank line separates reports and does not end them. `first` changes only
                // after a success, so a failed first file causes no leading blank line.
                if (!first)
                    std::printf("\n");
                std::printf("%s", TextRenderer::render(result.report, colour).c_str());
            }
            std::fflush(stdout);
            first = false;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), describe(e).c_str());
            // Only the exit status remembers the failure; the loop goes on with the next file.
            anyTrouble = true;
        } catch (const Stopped&) {
            // A stop is not counted as trouble. Were Stopped derived from std::exception, the
            // handler above would take it first.
            break;
        }
    }
    // A signal outranks every other outcome: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    if (const int signal = interruption.received()) {
        std::fprintf(stderr, "trellmoor-report: stopped\n");
        return 128 + signal;
    }
    // Trouble outranks a failed profile, since status 1 promises that every file was analysed: one
    // unreadable file and one failing file give 2.
    if (anyTrouble)
        return exitTrouble;
    return anyFailed ? exitProfileFailed : exitPassed;
}
