// The export actions with scripted dialogs: default names, every message, what is written and revealed,
// and that a cancelled dialog changes nothing.

#include "ModelFakes.h"

#include "kit/export/TextRenderer.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/FrameIdentity.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using Scope = AppModel::ExportScope;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string message(ModelRig& rig) {
    return rig->exportMessage().value_or("<none>");
}

bool messageStartsWith(ModelRig& rig, const std::string& prefix, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return Text::startsWith(message(rig), prefix); }, timeoutMs);
}

// A place no file can be written: its folder is a plain file.
fs::path unwritable(const fs::path& folder, const std::string& name) {
    std::ofstream(folder / "plain-file") << "x";
    return folder / "plain-file" / name;
}

struct ExportRig {
    fs::path folder = scratchFolder("exports");
    fs::path spot = copyAs(plainSpot(1), folder, "spot.final.mov");
    fs::path other = copyAs(plainSpot(1), folder, "other.mp4");
    fs::path broken = folder / "broken.mp4";
    ModelRig rig;

    ExportRig() {
        rig.backend->script("broken.mp4", {.error = "unreadable"});
        rig.backend->script("spot.final.mov", {.fingerprint = ReviewStore::fingerprint(spot)});
    }
    void analyseAll() {
        rig.addAndSettle({spot, broken, other});
        rig->setSelectedAnalysisID(rig.idOf("spot.final.mov"));
    }
};

TEST(AppModelExports, ThePDFGuardsItsScopeNamesItsFileAndRevealsIt) {
    ExportRig x;
    ModelRig& rig = x.rig;

    // Nothing listed: the guards speak only once the dialog is confirmed.
    rig->exportReviewPDF(Scope::selectedFile);
    EXPECT_EQ(rig.dialogs->defaultNames, std::vector<std::string>{"Trellmoor report.pdf"});
    EXPECT_FALSE(rig->exportMessage());
    rig.dialogs->answers = {x.folder / "none.pdf"};
    rig->exportReviewPDF(Scope::selectedFile);
    EXPECT_EQ(message(rig), "Select a file to export.");
    rig.dialogs->answers = {x.folder / "none.pdf"};
    rig->exportReviewPDF(Scope::allFiles);
    EXPECT_EQ(rig.dialogs->defaultNames.back(), "Trellmoor reports.pdf");
    EXPECT_EQ(message(rig), "There is nothing to export yet.");
    EXPECT_FALSE(fs::exists(x.folder / "none.pdf"));

    x.analyseAll();
    rig.dialogs->answers = {x.folder / "review.pdf"};
    rig->exportReviewPDF(Scope::selectedFile);
    EXPECT_EQ(rig.dialogs->defaultNames.back(), "spot.final report.pdf");
    // A PDF, offered beside the selected file.
    EXPECT_EQ(rig.dialogs->requests.back(),
              (SaveRequest{"spot.final report.pdf", "PDF document", {"pdf"}, x.spot}));
    EXPECT_EQ(message(rig), "Building the PDF\u2026");
    ASSERT_TRUE(messageStartsWith(rig, "Saved")) << message(rig);
    EXPECT_EQ(message(rig), "Saved review.pdf");
    EXPECT_EQ(rig.desktop->revealed, std::vector<fs::path>{x.folder / "review.pdf"});
    EXPECT_EQ(readAll(x.folder / "review.pdf").substr(0, 5), "%PDF-");

    // Every finished file, in list order; the failed one is left out.
    rig.dialogs->answers = {x.folder / "all.pdf"};
    rig->exportReviewPDF(Scope::allFiles);
    EXPECT_EQ(rig.dialogs->defaultNames.back(), "Trellmoor reports.pdf");
    ASSERT_TRUE(messageStartsWith(rig, "Saved all")) << message(rig);
    std::string text;
    ASSERT_EQ(runProgram({"pdftotext", (x.folder / "all.pdf").string(), "-"}, &text), 0);
    auto first = text.find("spot.final.mov");
    auto second = text.find("other.mp4");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(text.find("broken.mp4"), std::string::npos);

    // A folder that cannot be written.
    rig.dialogs->answers = {unwritable(x.folder, "review.pdf")};
    rig->exportReviewPDF(Scope::selectedFile);
    ASSERT_TRUE(messageStartsWith(rig, "Could not export the PDF: ")) << message(rig);
    EXPECT_GT(message(rig).size(), std::string("Could not export the PDF: ").size());
    EXPECT_EQ(rig.desktop->revealed.size(), 2u);

    // A selected file that is not finished exports nothing; a cancelled dialog says nothing.
    rig->setSelectedAnalysisID(rig.idOf("broken.mp4"));
    rig.dialogs->answers = {x.folder / "broken.pdf"};
    rig->exportReviewPDF(Scope::selectedFile);
    EXPECT_EQ(rig.dialogs->defaultNames.back(), "Trellmoor report.pdf");
    EXPECT_EQ(message(rig), "Select a file to export.");
    rig->setSelectedAnalysisID(rig.idOf("spot.final.mov"));
    rig->exportReviewPDF(Scope::allFiles); // the dialog's cancel ends it on this call
    ASSERT_TRUE(runQueued());
    EXPECT_EQ(message(rig), "Select a file to export.");
    EXPECT_FALSE(fs::exists(x.folder / "broken.pdf"));
}

