/*
 * Turns dropped files into list entries, starts the queue and carries each outcome on through the
 * hooks set in the constructor: the player gets the new report, the entry its sign-off and a
 * rescore. Sign-offs come from the records service, at once when the record is loaded, otherwise
 * later through applyRecord. A change of the selection reaches the player and schedules a
 * workspace save, and the player's draft is copied to the workspace before a save or when the
 * player leaves. Fields are written before their signal goes out, because a direct slot runs
 * inside the change and reads them. Starting up has a fixed order: the profiles, then the choice
 * among them, then the saved list that is rescored against that choice.
 */
#include "app/model/AppModel.h"

#include "app/model/ProfileSelection.h"
#include "kit/base/Text.h"
#include "kit/profiles/ProfileStore.h"

#include <algorithm>
#include <system_error>

namespace trellmoor {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

namespace {

// Entries here must be lower case and without the dot, the form lowerExtension returns; ".MP4" in
// this list would match no file.
constexpr const char* videoExtensions[] = {"mp4", "mov", "m4v", "mxf", "webm", "mpg", "mpeg", "avi", "mkv"};
constexpr const char* captionExtensions[] = {"srt", "vtt", "scc"};

// "/x/Clip.MP4" gives ".MP4", then "MP4", then "mp4". A name without an extension gives an empty
// string, which matches neither list.
std::string lowerExtension(const fs::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return Text::toLower(extension);
}

// The length N is deduced from the array, so lists of different lengths share this one test.
template <std::size_t N> bool hasExtension(const fs::path& url, const char* const (&list)[N]) {
    std::string extension = lowerExtension(url);
    return std::any_of(std::begin(list), std::end(list), [&](const char* e) { return extension == e; });
}

// One spelling per file, so "./a.mp4" and "/x/a.mp4" name one entry.
fs::path cleanPath(const fs::path& url) {
    // The overload with an error code does not throw; if the current directory cannot be read, the
    // path is cleaned as it was given.
    std::error_code error;
    fs::path absolute = fs::absolute(url, error);
    if (error)
        absolute = url;
    // Works on the text alone: "/x/b/../a.mp4" becomes "/x/a.mp4", but symbolic links are not
    // followed, so a link and its target stay two entries.
    fs::path clean = absolute.lexically_normal();
    // A trailing slash leaves an empty file name: "/x/dir/" becomes "/x/dir". The root itself is
    // kept as it is.
    if (!clean.has_filename() && clean != clean.root_path())
        clean = clean.parent_path();
    return clean;
}

// The services the caller left out, filled with the working ones before the parts take them.
AppServices completed(AppServices services) {
    AppServices real;
    // Builds the working services at the first gap only, so a caller that supplies all that is
    // asked for below causes none of them to be created.
    auto needReal = [&] {
        if (!real.backend)
            real = AppServices::real();
        return &real;
    };
    // The backend is copied, not moved as the others are: needReal takes a set backend as the sign
    // that the services are built, and an emptied one would make the next call build a second set.
    if (!services.backend)
        services.backend = needReal()->backend;
    if (!services.fullScreen)
        services.fullScreen = std::move(needReal()->fullScreen);
    if (!services.dialogs)
        services.dialogs = std::move(needReal()->dialogs);
    if (!services.desktop)
        services.desktop = std::move(needReal()->desktop);
    if (!services.appearance)
        services.appearance = std::move(needReal()->appearance);
    if (!services.settings)
        services.settings = std::move(needReal()->settings);
    if (!services.folders)
        services.folders = std::move(needReal()->folders);
    if (!services.tools)
        services.tools = std::move(needReal()->tools);
    // The records and the save delay have their own defaults and do not cause the working services
    // to be built.
    if (!services.records)
        services.records = std::make_shared<ReviewRecords>();
    if (!services.saveDelay)
        services.saveDelay = SaveDelay::eventLoop();
    return services;
}

} // namespace

// The hooks capture this and reach members built later, as the player's leaving hook reaches
// workspace_, so a part must not call them from its own constructor.
AppModel::AppModel(AppServices services, QObject* parent)
    : QObject(parent), services_(completed(std::move(services))),
      mailbox_(std::make_shared<MainThreadMailbox>(this)), list_({.inserted =
                                                                      [this](int row) {
                                                                          emit entryInserted(row);
                                                                          emit analysesChanged();
                                                                      },
                                                                  .removed =
                                                                      [this](int row) {
                                                                          emit entryRemoved(row);
                                                                          emit analysesChanged();
                                                                      },
                                                                  .changed =
                                                                      [this](int row) {
                                                                          emit entryChanged(row);
                                                                          emit analysesChanged();
                                                                      },
                                                                  .reset =
                                                                      [this] {
                                                                          emit entriesReset();
                                                                          emit analysesChanged();
                                                                      }}),
      player_(*this, services_.players, *services_.fullScreen,
              {.changed = [this] { emit playerChanged(); },
               .arrived = [this](PlayerHandle& player) { playerArrived(player); },
               .leaving = [this](PlayerHandle& player) { keepPlayerDraft(player); }}),
      queue_(services_.backend, mailbox_, threads_, list_,
             {.profiles = [this] { return enabledProfiles(); },
              .progressChanged = [this](const std::string& id) { emit progressChanged(id); },
              .analysed =
                  [this](const std::string& id, const std::optional<std::string>& fingerprint) {
                      // The outcome is already in the entry, so the player's report is refreshed
                      // first. Setting the sign-off can run slots that change the list, which is
                      // why the index is looked up again before the rescore. The rescore is needed
                      // because the analysis scored against the profiles enabled when it started,
                      // and a toggle since then rescores nothing.
                      refreshPlayerReport();
                      if (fingerprint)
                          if (auto i = indexOf(id))
                              list_.setSignOff(*i, knownSignOff(*fingerprint));
                      if (auto i = indexOf(id))
                          rescore(static_cast<int>(*i));
                  },
              .ending = [this] { endCompareIfTooFew(); },
              .ended = [this] { scheduleWorkspaceSave(); }}),
      rescorer_(services_.backend, mailbox_, threads_, list_,
                {.profiles = [this] { return enabledProfiles(); },
                 .reported = [this] { refreshPlayerReport(); },
                 .changed = [this] { endCompareIfTooFew(); },
                 .requeued = [this] { pump(); }}),
      exports_(mailbox_, threads_, list_, *services_.dialogs, *services_.desktop,
               {.selection = [this] { return selectedAnalysisID_; },
                .tell = [this](std::optional<std::string> message) { setExportMessage(std::move(message)); },
                .gatheringChanged = [this] { emit gatheringMarkersChanged(); }}),
      workspace_(services_.backend, mailbox_, threads_, list_, *services_.folders, *services_.saveDelay,
                 {.selection = [this] { return selectedAnalysisID_; },
                  .tell = [this](const std::string& message) { setExportMessage(message); },
                  .signOff = [this](const std::string& fingerprint) { return knownSignOff(fingerprint); },
                  .vanished =
                      [this](const std::string& id) {
                          // The test is made by id, so a vanished file that is not selected leaves
                          // the current player alone.
                          if (selectedAnalysisID_ == id)
                              player_.clear();
                          endCompareIfTooFew();
                      },
                  .requeued =
                      [this] {
                          // An entry that went back to the queue has no finished report to
                          // compare, so compare mode is checked before the queue starts.
                          endCompareIfTooFew();
                          pump();
                      },
                  .beforeSave =
                      [this] {
                          // The drafts otherwise hold the player's text only as of the last time
                          // it was taken, so it is fetched again just before the save.
                          if (PlayerHandle* player = player_.player())
                              keepPlayerDraft(*player);
                      }}) {
    // Connected before startUp, because restoring may ask for sign-offs whose records still have
    // to be loaded and are delivered by this signal.
    connect(services_.records.get(), &ReviewRecords::recordChanged, this, &AppModel::applyRecord);
    startUp();
}

AppModel::~AppModel() {
    // Results still on their way are dropped; the threads are stopped and joined when threads_ goes.
    mailbox_->close();
    // Members are destroyed in reverse order, which would take workspace_ and exports_ before
    // player_. The player's leaving hook writes into the workspace's drafts and its exports run on
    // exports_, so it is let go here while both still live.
    player_.release();
}

void AppModel::startUp() {
    // Written straight into the field: nobody can be connected yet, and the stored mode is only
    // read here, not applied.
    appearance_ = storedAppearance(services_.settings->text(appearanceKey));

    // A failed load does not stop the start: the profile list ends up empty and profilesError_
    // holds the reason. A load that succeeds but finds nothing is told as an error too.
    try {
        profiles_ = ProfileStore::loadAll(services_.folders->profileRoots());
        if (profiles_.empty())
            profilesError_ = "No platform profiles were found in the app bundle.";
    } catch (const std::exception& error) {
        profiles_.clear();
        profilesError_ = error.what();
    }

    // A non-empty choice differs from the empty start and is stored straight back, which records the
    // profiles present now as known.
    setEnabledProfileIDs(ProfileSelectionStore::load(*services_.settings, profiles_));

    // One missing tool is enough to set the flag.
    toolMissing_ = !services_.tools->find("ffprobe") || !services_.tools->find("ffmpeg");

    restoreWorkspace();
}

void AppModel::restoreWorkspace() {
    // Without a selection from the saved workspace the start ends here, with no rescoring and no
    // file check.
    std::optional<std::string> selected = workspace_.restore();
    if (!selected)
        return;
    setSelectedAnalysisID(selected);

    // The count is taken once, so the loop covers the restored rows even if a slot adds entries
    // during a rescore.
    int count = static_cast<int>(list_.size());
    for (int index = 0; index < count; ++index)
        rescore(index);
    // Runs after the loop, which may itself have queued outdated entries; if an analysis has
    // already started, this does nothing.
    pump();
    workspace_.verifyRestoredFiles();
}

// ---- Fields

void AppModel::setEnabledProfileIDs(std::set<std::string> ids) {
    // An equal set ends here, so a view that writes back the value it was just told about does not
    // start a loop of signals and settings writes.
    if (ids == enabledProfileIDs_)
        return;
    enabledProfileIDs_ = std::move(ids);
    ProfileSelectionStore::save(*services_.settings, enabledProfileIDs_, profiles_);
    checkSettingsWritten();
    emit enabledProfileIDsChanged();
}

void AppModel::setSelectedAnalysisID(std::optional<std::string> id) {
    if (id == selectedAnalysisID_)
        return;
    // From here on the code reads the field and not the parameter: id has been moved from, and a
    // slot of the signal below may already have selected another entry.
    selectedAnalysisID_ = std::move(id);
    emit selectedAnalysisIDChanged();

    if (player_.player()) {
        // An id whose entry has left the list gives null here, just like no selection, and the
        // player is then told to keep no file. This only keeps or drops a player; syncPlayer is
        // what brings a new one.
        const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
        player_.keepOnly(selected ? std::optional(selected->url) : std::nullopt);
    }
    // A file moved or deleted while listed is told as soon as it is chosen, not after a restart.
    if (selectedAnalysisID_)
        workspace_.checkStillThere(*selectedAnalysisID_);
    scheduleWorkspaceSave();
}

void AppModel::setComparing(bool comparing) {
    if (comparing == comparing_)
        return;
    comparing_ = comparing;
    emit comparingChanged();
}

void AppModel::setVideoFocused(bool focused) {
    if (focused == videoFocused_)
        return;
    videoFocused_ = focused;
    emit videoFocusedChanged();
}

void AppModel::setAppearance(AppearanceMode mode) {
    // Compared before the field is overwritten; afterwards the two would be equal and the signal
    // would not go out.
    bool changed = mode != appearance_;
    appearance_ = mode;
    services_.settings->setText(appearanceKey, toString(mode));
    checkSettingsWritten();
    services_.appearance->apply(mode);
    if (changed)
        emit appearanceChanged();
}

// ---- Derived values

std::vector<Profile> AppModel::enabledProfiles() const {
    // Walks the loaded profiles instead of the id set, which gives the load order and skips
    // unknown ids. The result is a copy, so a background run keeps its profiles while the user
    // toggles others.
    std::vector<Profile> enabled;
    for (const auto& profile : profiles_)
        if (enabledProfileIDs_.count(profile.id))
            enabled.push_back(profile);
    return enabled;
}

std::vector<AppModel::CompareSource> AppModel::comparableSources() const {
    std::vector<CompareSource> sources;
    for (const auto& analysis : list_.entries()) {
        // The report is null until the entry is finished, and its video is empty for a file
        // without a picture; both are left out.
        const FileReport* report = analysis.status.report();
        if (report && report->video && report->video->width >= 1)
            sources.push_back({analysis.url, report->fileName, *report->video, analysis.signOff});
    }
    return sources;
}

std::optional<MediaInfo> AppModel::selectedMedia() const {
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    return selected ? selected->media : std::nullopt;
}

std::optional<FileReport> AppModel::selectedReport() const {
    const FileAnalysis* selected = selectedAnalysisID_ ? entry(*selectedAnalysisID_) : nullptr;
    if (!selected || !selected->status.report())
        return std::nullopt;
    // A copy, so the caller can hold it across signals that change or remove the entry.
    return *selected->status.report();
}

const FileAnalysis* AppModel::entry(const std::string& id) const {
    return list_.entry(id);
}

std::optional<std::size_t> AppModel::indexOf(const std::string& id) const {
    return list_.indexOf(id);
}

bool AppModel::isVideoFile(const fs::path& url) {
    return hasExtension(url, videoExtensions);
}

bool AppModel::isCaptionFile(const fs::path& url) {
    return hasExtension(url, captionExtensions);
}

// ---- Operations

void AppModel::toggle(const std::string& profileID) {
    // erase returns how many ids it removed: with {"a", "b"}, toggling "a" returns 1 and leaves
    // {"b"}; toggling it again returns 0 and inserts it. The set differs after each call, so no
    // equality test is needed before the signal.
    if (!enabledProfileIDs_.erase(profileID))
        enabledProfileIDs_.insert(profileID);
    ProfileSelectionStore::save(*services_.settings, enabledProfileIDs_, profiles_);
    checkSettingsWritten();
    emit enabledProfileIDsChanged();
}

void AppModel::add(const std::vector<fs::path>& urls) {
    // Captions are looked for in a pass of their own, so their place among the dropped files does
    // not matter; further caption files are ignored.
    for (const auto& url : urls) {
        if (!isCaptionFile(url))
            continue;
        player_.loadCaptions(cleanPath(url));
        break;
    }

    for (const auto& given : urls) {
        if (!isVideoFile(given))
            continue;
        fs::path url = cleanPath(given);
        const auto& entries = list_.entries();
        auto listed = std::find_if(entries.begin(), entries.end(),
                                   [&](const FileAnalysis& analysis) { return analysis.url == url; });
        if (listed != entries.end()) {
            // A waiting or running file is left alone, since its result is still to come. This
            // also makes a path given twice in one call count once: the second finds the first one
            // queued.
            if (listed->status.is(Case::queued) || listed->status.is(Case::running))
                continue;
            // The id is copied because clearing the selection emits and may change the list, which
            // would invalidate the iterator. The entry is then found again by this id.
            std::string oldID = listed->id;
            if (selectedAnalysisID_ == oldID)
                setSelectedAnalysisID(std::nullopt);
            if (auto index = indexOf(oldID)) {
                stopWorkOf(oldID);
                list_.erase(*index);
            }
        }
        FileAnalysis fresh;
        // A new id for the same path keeps late results of the old entry, which are addressed to
        // the old id, from landing in this one.
        fresh.id = makeUUID();
        fresh.url = url;
        list_.insert(std::move(fresh));
    }

    endCompareIfTooFew();
    // Also reached when the selected file was added again, since its old entry was deselected
    // above: with A and B listed and B selected, adding B moves it to the end and selects A.
    if (!selectedAnalysisID_)
        setSelectedAnalysisID(list_.empty() ? std::nullopt : std::optional(list_[0].id));
    pump();
    scheduleWorkspaceSave();
}

void AppModel::pump() {
    queue_.pump();
}

void AppModel::rescore(int index) {
    rescorer_.rescore(index);
}

void AppModel::syncPlayer() {
    // A false from fit also ends the video focus, which would otherwise stay on for a selection
    // the player was not fitted to.
    if (!player_.fit(selectedReport()))
        setVideoFocused(false);
}

void AppModel::refreshPlayerReport() {
    player_.refresh(selectedReport());
}

void AppModel::remove(const std::string& id) {
    auto index = indexOf(id);
    if (!index)
        return;
    stopWorkOf(id);
    list_.erase(*index);

    if (selectedAnalysisID_ == id) {
        // The selection moves to the entry that took the removed row, or to the new last one. Of
        // three rows, removing row 2 leaves two and selects min(2, 1) = 1; removing row 0 selects
        // the new row 0. The empty list is handled first because size() - 1 would wrap around.
        if (list_.empty())
            setSelectedAnalysisID(std::nullopt);
        else
            setSelectedAnalysisID(list_[std::min(*index, list_.size() - 1)].id);
    }
    endCompareIfTooFew();
    scheduleWorkspaceSave();
}

void AppModel::clearAll() {
    for (const auto& analysis : list_.entries())
        stopWorkOf(analysis.id);
    list_.clear();
    // Comes after the list is emptied, so the player is told to keep no file; its draft can still
    // be stored, because its key was remembered when it arrived.
    setSelectedAnalysisID(std::nullopt);
    setComparing(false);
    scheduleWorkspaceSave();
}

void AppModel::refreshSignOffs() {
    std::size_t count = list_.size();
    // Setting a sign-off emits, and a slot may change the list. The fixed count keeps added
    // entries from prolonging the loop, and the check against size() ends it if entries go.
    for (std::size_t i = 0; i < count && i < list_.size(); ++i)
        if (list_[i].fingerprint)
            list_.setSignOff(i, knownSignOff(*list_[i].fingerprint));
}

std::optional<ReviewSignOff> AppModel::knownSignOff(const std::string& fingerprint) {
    // There are two levels of absence: a null pointer means the record has not been loaded, an
    // empty optional means it was loaded and the file has no review. Only the first leads to a
    // request.
    if (const std::optional<FileReview>* known = services_.records->known(fingerprint))
        return *known ? (*known)->signOff : std::nullopt;
    // Loaded on the records' thread; recordChanged brings it to the entries.
    services_.records->request(fingerprint);
    return std::nullopt;
}

void AppModel::applyRecord(const std::string& fingerprint) {
    const std::optional<FileReview>* known = services_.records->known(fingerprint);
    if (!known)
        return;
    // Copied out of the records before the loop, since slots run by setSignOff could make the
    // service change what the pointer refers to.
    std::optional<ReviewSignOff> signOff = *known ? (*known)->signOff : std::nullopt;
    std::size_t count = list_.size();
    // Goes through the whole list, because copies of one file under different paths share a
    // fingerprint. Entries that already have this sign-off are skipped and cause no signal.
    for (std::size_t i = 0; i < count && i < list_.size(); ++i)
        if (list_[i].fingerprint == fingerprint && !(list_[i].signOff == signOff))
            list_.setSignOff(i, signOff);
}

// ---- Drafts

std::optional<NoteDraft> AppModel::draftOf(const std::string& id) {
    const FileAnalysis* analysis = entry(id);
    if (!analysis)
        return std::nullopt;
    // The text being typed may be newer than the stored draft, so it is taken over before the
    // lookup below.
    if (PlayerHandle* player = player_.player(); player && player->url() == analysis->url)
        keepPlayerDraft(*player);
    auto& drafts = workspace_.drafts();
    auto found = drafts.find(WorkspaceKeeper::draftKey(*analysis));
    return found == drafts.end() ? std::nullopt : std::optional(found->second);
}

void AppModel::keepDraft(const std::string& id, std::optional<NoteDraft> draft) {
    const FileAnalysis* analysis = entry(id);
    if (!analysis)
        return;
    keepDraftUnder(WorkspaceKeeper::draftKey(*analysis), std::move(draft));
    scheduleWorkspaceSave();
}

void AppModel::keepDraftUnder(const std::string& key, std::optional<NoteDraft> draft) {
    // A missing draft removes the key, so a note that was saved or emptied does not come back
    // after a restart.
    if (draft)
        workspace_.drafts()[key] = std::move(*draft);
    else
        workspace_.drafts().erase(key);
}

void AppModel::playerArrived(PlayerHandle& player) {
    // The player's exports belong to the window: they end their work when another file is chosen.
    player.setExportRunner(&exports_);
    // Cleared first, so that a player whose file is not listed does not store its text under the
    // previous file's key.
    playerDraftKey_.reset();
    const auto& entries = list_.entries();
    auto shown = std::find_if(entries.begin(), entries.end(),
                              [&](const FileAnalysis& analysis) { return analysis.url == player.url(); });
    if (shown != entries.end()) {
        // The key is remembered now because remove and clearAll take the entry off the list before
        // the player leaves, when it could no longer be looked up.
        playerDraftKey_ = WorkspaceKeeper::draftKey(*shown);
        auto& drafts = workspace_.drafts();
        // Restored before draftChanged is connected below, so putting the old text back does not
        // itself schedule a save.
        if (auto draft = drafts.find(*playerDraftKey_); draft != drafts.end())
            player.restoreDraft(draft->second);
    }
    // Every keystroke reaches the workspace file once typing pauses, so not even a crash loses a note.
    connect(&player, &PlayerHandle::draftChanged, this, &AppModel::scheduleWorkspaceSave);
    // The path is captured, not the entry's id: by the time opening fails the file may have been
    // added again under a new id.
    connect(&player, &PlayerHandle::openFailed, this, [this, url = player.url()] {
        for (const auto& analysis : list_.entries())
            if (analysis.url == url) {
                // The check may change the list this loop walks, so the loop is left right after
                // it.
                workspace_.checkStillThere(analysis.id);
                break;
            }
    });
}

void AppModel::keepPlayerDraft(PlayerHandle& player) {
    // The key belongs to the current player only; text from another handle would be stored under
    // the wrong file. A player of an unlisted file has no key, and its text is not kept.
    if (playerDraftKey_ && &player == player_.player())
        keepDraftUnder(*playerDraftKey_, player.draft());
}

void AppModel::togglePictureFullScreen() {
    player_.toggleFullScreen();
}

void AppModel::scheduleWorkspaceSave() {
    workspace_.schedule();
}

void AppModel::saveWorkspaceNow() {
    workspace_.saveNow();
}

void AppModel::checkSettingsWritten() {
    // Called after each settings write in this model, so a failure appears in the same status line
    // as the export results.
    if (auto failure = services_.settings->takeFailure())
        setExportMessage("Could not save the settings: " + *failure);
}

void AppModel::setExportMessage(std::optional<std::string> message) {
    // Every result is told, also one whose text equals the last: a second "Saved x.txt" is news too.
    if (!message && !exportMessage_)
        return;
    exportMessage_ = std::move(message);
    emit exportMessageChanged();
}

// ---- Exports

void AppModel::exportReviewPDF(ExportScope scope) {
    exports_.exportReviewPDF(scope);
}

void AppModel::exportMarkers(MarkerExport::Format format) {
    exports_.exportMarkers(format);
}

void AppModel::saveReport() {
    exports_.saveReport();
}

void AppModel::presentOpenPanel() {
    // A cancelled dialog gives an empty list and ends here; add would start the queue and schedule
    // a save even with nothing to add.
    std::vector<fs::path> chosen = services_.dialogs->chooseFilesToOpen();
    if (!chosen.empty())
        add(chosen);
}

// ---- Private helpers

void AppModel::stopWorkOf(const std::string& id) {
    // The caller does not know whether the entry is being analysed or rescored, so both parts are
    // told.
    queue_.stop(id);
    rescorer_.stop(id);
}

void AppModel::endCompareIfTooFew() {
    // The flag is tested first, which spares building the list of sources outside compare mode.
    // With two finished files, adding one of them again leaves a single source, and 1 < 2 ends the
    // mode.
    if (comparing_ && comparableSources().size() < 2)
        setComparing(false);
}

} // namespace trellmoor
