/*
 * Reads a status through its variant: the accessors return pointers into the status itself, valid
 * only while it lives and keeps its value.
 */
#include "app/model/FileAnalysis.h"

namespace trellmoor {

const FileReport* FileAnalysis::Status::report() const {
    const auto* done = std::get_if<Done>(&value_);
    return done ? &done->report : nullptr;
}

const std::string* FileAnalysis::Status::message() const {
    const auto* failed = std::get_if<Failed>(&value_);
    return failed ? &failed->message : nullptr;
}

std::string toString(FileAnalysis::Status::Case kind) {
    using Case = FileAnalysis::Status::Case;
    switch (kind) {
    case Case::done:
        return "done";
    case Case::failed:
        return "failed";
    case Case::queued:
        return "queued";
    case Case::running:
        return "running";
    case Case::missing:
        return "missing";
    }
    // Reached only by a value outside the enum, since the switch covers each case.
    return "queued";
}

} // namespace trellmoor
