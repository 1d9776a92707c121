#pragma once

// One listed file of the window: where its analysis stands and what it produced.

#include "kit/media/MediaInfo.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace trellmoor {

struct FileAnalysis {
    // Where a file stands. Two statuses are equal when they are the same case, whatever they carry: two
    // finished files with different reports have equal statuses.
    class Status {
    public:
        enum class Case { done, failed, queued, running, missing };

        static Status done(FileReport report) { return Status(Done{std::move(report)}); }
        static Status failed(std::string message) { return Status(Failed{std::move(message)}); }
        static Status queued() { return Status(Queued{}); }
        static Status running() { return Status(Running{}); }
        static Status missing() { return Status(Missing{}); }

        Case kind() const { return static_cast<Case>(value_.index()); }
        bool is(Case c) const { return kind() == c; }
        // The report of a finished file; null for every other case.
        const FileReport* report() const;
        // The error's description of a failed file; null for every other case.
        const std::string* message() const;

        bool operator==(const Status& other) const { return value_.index() == other.value_.index(); }

    private:
        struct Done {
            FileReport report;
        };
        struct Failed {
            std::string message;
        };
        struct Queued {};
        struct Running {};
        struct Missing {};
        // Alternatives in the order of Case.
        using Value = std::variant<Done, Failed, Queued, Running, Missing>;

        explicit Status(Value value) : value_(std::move(value)) {}

        Value value_;
    };

    std::string id; // fresh for every entry, so a file removed and added again is a new entry
    std::filesystem::path url;
    Status status = Status::queued();
    std::optional<MediaInfo> media;
    std::optional<std::string> fingerprint;
    std::optional<ReviewSignOff> signOff;
};

std::string toString(FileAnalysis::Status::Case kind);

} // namespace trellmoor
