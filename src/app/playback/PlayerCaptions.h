#pragma once

// The captions the player checks against the picture: one track at a time, from a caption file the
// user chose (SubRip, WebVTT or Scenarist) or from a caption stream inside the media file. Reading a
// file, converting a Scenarist file or a stream with ffmpeg and the spell check all run on threads of
// their own; the result is applied on the main thread, so the window never waits for them. When the
// selection changes and the player goes, they are stopped (ffmpeg killed) and their threads joined. The
// chosen caption file is stored in the file's review record and loaded again by the next player of the same
// file. Main thread only.

#include "app/model/BackgroundTasks.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/profiles/Report.h"
#include "kit/text/Captions.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trellmoor {

class PlayerController;

class PlayerCaptions : public QObject {
    Q_OBJECT
public:
    // Where the captions on show come from.
    struct Source {
        enum class Kind { sidecar, embedded };
        Kind kind = Kind::sidecar;
        std::filesystem::path file;     // sidecar only
        EmbeddedCaptionSource embedded; // embedded only

        static Source sidecar(std::filesystem::path file) { return {Kind::sidecar, std::move(file), {}}; }
        static Source inside(EmbeddedCaptionSource source) { return {Kind::embedded, {}, std::move(source)}; }
        // The caption file's name, or the stream's title.
        std::string title() const;
        bool operator==(const Source&) const = default;
    };

    static constexpr const char* panelMessage =
        "Choose a SubRip (.srt), WebVTT (.vtt) or Scenarist (.scc) file to check against the picture";

    explicit PlayerCaptions(PlayerController& player);
    // Loads still running are left to finish on their own threads; their results are dropped.
    ~PlayerCaptions() override;

    // Moved by whole hours to the picture when it was timed from an hour mark.
    const std::optional<CaptionTrack>& track() const { return track_; }
    const std::optional<Source>& source() const { return source_; }
    // The caption file chosen for this media file; kept when it could not be read at restore.
    const std::optional<std::filesystem::path>& file() const { return file_; }
    bool shown() const { return shown_; }
    void setShown(bool shown);
    // The stored caption file could not be read when the player was built.
    bool missing() const { return missing_; }
    // A stream of the media file is being read.
    bool extracting() const { return extracting_ > 0; }
    // Any caption file or stream is being read.
    bool busy() const { return running_ > 0; }
    const std::optional<CaptionSpelling>& spelling() const { return spelling_; }

    // Reads a caption file, shows it and stores the choice; a failure shows a message and leaves the
    // captions on show as they are.
    void load(const std::filesystem::path& file);
    // The stored caption file, else the first stream of the media file. Called once by the player.
    void restore();
    void showEmbedded(const EmbeddedCaptionSource& source);
    // The first stream of the media file, when nothing is shown.
    void showFirstEmbeddedIfAny();
    // Forgets the chosen caption file; a stream on show stays.
    void remove();

    // A caption file is chosen or the media file carries captions.
    bool hasAnySource() const;
    // The cues to draw at the player's position.
    std::vector<CaptionCue> activeCues() const;
    // The "Captions" section of the report for the track on show.
    std::optional<ProfileReport> section() const;

signals:
    void changed();

private:
    // What a background read gives back.
    struct Outcome {
        std::optional<CaptionTrack> track;
        std::optional<CaptionSpelling> spelling;
        std::optional<CaptionTrack::LoadError::Kind> error;
    };
    enum class Purpose { userFile, restoredFile, embedded };

    void start(Purpose purpose, Source source);
    void finish(std::uint64_t request, Purpose purpose, const Source& source, Outcome outcome);
    std::set<std::string> ignoredWords() const;

    PlayerController& player_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    // The reads run here: destroying the captions stops them (their ffmpeg is killed) and joins them.
    TaskThreads tasks_;
    std::optional<CaptionTrack> track_;
    std::optional<Source> source_;
    std::optional<std::filesystem::path> file_;
    bool shown_ = true;
    bool missing_ = false;
    int extracting_ = 0;
    int running_ = 0;
    std::optional<CaptionSpelling> spelling_;
    // Every read is numbered; a result older than the one shown (or than a removal) is dropped, so the
    // newest choice stays on screen whichever read ends last.
    std::uint64_t lastRequest_ = 0;
    std::uint64_t appliedRequest_ = 0;
    std::uint64_t lastFileRequest_ = 0;
    std::uint64_t filesDroppedUpTo_ = 0;
};

} // namespace trellmoor