// The pictures a document draws 640 pixels wide, the notes' thumbnails, in the order drawn.
std::vector<QImage> notePictures(const fs::path& pdf) {
    const fs::path folder = scratchFolder("pdf-images");
    EXPECT_EQ(runProgram({"pdfimages", "-png", pdf.string(), (folder / "image").string()}), 0);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<QImage> pictures;
    for (const auto& file : files)
        if (QImage image(QString::fromStdString(file.string())); image.width() == 640)
            pictures.push_back(image);
    return pictures;
}

// A note's picture in the PDF is the frame the player shows at the note, for a picture that starts
// after its sound: 0.5 s after it, the picture stands on the sound's timeline, black before its first
// frame and picture frame n on frame n + 13 (its frames here show n + 1, so that black reads 0); 21 ms
// after it at 50 fps, more than a frame, the frames count from the picture's own first frame. Both
// files in one document.
TEST(AppModelExports, APDFsNotePicturesAreTheFramesThePlayerShowsOfAPictureThatStartsAfterItsSound) {
    const fs::path folder = scratchFolder("pdf-late");
    struct Case {
        fs::path clip;
        double rate;
        std::vector<std::pair<std::int64_t, int>> notes; // the note's frame, the number its picture shows
    };
    const Case cases[] = {
        {copyAs(frameIdentityDelayed(0.5, 1), folder, "late-picture.mp4"),
         25,
         {{12, 0}, {13, 1}, {113, 101}, {212, 200}}},
        {copyAs(frameIdentityJoined(50), folder, "joined-50.mp4"), 50, {{1, 1}, {199, 199}}},
    };
    ModelRig rig;
    std::vector<int> expected;
    std::vector<fs::path> clips;
    for (const Case& c : cases) {
        FileReview review;
        review.fingerprint = ReviewStore::fingerprint(c.clip);
        review.fileName = c.clip.filename().string();
        for (const auto& [frame, number] : c.notes) {
            ReviewComment note;
            note.id = makeUUID();
            note.frame = frame;
            note.frameRate = c.rate;
            note.text = "Frame " + std::to_string(frame);
            review.comments.push_back(note);
            expected.push_back(number);
        }
        ReviewStore::save(review);
        clips.push_back(c.clip);
        rig.backend->script(c.clip.filename().string(), {.probed = true});
    }
    rig.addAndSettle(clips);
    rig->setSelectedAnalysisID(rig.idOf("late-picture.mp4"));

    rig.dialogs->answers = {folder / "late.pdf"};
    rig->exportReviewPDF(Scope::allFiles);
    ASSERT_TRUE(messageStartsWith(rig, "Saved")) << message(rig);
    std::vector<int> shown;
    for (const QImage& picture : notePictures(folder / "late.pdf"))
        shown.push_back(frameIdentity(picture));
    EXPECT_EQ(shown, expected);
}

