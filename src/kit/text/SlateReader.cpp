/*
 * Exports one frame to a temporary PNG, recognizes its text and returns the lines from top to
 * bottom. The overload that takes a time hands its image to the overload that takes a file, so
 * both share one ordering and one way to report failure.
 */
#include "kit/text/SlateReader.h"

#include "kit/media/FrameExporter.h"
#include "kit/text/TextRecognizer.h"

#include <QDir>
#include <QUuid>

#include <algorithm>

namespace trellmoor::SlateReader {

namespace {

struct RemoveOnExit {
    std::filesystem::path path;
    ~RemoveOnExit() {
        std::error_code ignored;
        // With an error code this does not throw on a missing file, as after a failed export.
        std::filesystem::remove(path, ignored);
    }
};

} // namespace

std::optional<std::vector<std::string>> readText(const std::filesystem::path& source, double seconds,
                                                 std::stop_token stop) {
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    RemoveOnExit scratch{std::filesystem::path(QDir::tempPath().toStdString()) / ("slate-" + uuid + ".png")};
    try {
        FrameExporter::writeFrame(source, seconds, scratch.path, readingWidth, stop);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The result is complete before `scratch` is destroyed, so the image still exists during
    // recognition.
    return readText(scratch.path);
}

std::optional<std::vector<std::string>> readText(const std::filesystem::path& frame) {
    TextRecognizer::Options options;
    options.level = TextRecognizer::Level::accurate;
    options.languageCorrection = false;
    std::optional<std::vector<TextRecognizer::Line>> lines;
    try {
        lines = TextRecognizer::recognize(frame, options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!lines)
        return std::nullopt;

    // Boxes have their origin at the bottom left, so the top line has the largest middle.
    std::stable_sort(lines->begin(), lines->end(), [](const auto& a, const auto& b) {
        // Middles decide: y 0.70 with height 0.10 gives 0.75 and precedes y 0.60 with height 0.20,
        // at 0.70.
        return a.box.y + a.box.height / 2 > b.box.y + b.box.height / 2;
    });
    std::vector<std::string> texts;
    texts.reserve(lines->size());
    for (const auto& line : *lines)
        texts.push_back(line.text);
    return texts;
}

} // namespace trellmoor::SlateReader
