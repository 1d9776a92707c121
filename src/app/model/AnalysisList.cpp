/*
 * Stores the entries in the order they were added and calls the matching hook after a write is
 * complete, so a hook already sees the new state. Lookups by id scan the list and come back empty
 * for an unknown id. Writes take an index that must be in range, as it is not checked.
 */
#include "app/model/AnalysisList.h"

namespace trellmoor {

const FileAnalysis* AnalysisList::entry(const std::string& id) const {
    auto index = indexOf(id);
    return index ? &entries_[*index] : nullptr;
}

std::optional<std::size_t> AnalysisList::indexOf(const std::string& id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id)
            return i;
    return std::nullopt;
}

void AnalysisList::setStatus(std::size_t index, FileAnalysis::Status status) {
    entries_[index].status = std::move(status);
    announce(index);
}

void AnalysisList::setMedia(std::size_t index, std::optional<MediaInfo> media) {
    // Counted before the hook runs, so a hook that reads descriptionSerial gets the new number.
    // Writing an equal description counts too.
    ++descriptionSerials_[entries_[index].id];
    entries_[index].media = std::move(media);
    announce(index);
}

void AnalysisList::setFingerprint(std::size_t index, std::optional<std::string> fingerprint) {
    entries_[index].fingerprint = std::move(fingerprint);
    announce(index);
}

void AnalysisList::setSignOff(std::size_t index, std::optional<ReviewSignOff> signOff) {
    entries_[index].signOff = std::move(signOff);
    announce(index);
}

void AnalysisList::insert(FileAnalysis entry) {
    entries_.push_back(std::move(entry));
    if (hooks_.inserted)
        hooks_.inserted(static_cast<int>(entries_.size() - 1));
}

void AnalysisList::erase(std::size_t index) {
    // Goes first, while the entry still holds its id. An entry added later under the same id
    // counts from 0 again.
    descriptionSerials_.erase(entries_[index].id);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    if (hooks_.removed)
        hooks_.removed(static_cast<int>(index));
}

void AnalysisList::clear() {
    entries_.clear();
    descriptionSerials_.clear();
    if (hooks_.reset)
        hooks_.reset();
}

std::uint64_t AnalysisList::descriptionSerial(const std::string& id) const {
    auto it = descriptionSerials_.find(id);
    return it == descriptionSerials_.end() ? 0 : it->second;
}

void AnalysisList::announce(std::size_t index) {
    if (hooks_.changed)
        hooks_.changed(static_cast<int>(index));
}

} // namespace trellmoor
