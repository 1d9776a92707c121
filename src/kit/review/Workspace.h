#pragma once

// The saved window list: every listed file with its fingerprint, report and media description, and the
// selection, so that they survive a restart. One compact JSON file, replaced whole on every save and read
// back strictly, or else entry by entry.

#include "kit/base/Error.h"
#include "kit/base/Json.h"
#include "kit/base/Text.h"
#include "kit/media/MediaInfo.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// A note written on a file and not saved yet: its text, its drawing and the frame it was written on.
// Kept with the file's entry, so nothing typed is lost when another file is chosen or the window quits.
struct NoteDraft {
    std::string text;
    std::vector<AnnotationStroke> strokes;
    std::int64_t frame = 0;

    bool operator==(const NoteDraft&) const = default;
};

void to_json(Json& json, const NoteDraft& value);
void from_json(const Json& json, NoteDraft& value);

struct WorkspaceFile {
    std::string path;
    std::optional<std::string> fingerprint;
    std::optional<FileReport> report;
    std::optional<MediaInfo> media;
    // Optional: a workspace written without it reads as before, and a draft that does not read is
    // dropped alone, never the entry with it.
    std::optional<NoteDraft> draft;
};

void to_json(Json& json, const WorkspaceFile& value);
void from_json(const Json& json, WorkspaceFile& value);

struct Workspace {
    std::vector<WorkspaceFile> files; // window order
    std::optional<std::string> selectedPath;
    Text::TimePoint savedAt{};
};

void to_json(Json& json, const Workspace& value);
void from_json(const Json& json, Workspace& value);

class WorkspaceError : public Error {
public:
    using Error::Error;
};

namespace WorkspaceStore {

// One element read without failing: `value` is absent when the element does not read, for any reason.
template <class T> struct Failable {
    std::optional<T> value;

    static Failable from(const Json& json) {
        try {
            return {JsonIO::read<T>(json)};
        } catch (const std::exception&) {
            return {};
        }
    }
};

// <per-user data folder>/Trellmoor/workspace.json (the temporary folder stands in when there is none);
// worked out afresh on every call.
std::filesystem::path url();

// Writes the workspace as compact JSON with sorted keys, creating the folder and replacing the file whole.
// Throws WorkspaceError (or JsonError when it cannot be encoded); the previous file is then unchanged.
void save(const Workspace& workspace, const std::filesystem::path& file);
void save(const Workspace& workspace);

// The stored workspace: the whole file when it reads strictly; otherwise every entry that still reads,
// with the stored selection and savedAt = now; nothing when the file cannot be read, is not a workspace
// at all, or no entry reads.
std::optional<Workspace> load(const std::filesystem::path& file);
std::optional<Workspace> load();

} // namespace WorkspaceStore

} // namespace trellmoor
