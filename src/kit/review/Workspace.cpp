/*
 * Converts the window list to and from JSON and keeps it in one file. Saving makes the folder,
 * encodes the list and passes the text to ReviewStore::writeWhole, and reports trouble by
 * throwing; loading reports it by returning nothing. Loading tries the strict from_json functions
 * first, where one unreadable entry fails the whole list, then falls back to reading the entries
 * one at a time. The overloads without a path use url().
 */
#include "kit/review/Workspace.h"

#include "kit/review/ReviewComment.h"
#include "kit/review/ReviewStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>

namespace trellmoor {

void to_json(Json& json, const NoteDraft& value) {
    json = Json::object();
    jsonPut(json, "text", value.text);
    jsonPut(json, "strokes", value.strokes);
    jsonPut(json, "frame", value.frame);
}

void from_json(const Json& json, NoteDraft& value) {
    value.text = jsonRequired<std::string>(json, "text");
    value.strokes = jsonRequired<std::vector<AnnotationStroke>>(json, "strokes");
    value.frame = jsonRequired<std::int64_t>(json, "frame");
}

void to_json(Json& json, const WorkspaceFile& value) {
    json = Json::object();
    jsonPut(json, "path", value.path);
    jsonPut(json, "fingerprint", value.fingerprint);
    jsonPut(json, "report", value.report);
    jsonPut(json, "media", value.media);
    jsonPut(json, "draft", value.draft);
}

void from_json(const Json& json, WorkspaceFile& value) {
    value.path = jsonRequired<std::string>(json, "path");
    value.fingerprint = jsonOptional<std::string>(json, "fingerprint");
    value.report = jsonOptional<FileReport>(json, "report");
    value.media = jsonOptional<MediaInfo>(json, "media");
    // Cleared first because a missing or null "draft" assigns nothing below, and an earlier draft
    // in a reused value would otherwise stay.
    value.draft.reset();
    if (auto draft = json.find("draft"); draft != json.end() && !draft->is_null())
        value.draft = WorkspaceStore::Failable<NoteDraft>::from(*draft).value;
}

void to_json(Json& json, const Workspace& value) {
    json = Json::object();
    jsonPut(json, "files", value.files);
    jsonPut(json, "selectedPath", value.selectedPath);
    jsonPut(json, "savedAt", value.savedAt);
}

void from_json(const Json& json, Workspace& value) {
    value.files = jsonRequired<std::vector<WorkspaceFile>>(json, "files");
    value.selectedPath = jsonOptional<std::string>(json, "selectedPath");
    value.savedAt = ReviewJson::requiredDate(json, "savedAt");
}

std::filesystem::path WorkspaceStore::url() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return std::filesystem::path(QFile::encodeName(base).toStdString()) / "Trellmoor" / "workspace.json";
}

void WorkspaceStore::save(const Workspace& workspace, const std::filesystem::path& file) {
    std::error_code ec;
    // A bare file name has no folder to make; ec then stays clear and the check below passes. The
    // folder must exist before writeWhole, which puts its temporary file there.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        throw WorkspaceError(file.parent_path().string() + ": " + ec.message());
    std::string text;
    try {
        // Bytes that are not UTF-8 (a file name, say) become U+FFFD instead of failing the save.
        text = JsonIO::write(workspace).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("Could not encode the workspace: ") + e.what());
    }
    try {
        ReviewStore::writeWhole(file, text);
    } catch (const ReviewStoreError& e) {
        // Only the message is carried over; the kind and path of the store's error are dropped, so
        // callers handle a failed write and a failed folder as one type.
        throw WorkspaceError(e.what());
    }
}

void WorkspaceStore::save(const Workspace& workspace) {
    save(workspace, url());
}

std::optional<Workspace> WorkspaceStore::load(const std::filesystem::path& file) {
    QFile in(QFile::decodeName(file.c_str()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = in.readAll();
    // readAll hands back whatever it got before an error, so without this check part of a file
    // could go on to the parser.
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;

    Json json;
    try {
        json = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const JsonError&) {
        return std::nullopt;
    }
    try {
        return JsonIO::read<Workspace>(json);
    } catch (const std::exception&) {
    }

    // Entry by entry: whatever still reads survives a change in the form of one record.
    std::optional<std::string> selectedPath;
    try {
        if (!json.is_object())
            return std::nullopt;
        auto files = json.find("files");
        if (files == json.end() || !files->is_array())
            return std::nullopt;
        selectedPath = jsonOptional<std::string>(json, "selectedPath");
    } catch (const JsonError&) {
        return std::nullopt;
    }
    Workspace workspace;
    // With three entries of which the second lacks "path", the first and third are kept in their
    // order. The selection is carried over as stored, so it may name an entry that was left out.
    for (const auto& element : json["files"]) {
        if (auto entry = Failable<WorkspaceFile>::from(element).value)
            workspace.files.push_back(std::move(*entry));
    }
    // A stored empty list that reads strictly was already returned above as a workspace without
    // files; an empty one here gives nothing.
    if (workspace.files.empty())
        return std::nullopt;
    workspace.selectedPath = std::move(selectedPath);
    workspace.savedAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    return workspace;
}

std::optional<Workspace> WorkspaceStore::load() {
    return load(url());
}

} // namespace trellmoor
