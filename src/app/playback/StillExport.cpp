/*
 * Produces one video frame as a PNG by one of two routes, chosen in `run`. With a time and nothing
 * to draw, `FrameExporter` writes straight to a partial file that is renamed into place. Otherwise
 * the picture is held in memory, passed through the burn-in renderers, encoded to a buffer and
 * handed to `SaveFile`. Both routes report failure by throwing, and `failureMessage` turns the
 * exception into text. Nothing is kept between calls; all input arrives in the `Job`.
 */
#include "app/playback/StillExport.h"

#include "app/playback/GuideRenderer.h"
#include "kit/base/SaveFile.h"
#include "kit/base/Timecode.h"
#include "kit/media/FrameExporter.h"
#include "kit/review/AnnotationRenderer.h"
#include "kit/text/CaptionRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QUuid>

#include <algorithm>

namespace trellmoor {

namespace {

// `encodeFailed` breaks out to the final return, so every path yields a string. With no default
// label, compilers can warn when a new kind is left out.
const char* caseName(StillExportError::Kind kind) {
    switch (kind) {
    case StillExportError::Kind::decodeFailed:
        return "decodeFailed";
    case StillExportError::Kind::encodeFailed:
        break;
    }
    return "encodeFailed";
}

// ffmpeg writes here first; the name keeps the ".png" that tells ffmpeg the format.
std::filesystem::path partialFile(const std::filesystem::path& destination) {
    // The random token keeps two exports to one destination from sharing a partial file. Staying
    // in the same folder lets the later rename replace the destination without crossing file
    // systems: "out/a.png" gives "out/.a.png.<token>.png".
    std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    return destination.parent_path() / ("." + destination.filename().string() + "." + token + ".png");
}

// `job.seconds` must hold a value, which `run` checks before calling.
void writeClean(const StillExport::Job& job, std::stop_token stop) {
    const auto partial = partialFile(job.destination);
    // Passed to `remove` so that a failed cleanup neither throws nor hides the error being
    // reported.
    std::error_code ignored;
    try {
        FrameExporter::writeFrame(job.media, *job.seconds, partial, std::nullopt, stop, job.matrix);
    } catch (...) {
        std::filesystem::remove(partial, ignored);
        throw;
    }
    // A time past the last frame makes ffmpeg end without a frame, and without an error.
    std::error_code error;
    // A missing file sets `error` and an empty one gives 0, so both count as no frame.
    auto size = std::filesystem::file_size(partial, error);
    if (error || size == 0) {
        std::filesystem::remove(partial, ignored);
        throw StillExportError(StillExportError::Kind::decodeFailed);
    }
    std::filesystem::rename(partial, job.destination, error);
    if (error) {
        std::filesystem::remove(partial, ignored);
        throw SaveFileError(job.destination, error.message());
    }
}

// The frame at its full size: ffmpeg's, or black where the job has no time.
QImage fullFrame(const StillExport::Job& job, std::stop_token stop) {
    QImage image;
    if (!job.seconds) {
        image = QImage(job.pixelSize, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }
    const std::string png = FrameExporter::frameData(job.media, *job.seconds, std::nullopt, job.matrix, stop);
    // `fromRawData` wraps the bytes without copying them, so `png` has to outlive the load.
    if (png.empty() ||
        !image.loadFromData(QByteArray::fromRawData(png.data(), static_cast<qsizetype>(png.size())), "PNG"))
        throw StillExportError(StillExportError::Kind::decodeFailed);
    return image;
}

void writeComposed(const StillExport::Job& job, std::stop_token stop) {
    const QImage image = fullFrame(job, stop);
    const QSizeF size(job.pixelSize);
    // Captions lie under the guides, drawings over both.
    std::optional<QImage> composed = image;
    // Each renderer draws on the previous one's result. An empty result skips the remaining steps
    // and reaches the check below as `encodeFailed`.
    if (!job.cues.empty())
        composed = CaptionRenderer::burnIn(job.cues, *composed, size);
    if (composed && !job.guides.empty())
        composed = GuideRenderer::burnIn(job.guides, *composed, size);
    if (composed && !job.strokes.empty())
        composed = AnnotationRenderer::burnIn(job.strokes, *composed, size);
    if (!composed || composed->isNull())
        throw StillExportError(StillExportError::Kind::encodeFailed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding to memory first means a failure here happens before the destination is touched.
    if (!buffer.open(QIODevice::WriteOnly) || !composed->save(&buffer, "PNG"))
        throw StillExportError(StillExportError::Kind::encodeFailed);
    SaveFile::write(job.destination,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

StillExportError::StillExportError(Kind kind) : Error(caseName(kind)), kind(kind) {}

namespace StillExport {

std::string proposedName(const std::filesystem::path& media, std::int64_t frame, double rate) {
    return media.stem().string() + "_" + Timecode(std::max<std::int64_t>(frame, 0), rate).fileSafeText() +
           ".png";
}

std::vector<AnnotationStroke> strokesAt(const FileReview* review, std::int64_t frame,
                                        const std::vector<AnnotationStroke>& draft) {
    std::vector<AnnotationStroke> strokes;
    // A null `review` contributes no saved strokes, leaving just the draft's.
    if (review)
        strokes = review->strokesAt(frame, 1);
    strokes.insert(strokes.end(), draft.begin(), draft.end());
    return strokes;
}

void run(const Job& job, std::stop_token stop) {
    // A job without a time takes the composed route even with nothing to burn in, since that is
    // where the black picture is made.
    if (job.nothingToBurnIn() && job.seconds)
        writeClean(job, stop);
    else
        writeComposed(job, stop);
}

std::string savedMessage(const std::filesystem::path& destination) {
    return "Saved " + destination.filename().string();
}

std::string failureMessage(const std::exception& error) {
    // Tested first because a write failure shows its `reason` instead of `what()`. The pointer
    // cast gives null for other types, so those fall through: a `decodeFailed` error reads "Could
    // not export the still: decodeFailed".
    if (const auto* write = dynamic_cast<const SaveFileError*>(&error))
        return "Could not export the still: " + write->reason;
    return std::string("Could not export the still: ") + error.what();
}

} // namespace StillExport

} // namespace trellmoor
