#pragma once

// The silence of a programme carried on separate tracks. The measuring pass finds silence track by
// track ("channel: 1 | silence_start: 2.5", "channel: 1 | silence_end: 4 | silence_duration: 1.5",
// channels counted from 0), and the programme is silent while all its tracks are: from the moment the
// last of them falls silent to the moment the first sounds again. Read in log order this keeps the
// detector's minimum length too: a track's silence is printed only once it has lasted that long, so
// the programme's silence is seen only when its tracks have all been silent that long together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor::SignalAnalyzer {

class TrackSilence {
public:
    // The programme's channels: `channels` of them from `firstChannel` on.
    TrackSilence(std::int64_t firstChannel, std::int64_t channels);

    struct Change {
        bool start = false;  // the programme fell silent; else it sounds again
        double seconds = 0;  // when
        std::string text;    // that time as the log printed it
        double duration = 0; // of the silence that ended
    };
    // One log line; the programme's change when this line makes one.
    std::optional<Change> feed(std::string_view line);

    // The programme's silence in a log, as lines in the form the detector prints for one stream
    // ("silence_start: 2.5", "silence_end: 4 | silence_duration: 1.5").
    static std::string programmeLines(const std::string& log, std::int64_t firstChannel,
                                      std::int64_t channels);

private:
    std::int64_t first_;
    std::vector<std::optional<std::pair<double, std::string>>> silentSince_; // per programme channel
    std::int64_t silent_ = 0;
    std::optional<std::pair<double, std::string>> programmeSince_;
};

} // namespace trellmoor::SignalAnalyzer
