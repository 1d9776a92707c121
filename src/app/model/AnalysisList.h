#pragma once

// The window's list of files, the one store the model's parts read and write. Every write is announced
// through the hooks (the model turns them into its change signals), and each entry's media description
// has a counter of its writes, so background work can tell whether the description it started from is
// still the entry's.
//
// Main thread only. A hook runs inside the write: a caller that writes again after one finds its entry
// again by id.

#include "app/model/FileAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

class AnalysisList {
public:
    struct Hooks {
        std::function<void(int row)> inserted;
        std::function<void(int row)> removed;
        std::function<void(int row)> changed;
        // The list was emptied at once.
        std::function<void()> reset;
    };

    explicit AnalysisList(Hooks hooks = {}) : hooks_(std::move(hooks)) {}

    const std::vector<FileAnalysis>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const FileAnalysis& operator[](std::size_t index) const { return entries_[index]; }
    const FileAnalysis* entry(const std::string& id) const;
    std::optional<std::size_t> indexOf(const std::string& id) const;

    // Entry writes, each announced.
    void setStatus(std::size_t index, FileAnalysis::Status status);
    void setMedia(std::size_t index, std::optional<MediaInfo> media);
    void setFingerprint(std::size_t index, std::optional<std::string> fingerprint);
    void setSignOff(std::size_t index, std::optional<ReviewSignOff> signOff);
    // Appends at the end.
    void insert(FileAnalysis entry);
    void erase(std::size_t index);
    void clear();

    // How many times the entry's media description was written; 0 before the first write.
    std::uint64_t descriptionSerial(const std::string& id) const;

private:
    void announce(std::size_t index);

    Hooks hooks_;
    std::vector<FileAnalysis> entries_;
    std::map<std::string, std::uint64_t> descriptionSerials_;
};

} // namespace trellmoor
