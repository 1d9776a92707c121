#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// The spelling result of a caption track: words the dictionary does not know, words written twice
// running, and the language checked.
struct CaptionSpelling {
    struct Finding {
        // As written for an unknown word; lower case for a doubled word.
        std::string word;
        std::int64_t cueID = 0;
        // Start of the cue it was found in.
        double seconds = 0;

        bool operator==(const Finding&) const = default;
        // Cue id, "-", word: "12-Colr".
        std::string id() const;
    };

    std::vector<Finding> unknownWords;
    std::vector<Finding> doubledWords;
    std::optional<std::string> language;

    bool operator==(const CaptionSpelling&) const = default;
    bool isClean() const { return unknownWords.empty() && doubledWords.empty(); }
};

} // namespace trellmoor
