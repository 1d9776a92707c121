/*
 * Reads captions for the player, from a caption file or from a stream inside the media, and keeps
 * the track on show with its source and spelling findings. Every read goes through start(), which
 * numbers it and runs it on a background thread, and comes back through finish() on the main
 * thread, where members are changed. Reads may end in a different order than they began, so
 * finish() compares request numbers before it replaces the track. Choosing, restoring and removing
 * a file all rely on those numbers.
 */
#include "app/playback/PlayerCaptions.h"

#include "app/model/BackgroundTasks.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "kit/review/CaptionReport.h"
#include "kit/review/LoadedCaptions.h"
#include "kit/text/EmbeddedCaptionExtraction.h"

#include <QString>

namespace trellmoor {

std::string PlayerCaptions::Source::title() const {
    return kind == Kind::sidecar ? file.filename().string() : embedded.title();
}

PlayerCaptions::PlayerCaptions(PlayerController& player)
    : player_(player), mailbox_(std::make_shared<MainThreadMailbox>(this)) {}

// The destructor's body runs before any member is destroyed, so no posted finish() can reach a
// half-destroyed object.
PlayerCaptions::~PlayerCaptions() {
    mailbox_->close();
}

void PlayerCaptions::setShown(bool shown) {
    if (shown == shown_)
        return;
    shown_ = shown;
    emit changed();
}

std::set<std::string> PlayerCaptions::ignoredWords() const {
    // Words of the media file's name (a brand in it, say) are never flagged.
    return CaptionTrack::nameWords(player_.url().filename().string());
}

// Numbers rise with each read, which lets finish() tell older from newer. User and restored files
// both count as file requests; embedded reads do not, so remove() cannot cancel them.
void PlayerCaptions::start(Purpose purpose, Source source) {
    const std::uint64_t request = ++lastRequest_;
    ++running_;
    if (purpose == Purpose::embedded)
        ++extracting_;
    if (purpose != Purpose::embedded)
        lastFileRequest_ = request;
    emit changed();

    // Only an embedded stream states a language; a caption file is checked without one.
    std::optional<std::string> language;
    if (source.kind == Source::Kind::embedded)
        language = LoadedCaptions::spellingLanguage(source.embedded.language);
    // The thread takes copies only: ffmpeg may run for a while on a Scenarist file or a long stream, and
    // the main thread never waits for it. When the player goes, the read is stopped (its ffmpeg killed)
    // and its thread joined; a result already on its way is dropped by the closed mailbox.
    tasks_.start([mailbox = mailbox_, this, request, purpose, source, media = player_.url(),
                  duration = player_.video().durationSeconds, language,
                  ignoring = ignoredWords()](std::stop_token stop) {
        Outcome outcome;
        try {
            std::optional<CaptionTrack> track;
            if (source.kind == Source::Kind::sidecar)
                track = CaptionTrack::load(source.file, stop);
            else
                track = EmbeddedCaptions::extract(source.embedded, media, stop);
            if (track) {
                // Spelling is checked on the shifted track, so its findings belong to the same
                // cues that finish() puts on show.
                outcome.track = track->autoShifted(duration);
                outcome.spelling = outcome.track->spelling(language, ignoring);
            }
        } catch (const CaptionTrack::LoadError& error) {
            // The kind is kept because finish() words a file without captions differently from one
            // that cannot be read.
            outcome.error = error.kind;
        } catch (const std::exception&) {
            outcome.error = CaptionTrack::LoadError::Kind::unreadable;
        } catch (const Stopped&) {
            return; // the player is going
        }
        // The thread uses its own copies and passes `this` along only for the posted call, so the
        // members need no lock. The lambda is mutable so that the outcome can be moved out of it.
        mailbox->post([this, request, purpose, source, outcome = std::move(outcome)]() mutable {
            finish(request, purpose, source, std::move(outcome));
        });
    });
}

void PlayerCaptions::finish(std::uint64_t request, Purpose purpose, const Source& source, Outcome outcome) {
    tasks_.reap();
    // The counters drop for failed and overtaken reads too, matching what start() added.
    --running_;
    if (purpose == Purpose::embedded)
        --extracting_;
    // A newer choice is already on show, or the caption file was removed since this read began.
    const bool overtaken =
        request < appliedRequest_ || (purpose != Purpose::embedded && request <= filesDroppedUpTo_);
    // Extraction may yield neither a track nor an error, and a failure in the spelling check
    // leaves both; each counts as not read.
    const bool read = outcome.track.has_value() && !outcome.error;

    switch (purpose) {
    // A failed read is reported even when overtaken, but only a success that is still wanted
    // replaces the track. Example: if read 2 is applied before read 1 ends, 1 < 2 and read 1 is
    // dropped; had read 2 failed, read 1 would still be applied.
    case Purpose::userFile:
        if (!read) {
            const std::string name = source.file.filename().string();
            if (outcome.error == CaptionTrack::LoadError::Kind::noCues)
                player_.setExportMessage(
                    "No captions found in " + name +
                    ". It needs to be a SubRip (.srt), WebVTT (.vtt) or Scenarist (.scc) file.");
            else
                player_.setExportMessage("Could not read " + name + ".");
        } else if (!overtaken) {
            appliedRequest_ = request;
            track_ = std::move(outcome.track);
            source_ = source;
            file_ = source.file;
            shown_ = true;
            missing_ = false;
            spelling_ = std::move(outcome.spelling);
            // The path is recorded only after a successful read, so an unreadable file does not
            // replace the earlier choice.
            player_.review().setCaptionsPath(source.file.string());
        }
        break;
    case Purpose::restoredFile:
        if (overtaken)
            break;
        // A restored file that cannot be read gives no message, only the missing flag. file_ keeps
        // its path, so hasAnySource() stays true while an embedded stream takes its place.
        if (!read) {
            missing_ = true;
            emit changed();
            showFirstEmbeddedIfAny();
        } else {
            appliedRequest_ = request;
            track_ = std::move(outcome.track);
            source_ = source;
            spelling_ = std::move(outcome.spelling);
        }
        break;
    // Leaves file_ and the recorded path alone, so a chosen caption file is still known while an
    // embedded stream is on show.
    case Purpose::embedded:
        if (!read) {
            player_.setExportMessage("No captions could be read from the " +
                                     QString::fromStdString(source.title()).toLower().toStdString() + ".");
        } else if (!overtaken) {
            appliedRequest_ = request;
            track_ = std::move(outcome.track);
            source_ = source;
            shown_ = true;
            spelling_ = std::move(outcome.spelling);
        }
        break;
    }
    emit changed();
}

void PlayerCaptions::load(const std::filesystem::path& file) {
    start(Purpose::userFile, Source::sidecar(file));
}

void PlayerCaptions::restore() {
    // A caption file handed to the player before its record arrived is the newer choice.
    if (lastFileRequest_ != 0)
        return;
    const auto& record = player_.review().record();
    if (record && record->captionsPath) {
        file_ = std::filesystem::path(*record->captionsPath);
        // file_ is set before the read ends, so the file already counts as a source while it
        // loads.
        start(Purpose::restoredFile, Source::sidecar(*file_));
        return;
    }
    showFirstEmbeddedIfAny();
}

void PlayerCaptions::showEmbedded(const EmbeddedCaptionSource& source) {
    start(Purpose::embedded, Source::inside(source));
}

void PlayerCaptions::showFirstEmbeddedIfAny() {
    const auto& sources = player_.video().embeddedCaptions;
    // A track on show is never replaced from here; callers that want the embedded one must clear
    // track_ first.
    if (track_ || !sources || sources->empty())
        return;
    showEmbedded(sources->front());
}

void PlayerCaptions::remove() {
    file_.reset();
    missing_ = false;
    // A caption file still being read would bring the choice back.
    filesDroppedUpTo_ = lastFileRequest_;
    player_.review().setCaptionsPath(std::nullopt);
    // An embedded track on show stays. For a file's track, all three members are cleared first,
    // because showFirstEmbeddedIfAny() does nothing while track_ is set.
    if (source_ && source_->kind == Source::Kind::sidecar) {
        track_.reset();
        source_.reset();
        spelling_.reset();
        emit changed();
        showFirstEmbeddedIfAny();
    }
    emit changed();
}

bool PlayerCaptions::hasAnySource() const {
    const auto& sources = player_.video().embeddedCaptions;
    return file_.has_value() || (sources && !sources->empty());
}

std::vector<CaptionCue> PlayerCaptions::activeCues() const {
    if (!shown_ || !track_)
        return {};
    return track_->cuesAt(player_.currentSeconds());
}

// Does not depend on whether captions are shown: hidden ones are still reported, unlike in
// activeCues().
std::optional<ProfileReport> PlayerCaptions::section() const {
    if (!track_ || !source_)
        return std::nullopt;
    return CaptionReport::section(*track_, source_->title(), player_.video().durationSeconds,
                                  player_.frameRate(), spelling_);
}

} // namespace trellmoor