TEST(AppModelExports, ClosingTheWindowDuringAPDFExportStopsItsFfmpegAndLeavesNoFile) {
    ExportRig x;
    ModelRig& rig = x.rig;
    x.analyseAll();
    // A stand-in ffmpeg that would run for long: the document's first picture waits on it.
    const fs::path tools = scratchFolder("pdf-closing-tools");
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nsleep 30\n";
    ::chmod((tools / "ffmpeg").c_str(), 0755);
    ScopedEnv dir("TRELLMOOR_FFMPEG_DIR", tools.c_str());

    const fs::path folder = scratchFolder("pdf-closing");
    rig.dialogs->answers = {folder / "closing.pdf"};
    rig->exportReviewPDF(Scope::selectedFile);
    ASSERT_TRUE(waitFor([] { return childProcessCount("ffmpeg") == 1; }, std::chrono::seconds(30)));
    // Closing the window: the model goes with the export running. Without the stop its thread would
    // wait for ffmpeg, then write the document.
    rig.model.reset();
    EXPECT_EQ(childProcessCount("ffmpeg"), 0);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(AppModelExports, MarkersAreGatheredInTheBackgroundThenSavedWithTheirCount) {
    ExportRig x;
    ModelRig& rig = x.rig;
    rig->exportMarkers(MarkerExport::Format::csv);
    EXPECT_EQ(message(rig), "Analyse a file first.");

    x.analyseAll();
    rig->setSelectedAnalysisID(rig.idOf("broken.mp4")); // no media description
    rig->exportMarkers(MarkerExport::Format::csv);
    EXPECT_EQ(message(rig), "Analyse a file first.");
    EXPECT_TRUE(rig.dialogs->defaultNames.empty());

    // Nothing to mark: said without a dialog, once the background work is done; until then the model
    // says it is gathering, and a second export waits for the first.
    rig->setSelectedAnalysisID(rig.idOf("spot.final.mov"));
    rig->exportMarkers(MarkerExport::Format::csv);
    EXPECT_EQ(message(rig), "Gathering the markers\u2026");
    EXPECT_TRUE(rig->gatheringMarkers());
    ASSERT_TRUE(messageStartsWith(rig, "This file has no notes or findings yet."));
    EXPECT_FALSE(rig->gatheringMarkers());
    EXPECT_TRUE(rig.dialogs->defaultNames.empty());

    FileReview review;
    review.fingerprint = ReviewStore::fingerprint(x.spot);
    review.fileName = "spot.final.mov";
    ReviewComment note;
    note.id = makeUUID();
    note.frame = 10;
    note.text = "Logo too early";
    review.comments.push_back(note);
    ReviewStore::save(review);

    struct Case {
        MarkerExport::Format format;
        int notes;
        const char* defaultName;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {MarkerExport::Format::avid, 1, "spot.final markers (Avid).xml", "one.xml",
         "Saved 1 marker to one.xml"},
        {MarkerExport::Format::csv, 2, "spot.final markers.csv", "two.csv", "Saved 2 markers to two.csv"},
        {MarkerExport::Format::resolve, 2, "spot.final markers (Resolve).edl", "two.edl",
         "Saved 2 markers to two.edl"},
        {MarkerExport::Format::premiere, 2, "spot.final markers (Premiere).xml", "two.xml",
         "Saved 2 markers to two.xml"},
    };
    for (const auto& c : cases) {
        if (static_cast<int>(review.comments.size()) < c.notes) {
            note.id = makeUUID();
            note.frame = 20;
            note.text = "Second note";
            review.comments.push_back(note);
            ReviewStore::save(review);
        }
        rig.dialogs->answers = {x.folder / c.target};
        std::size_t revealed = rig.desktop->revealed.size();
        std::size_t asked = rig.dialogs->requests.size();
        rig->exportMarkers(c.format);
        rig->exportMarkers(c.format); // a second click while the first gathers does nothing
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.desktop->revealed.size() > revealed; }, 60000))
            << message(rig);
        EXPECT_EQ(message(rig), c.expected);
        EXPECT_EQ(rig.dialogs->requests.size(), asked + 1);
        EXPECT_EQ(rig.dialogs->defaultNames.back(), c.defaultName);
        // The format's own kind of file, beside the spot.
        EXPECT_EQ(rig.dialogs->requests.back().kind, MarkerExport::displayName(c.format) + " markers");
        EXPECT_EQ(rig.dialogs->requests.back().extensions,
                  std::vector<std::string>{MarkerExport::fileExtension(c.format)});
        EXPECT_EQ(rig.dialogs->requests.back().beside, x.spot);
        EXPECT_EQ(rig.desktop->revealed.back(), x.folder / c.target);
        EXPECT_NE(readAll(x.folder / c.target).find("Logo too early"), std::string::npos) << c.target;
    }

    // Cancelled: the sign of the gathering goes and nothing takes its place. Unwritable: the failure
    // message.
    std::size_t asked = rig.dialogs->defaultNames.size();
    rig->exportMarkers(MarkerExport::Format::csv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.dialogs->defaultNames.size() == asked + 1; }, 60000));
    EXPECT_EQ(message(rig), "<none>");
    EXPECT_FALSE(rig->gatheringMarkers());
    rig.dialogs->answers = {unwritable(x.folder, "m.csv")};
    rig->exportMarkers(MarkerExport::Format::csv);
    ASSERT_TRUE(messageStartsWith(rig, "Could not write the markers: ")) << message(rig);
    EXPECT_EQ(rig.desktop->revealed.size(), 4u);
}

