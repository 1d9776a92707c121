#include "app/model/Exports.h"

#include "kit/base/Error.h"
#include "kit/base/SaveFile.h"
#include "kit/base/Text.h"
#include "kit/export/ReviewPDF.h"
#include "kit/export/TextRenderer.h"
#include "kit/review/CaptionReport.h"
#include "kit/review/ReviewStore.h"

namespace trellmoor {

namespace fs = std::filesystem;

namespace {

// The base of a default file name: the file's name without its last extension.
std::string baseName(const fs::path& file) {
    return file.stem().string();
}

std::optional<FileReview> reviewOf(const std::optional<std::string>& fingerprint) {
    if (!fingerprint)
        return std::nullopt;
    try {
        return ReviewStore::load(*fingerprint);
    } catch (const std::exception&) {
        return std::nullopt; // exported without its notes
    }
}

// A finished file as the PDF takes it: its report, and where its picture starts, so that each note shows
// the frame the player showed.
struct Finished {
    FileReport report;
    FrameTime::PictureStart picture;
};

std::optional<Finished> finished(const FileAnalysis& entry) {
    const FileReport* report = entry.status.report();
    if (!report)
        return std::nullopt;
    return Finished{*report, entry.media ? entry.media->picturePlace() : FrameTime::PictureStart{}};
}

ReviewPDF::FileSection pdfSection(const Finished& file) {
    fs::path mediaURL(file.report.filePath);
    std::optional<std::string> fingerprint;
    try {
        fingerprint = ReviewStore::fingerprint(mediaURL);
    } catch (const std::exception&) {
    }
    return ReviewPDF::FileSection{reviewOf(fingerprint), mediaURL, file.report, file.report.video,
                                  file.picture};
}

std::string textReportSeparator() {
    return "\n" + std::string(72, '-') + "\n\n";
}

std::string joinedTextReport(const std::vector<FileReport>& reports) {
    std::vector<std::string> renderings;
    for (const auto& report : reports)
        renderings.push_back(TextRenderer::render(report, false));
    return Text::join(renderings, textReportSeparator());
}

std::string savedMarkersMessage(std::size_t count, const std::string& fileName) {
    return "Saved " + std::to_string(count) + " marker" + (count == 1 ? "" : "s") + " to " + fileName;
}

} // namespace

Exports::Exports(std::shared_ptr<MainThreadMailbox> mailbox, TaskThreads& threads, const AnalysisList& list,
                 FileDialogs& dialogs, DesktopServices& desktop, Hooks hooks)
    : mailbox_(std::move(mailbox)), threads_(threads), list_(list), dialogs_(dialogs), desktop_(desktop),
      hooks_(std::move(hooks)) {}

const FileAnalysis* Exports::selected() const {
    std::optional<std::string> id = hooks_.selection ? hooks_.selection() : std::nullopt;
    return id ? list_.entry(*id) : nullptr;
}

std::optional<FileReport> Exports::selectedReport() const {
    const FileAnalysis* entry = selected();
    if (!entry || !entry->status.report())
        return std::nullopt;
    return *entry->status.report();
}

std::optional<fs::path> Exports::selectedFilePath() const {
    const FileAnalysis* entry = selected();
    return entry ? std::optional(entry->url) : std::nullopt;
}

void Exports::tell(std::optional<std::string> message) {
    if (hooks_.tell)
        hooks_.tell(std::move(message));
}

void Exports::setGatheringMarkers(bool gathering) {
    if (gathering == gatheringMarkers_)
        return;
    gatheringMarkers_ = gathering;
    if (hooks_.gatheringChanged)
        hooks_.gatheringChanged();
}

void Exports::exportReviewPDF(Scope scope) {
    std::optional<FileReport> report = selectedReport();
    std::string base = report ? baseName(fs::path(report->filePath)) : std::string("Trellmoor");
    std::string defaultName = scope == Scope::allFiles ? "Trellmoor reports.pdf" : base + " report.pdf";
    std::optional<fs::path> target =
        dialogs_.chooseSaveLocation({defaultName, "PDF document", {"pdf"}, selectedFilePath()});
    if (!target)
        return;

    std::vector<Finished> files;
    if (scope == Scope::allFiles) {
        for (const auto& analysis : list_.entries())
            if (auto file = finished(analysis))
                files.push_back(std::move(*file));
        if (files.empty()) {
            tell("There is nothing to export yet.");
            return;
        }
    } else {
        // The dialog ran the event loop: the selection may have moved meanwhile.
        const FileAnalysis* entry = selected();
        std::optional<Finished> file = entry ? finished(*entry) : std::nullopt;
        if (!file) {
            tell("Select a file to export.");
            return;
        }
        files.push_back(std::move(*file));
    }
    tell("Building the PDF\u2026");

    // Fingerprints, review records, thumbnails and the document itself are all work for the disk and
    // ffmpeg, so everything past the choice of reports happens on a thread of its own.
    threads_.start(
        [this, mailbox = mailbox_, files = std::move(files), target = *target](std::stop_token stop) {
            std::optional<std::string> failure;
            try {
                std::vector<ReviewPDF::FileSection> sections;
                for (const auto& file : files)
                    sections.push_back(pdfSection(file));
                ReviewPDF::write(sections, target, std::nullopt, stop);
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (const Stopped&) {
                return; // the window is closing: no file, and nobody to tell
            }
            mailbox->post([this, target, failure] {
                threads_.reap();
                if (failure) {
                    tell("Could not export the PDF: " + *failure);
                    return;
                }
                tell("Saved " + target.filename().string());
                desktop_.reveal(target);
            });
        });
}

void Exports::exportMarkers(MarkerExport::Format format) {
    // One gathering at a time: a second click would end in a second save dialog.
    if (gatheringMarkers_)
        return;
    const FileAnalysis* entry = selected();
    if (!entry || !entry->media) {
        tell("Analyse a file first.");
        return;
    }
    // Taken before the announcements below, whose slots may change the list.
    std::string id = entry->id;
    fs::path url = entry->url;
    MediaInfo media = *entry->media;
    std::optional<std::string> fingerprint = entry->fingerprint;
    std::optional<FileReport> report;
    if (const FileReport* done = entry->status.report())
        report = *done;
    setGatheringMarkers(true);
    tell("Gathering the markers\u2026");

    // Reading the start timecode may run ffprobe, and the caption findings read and spell-check the
    // captions: both happen on a thread of their own, and the save dialog opens when they are done.
    threads_.start([this, mailbox = mailbox_, id, url, media = std::move(media), fingerprint, report,
                    format](std::stop_token stop) {
        try {
            std::optional<FileReview> review = reviewOf(fingerprint);
            MarkerContext context = MarkerExport::context(media, stop);
            const FileReview* reviewPtr = review ? &*review : nullptr;
            const VideoSummary* video = report && report->video ? &*report->video : nullptr;
            std::vector<SignalEvent> captionEvents;
            try {
                captionEvents = CaptionEvents::events(reviewPtr, url, video, context.frameRate, stop);
            } catch (const std::exception&) {
                // markers without caption findings
            }
            std::vector<Marker> markers = MarkerExport::markers(reviewPtr, report ? &*report : nullptr,
                                                                context.frameRate, true, true, captionEvents);
            mailbox->post([this, id, format, markers = std::move(markers), context] {
                finishMarkers(id, format, markers, context);
            });
        } catch (const std::exception& error) {
            mailbox->post([this, failure = std::string(error.what())] {
                threads_.reap();
                setGatheringMarkers(false);
                tell("Could not write the markers: " + failure);
            });
        } catch (const Stopped&) {
            // The window is closing: nobody waits for the markers.
        }
    });
}

void Exports::finishMarkers(const std::string& id, MarkerExport::Format format, std::vector<Marker> markers,
                            MarkerContext context) {
    threads_.reap();
    setGatheringMarkers(false);
    // A file removed while its markers were gathered is not asked about any more.
    const FileAnalysis* analysis = list_.entry(id);
    if (!analysis) {
        tell(std::nullopt);
        return;
    }
    if (markers.empty()) {
        tell("This file has no notes or findings yet.");
        return;
    }
    std::optional<fs::path> target =
        dialogs_.chooseSaveLocation({MarkerExport::suggestedFileName(analysis->url, format),
                                     MarkerExport::displayName(format) + " markers",
                                     {MarkerExport::fileExtension(format)},
                                     analysis->url});
    if (!target) {
        // Cancelled: the sign of the gathering goes, and nothing takes its place.
        tell(std::nullopt);
        return;
    }
    try {
        MarkerExport::save(*target, MarkerExport::write(markers, format, context));
    } catch (const std::exception& error) {
        tell(std::string("Could not write the markers: ") + error.what());
        return;
    }
    tell(savedMarkersMessage(markers.size(), target->filename().string()));
    desktop_.reveal(*target);
}

void Exports::run(std::function<std::string(std::stop_token)> work,
                  std::function<void(const std::string& line)> told) {
    threads_.start([this, mailbox = mailbox_, work = std::move(work),
                    told = std::move(told)](std::stop_token stop) mutable {
        std::string line;
        try {
            line = work(stop);
        } catch (const Stopped&) {
            return; // the window is closing: nobody to tell, and the work left no file
        } catch (const std::exception& error) {
            line = error.what();
        }
        mailbox->post([this, line, told = std::move(told)] {
            threads_.reap();
            tell(line);
            if (told)
                told(line);
        });
    });
}

void Exports::saveReport() {
    std::vector<FileReport> reports;
    for (const auto& analysis : list_.entries())
        if (const FileReport* report = analysis.status.report())
            reports.push_back(*report);
    if (reports.empty())
        return;
    std::string text = joinedTextReport(reports);
    std::optional<fs::path> target =
        dialogs_.chooseSaveLocation({"Trellmoor Report.txt", "Plain text", {"txt"}, selectedFilePath()});
    if (!target)
        return;
    try {
        SaveFile::write(*target, text);
    } catch (const SaveFileError& error) {
        tell("Could not save the report: " + error.reason);
        return;
    }
    tell("Saved " + target->filename().string());
}

} // namespace trellmoor
