#pragma once

// Following a fix's advice: the ffmpeg options a fix text quotes, run on the file it was given, and the
// output analysed again and scored against the same profiles, so a test sees whether the advice mends
// the row and leaves every other row as good as it was.

#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::test {

// The ffmpeg options a fix quotes after "in ffmpeg: " or "In ffmpeg: ", up to the parenthesis that
// closes them or the end of their sentence, split as a shell splits them (double quotes group and are
// removed). Absent when the fix quotes no command, or when its command would not reach ffmpeg as
// written from a shell (a glob, pipe or other shell character outside quotes). Where the command names
// its output ("out.mov", a container other than the source's), that name is the last word.
// The output a command names as its last word ("out.mov"): its extension with the dot; absent when it
// names none.
std::optional<std::string> namedOutput(const std::vector<std::string>& options);
std::optional<std::vector<std::string>> fixOptions(const std::string& fix);

// A row of a scored report: of a profile, or of a section ("signal").
const CheckResult* reportRow(const FileReport& report, const std::string& profileID,
                             const std::string& rowID);

// What following one row's fix did.
struct FixOutcome {
    std::string fix;                  // the row's fix text
    std::vector<std::string> command; // ffmpeg's arguments as run
    std::filesystem::path output;     // what it wrote
    std::vector<std::string>
        problems; // empty when the output passes the row and fails no row the source did not
};

// The file analysed and scored against `profiles`, as the application does it; once per process for a
// file as it stands and a set of profiles, so the fixes followed on one master, and the checks made on
// what they wrote, share it.
FileReport score(const std::filesystem::path& file, const std::vector<Profile>& profiles);

// Runs `ffmpeg -i source <the fix's options> output` (the output in a fresh folder, with the source's
// extension, or the one of the output the command names) for the row `rowID` of `profileID` (a profile
// or a section) in `scored`, the source's own report against `profiles`; scores the output against the
// same profiles and compares their rows and the sections'. The row must fail or warn with a command in
// the source and pass, or be gone, in the output; no other row of any profile or section may fail that
// did not fail in the source, nor warn that passed. The output must decode without an error, keep
// every caption track, and, unless the row is the scan type, keep an interlaced picture interlaced with
// the same field first: as its frames decode, as the output declares it, and as the interlace detector
// reads the fields' motion.
FixOutcome followFix(const std::filesystem::path& source, const FileReport& scored,
                     const std::vector<Profile>& profiles, const std::string& profileID,
                     const std::string& rowID);

// Runs work(0) … work(count - 1) on as many threads as half the machine's cores, at most four: each
// mostly waits on ffmpeg, and a fix followed runs at most two programs at once (an analysis beside the
// checks), so that together they run about as many as the machine has cores.
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work);

// A fix to follow: a file, the profile it is scored against, and the row of that profile (or of a
// section, "signal") whose fix is followed.
struct FixCase {
    std::string name;
    std::filesystem::path file;
    Profile profile;
    std::string profileID, row;
};

// Every case's fix followed as followFix follows it, side by side, started in the cases' order (the
// heaviest listed first finish soonest); the outcomes in the cases' order.
std::vector<FixOutcome> followAll(const std::vector<FixCase>& cases);

} // namespace trellmoor::test