TEST(AppModelExports, TheTextReportJoinsFinishedReportsAndTellsHowTheWriteWent) {
    ExportRig x;
    ModelRig& rig = x.rig;
    rig->saveReport();
    EXPECT_TRUE(rig.dialogs->defaultNames.empty()); // nothing finished: not even the dialog

    rig.addAndSettle({x.spot, x.broken});
    rig.dialogs->answers = {x.folder / "one.txt"};
    rig->saveReport();
    EXPECT_EQ(rig.dialogs->defaultNames, std::vector<std::string>{"Trellmoor Report.txt"});
    EXPECT_EQ(rig.dialogs->requests.back().extensions, std::vector<std::string>{"txt"});
    std::string spotText = TextRenderer::render(*rig->analyses()[0].status.report(), false);
    EXPECT_EQ(readAll(x.folder / "one.txt"), spotText);
    EXPECT_EQ(message(rig), "Saved one.txt");

    rig.addAndSettle({x.other});
    rig.dialogs->answers = {x.folder / "two.txt"};
    rig->saveReport();
    std::string otherText = TextRenderer::render(*rig->analyses()[2].status.report(), false);
    EXPECT_EQ(readAll(x.folder / "two.txt"), spotText + "\n" + std::string(72, '-') + "\n\n" + otherText);

    rig->saveReport(); // cancelled
    EXPECT_EQ(message(rig), "Saved two.txt");
    // The same result again is announced again, so the status line shows it again.
    QSignalSpy told(rig.model.get(), &AppModel::exportMessageChanged);
    rig.dialogs->answers = {x.folder / "two.txt"};
    rig->saveReport();
    EXPECT_EQ(message(rig), "Saved two.txt");
    EXPECT_EQ(told.count(), 1);
    rig.dialogs->answers = {unwritable(x.folder, "report.txt")};
    rig->saveReport();
    EXPECT_TRUE(Text::startsWith(message(rig), "Could not save the report: ")) << message(rig);
    EXPECT_GT(message(rig).size(), std::string("Could not save the report: ").size());
    EXPECT_TRUE(rig.desktop->revealed.empty());
}

