// The window model's parts on their own: a list, the scripted backend, and the threads and mailbox the
// model would lend them, with no model around.

#include "ModelFakes.h"

#include "app/model/AnalysisList.h"
#include "app/model/AnalysisQueue.h"
#include "app/model/Exports.h"
#include "app/model/Rescorer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

namespace fs = std::filesystem;
using Case = FileAnalysis::Status::Case;

// What a part borrows from its owner. The mailbox closes before the threads join, as in the model.
struct Lent {
    QObject owner;
    std::shared_ptr<MainThreadMailbox> mailbox = std::make_shared<MainThreadMailbox>(&owner);
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    AnalysisList list;
    TaskThreads threads;
    ~Lent() { mailbox->close(); }
};

FileAnalysis entryFor(const std::string& id, const fs::path& url, FileAnalysis::Status status) {
    FileAnalysis entry;
    entry.id = id;
    entry.url = url;
    entry.status = std::move(status);
    return entry;
}

// The model relies on this order: the outcome is in the entry when the owner hears of it, the queue
// still counts as working while the owner finishes, and the next file runs before the owner saves.
TEST(AnalysisQueue, TheOwnerHearsEachOutcomeWhileItWorksAndTheNextFileRunsBeforeTheEnd) {
    Lent lent;
    lent.list.insert(entryFor("a", "/clips/a.mp4", FileAnalysis::Status::queued()));
    lent.list.insert(entryFor("b", "/clips/b.mp4", FileAnalysis::Status::queued()));
    std::vector<std::string> events;
    AnalysisQueue* self = nullptr;
    auto state = [&](const std::string& id) {
        auto index = lent.list.indexOf(id);
        return id + (index ? ":" + toString(lent.list[*index].status.kind()) : ":gone");
    };
    AnalysisQueue queue(
        lent.backend, lent.mailbox, lent.threads, lent.list,
        {.analysed = [&](const std::string& id,
                         const std::optional<std::string>&) { events.push_back("analysed " + state(id)); },
         .ending =
             [&] { events.push_back(std::string("ending ") + (self->isWorking() ? "working" : "idle")); },
         .ended = [&] { events.push_back("ended " + state("b")); }});
    self = &queue;

    lent.backend->hold("b.mp4");
    queue.pump();
    queue.pump(); // one at a time
    EXPECT_EQ(state("a") + " " + state("b"), "a:running b:queued");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, 10000));
    EXPECT_EQ(events, (std::vector<std::string>{"analysed a:done", "ending working", "ended b:running"}));

    // An entry that left the list is not heard of, but its run still ends and frees the queue.
    events.clear();
    queue.stop("b");
    lent.list.erase(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 10000));
    EXPECT_EQ(events, (std::vector<std::string>{"ending working", "ended b:gone"}));
    EXPECT_FALSE(queue.isWorking());
    EXPECT_EQ(lent.backend->started(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(lent.backend->stopped(), std::vector<std::string>{"b.mp4"});
}

// A background rescore's result is taken only while its entry still holds the description the rescore
// started from and is not waiting for or running a new analysis; a rewritten description is looked at
// anew.
TEST(Rescorer, ABackgroundResultIsTakenOnlyByTheDescriptionItStartedFrom) {
    struct Row {
        const char* meanwhile;
        std::function<void(AnalysisList&)> change;
        Case status;
        const char* reportName; // of the entry's report afterwards, when it is finished
        std::size_t rescores;
    };
    const Row rows[] = {
        {"nothing", [](AnalysisList&) {}, Case::done, "a.mp4 rescored", 1},
        {"the description was written again", [](AnalysisList& list) { list.setMedia(0, list[0].media); },
         Case::done, "a.mp4 rescored", 2},
        {"the entry was queued again",
         [](AnalysisList& list) { list.setStatus(0, FileAnalysis::Status::queued()); }, Case::queued, "", 1},
        {"the entry runs again",
         [](AnalysisList& list) { list.setStatus(0, FileAnalysis::Status::running()); }, Case::running, "",
         1},
        {"the file is missing",
         [](AnalysisList& list) { list.setStatus(0, FileAnalysis::Status::missing()); }, Case::missing, "",
         1},
    };
    for (const auto& row : rows) {
        Lent lent;
        fs::path url = "/nowhere/a.mp4"; // a missing entry's file stays gone
        Analyzer::Result analysed = resultFor(url);
        FileAnalysis entry = entryFor("a", url, FileAnalysis::Status::done(analysed.report));
        entry.media = analysed.media;
        lent.list.insert(std::move(entry));
        lent.backend->lack("a.mp4");
        lent.backend->hold("rescore a.mp4");
        int finished = 0;
        int requeued = 0;
        Rescorer rescorer(lent.backend, lent.mailbox, lent.threads, lent.list,
                          {.changed = [&] { ++finished; }, .requeued = [&] { ++requeued; }});

        rescorer.rescore(0);
        rescorer.rescore(0); // one background rescore per entry
        ASSERT_TRUE(QTest::qWaitFor([&] { return lent.backend->rescored().size() == 1; }, 10000));
        row.change(lent.list);
        lent.backend->release("rescore a.mp4");
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == static_cast<int>(row.rescores); }, 10000))
            << row.meanwhile;

        EXPECT_EQ(lent.backend->rescored().size(), row.rescores) << row.meanwhile;
        const FileAnalysis& after = lent.list[0];
        EXPECT_EQ(toString(after.status.kind()), toString(row.status)) << row.meanwhile;
        if (row.status == Case::done) {
            EXPECT_EQ(after.status.report()->fileName, row.reportName) << row.meanwhile;
        }
        EXPECT_EQ(after.media && after.media->signal.has_value(), row.status == Case::done) << row.meanwhile;
        EXPECT_EQ(requeued, 0);
    }
}

// The save dialog runs the event loop, so the selection can move while it is open: the PDF of the
// selected file takes the selection as it is once the dialog closed.
TEST(Exports, ThePDFOfTheSelectedFileTakesTheSelectionAsTheDialogLeavesIt) {
    struct MovingDialogs : ScriptedDialogs {
        std::function<void()> whileOpen;
        std::optional<fs::path> chooseSaveLocation(const SaveRequest& request) override {
            whileOpen();
            return ScriptedDialogs::chooseSaveLocation(request);
        }
    };
    Lent lent;
    fs::path folder = scratchFolder("pdf-selection");
    lent.list.insert(
        entryFor("a", "/clips/a.mp4", FileAnalysis::Status::done(resultFor("/clips/a.mp4").report)));
    lent.list.insert(entryFor("b", "/clips/b.mp4", FileAnalysis::Status::queued()));
    std::optional<std::string> selection = "a";
    std::vector<std::optional<std::string>> told;
    MovingDialogs dialogs;
    dialogs.whileOpen = [&] { selection = "b"; };
    dialogs.answers = {folder / "a.pdf"};
    RecordingDesktop desktop;
    Exports exports(
        lent.mailbox, lent.threads, lent.list, dialogs, desktop,
        {.selection = [&] { return selection; },
         .tell = [&](std::optional<std::string> message) { told.push_back(std::move(message)); }});

    exports.exportReviewPDF(Exports::Scope::selectedFile);
    EXPECT_EQ(dialogs.defaultNames, std::vector<std::string>{"a report.pdf"});
    EXPECT_EQ(told, std::vector<std::optional<std::string>>{"Select a file to export."});
    EXPECT_EQ(lent.threads.count(), 0u);
    EXPECT_FALSE(fs::exists(folder / "a.pdf"));
}

} // namespace