// A player's export (a still) runs on the model's threads: it ends its work after the player is gone and
// tells the status line; only the model's end stops it.
TEST(AppModelExports, APlayersExportOutlivesThePlayerButNotTheModel) {
    auto rig = std::make_unique<ModelRig>();
    rig->addAndSettle({"/clips/a.mp4", "/clips/b.mp4"});
    (*rig)->syncPlayer();
    auto* player = static_cast<FakePlayer*>((*rig)->player());
    ASSERT_NE(player, nullptr);
    ExportRunner* runner = player->exportRunner;
    ASSERT_NE(runner, nullptr);

    std::mutex lock;
    std::condition_variable_any go;
    bool released = false;
    bool stopped = false;
    std::vector<std::string> told;
    auto work = [&](std::stop_token stop) -> std::string {
        std::unique_lock guard(lock);
        if (!go.wait(guard, stop, [&] { return released; })) {
            stopped = true;
            throw Stopped{};
        }
        released = false;
        return "Saved a_00-00-00-00.png";
    };
    runner->run(work, [&](const std::string& line) { told.push_back(line); });
    QPointer<PlayerHandle> first(player);
    (*rig)->setSelectedAnalysisID(rig->idOf("b.mp4"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    {
        std::lock_guard guard(lock);
        released = true;
    }
    go.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 5000));
    EXPECT_EQ(told, std::vector<std::string>{"Saved a_00-00-00-00.png"});
    EXPECT_EQ((*rig)->exportMessage(), "Saved a_00-00-00-00.png");

    // The window closes while another runs: it is stopped, and nothing is told.
    runner->run(work, [&](const std::string& line) { told.push_back(line); });
    rig.reset();
    EXPECT_TRUE(stopped);
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1u);
}

// A name typed without its kind's extension gets it; one with it, in any case, keeps its own.
TEST(SaveRequests, TheKindsExtensionIsAddedToANameWithoutIt) {
    const SaveRequest pdf{"spot report.pdf", "PDF document", {"pdf"}, std::nullopt};
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/out/review", "/out/review.pdf"},     {"/out/review.pdf", "/out/review.pdf"},
        {"/out/review.PDF", "/out/review.PDF"}, {"/out/spot.final", "/out/spot.final.pdf"},
        {"/out/review.", "/out/review.pdf"},    {"/out/my.notes.txt", "/out/my.notes.txt.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withExtension(c.chosen, pdf), fs::path(c.written)) << c.chosen;
    // A request that names no kind takes the name as it is.
    EXPECT_EQ(withExtension("/out/notes", SaveRequest{"notes", "", {}, std::nullopt}),
              fs::path("/out/notes"));
    // Either of a kind's extensions is kept.
    EXPECT_EQ(withExtension("/out/cut.htm", SaveRequest{"", "Page", {"html", "htm"}, std::nullopt}),
              fs::path("/out/cut.htm"));
}

TEST(AppModelExports, TheOpenDialogAddsTheChosenFilesInItsOrder) {
    ModelRig rig;
    rig->presentOpenPanel();
    EXPECT_TRUE(rig->analyses().empty());
    rig.dialogs->toOpen = {"/clips/c.mp4", "/clips/a.mov", "/clips/b.mkv"};
    rig->presentOpenPanel();
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"c.mp4:running", "a.mov:queued", "b.mkv:queued"}));
    EXPECT_EQ(rig.dialogs->openDialogs, 2);
    EXPECT_TRUE(rig.settle());
}

} // namespace
