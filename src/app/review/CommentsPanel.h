#pragma once

// The review side panel of a finished file's report: the sign-off block, the number of notes, the list
// of detected events and notes, and the composer in which a note is written at the playhead's frame
// and drawn on the picture. Everything it shows lives in the shown file's review side, looked up at
// every read and action; the panel keeps only the focus of its note field.

#include "app/model/AppModel.h"
#include "app/playback/ReviewSide.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace trellmoor {

class CommentRow;
class EventRow;
class SignOffBlock;
class StyledLabel;

// The note field: grows from one to four lines, Return submits and Shift+Return starts a new line; it
// never takes dropped files (they go on to the window). A text field that edits, so the keyboard
// transport leaves its keys alone while it has the focus.
class NoteField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;
    explicit NoteField(QWidget* parent = nullptr);
    // The lines the field shows now: its text's lines, 1 to 4.
    int visibleLines() const;

signals:
    void submitted();
    void focusGained();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

// A tool of the composer's tool row: its symbol on an accent tint while it is the current tool.
class ToolSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolSymbolButton(AnnotationTool tool, QWidget* parent = nullptr);
    AnnotationTool tool() const { return tool_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override { return {20, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnnotationTool tool_;
    bool highlighted_ = false;
};

class CommentsPanel : public QWidget {
    Q_OBJECT
public:
    // `side` finds the shown file's review side at each call (nothing without a player);
    // `onSignOffChange` runs after each click of the sign-off block.
    CommentsPanel(std::function<ReviewSide*()> side, std::function<void()> onSignOffChange,
                  QWidget* parent = nullptr);
    ~CommentsPanel() override;
    // The panel of the model's current player, following it when the model replaces it.
    static CommentsPanel* forModel(AppModel& model, std::function<void()> onSignOffChange, QWidget* parent);

    // Observes the review side found now (call when the side may have been replaced) and redraws.
    void followSide();
    // Redraws from the review side at once; changes of the side redraw once per event-loop turn.
    void refresh();

    bool fieldFocused() const { return fieldFocused_; }

    // Wide enough for the sign-off buttons' titles and for the whole tool row (with its undo button and
    // the longest timecode), which comes and goes while notes are written: the panel keeps one width.
    QSize minimumSizeHint() const override;

    // ---- Parts, for tests and the screenshots
    SignOffBlock* signOffBlock() const { return signOff_; }
    StyledLabel* countLabel() const { return count_; }
    bool showsEmptyState() const;
    // The list's rows and labels in order, as shown.
    const std::vector<EventRow*>& eventRows() const { return eventRows_; }
    const std::vector<CommentRow*>& commentRows() const { return commentRows_; }
    StyledLabel* detectedCountLabel() const { return detectedCount_; }
    QWidget* notesLabel() const { return notesLabel_; }
    QWidget* detectedHeader() const { return detectedHeader_; }
    QWidget* toolRow() const { return toolRow_; }
    QWidget* actionRow() const { return actionRow_; }
    ToolSymbolButton* toolButton(AnnotationTool tool) const;
    QToolButton* inkMenuButton() const { return inkMenu_; }
    QToolButton* undoButton() const { return undo_; }
    StyledLabel* playheadLabel() const { return playhead_; }
    NoteField* noteField() const { return field_; }
    QToolButton* drawButton() const { return draw_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    // Why the last note did not reach the disk; hidden while there is no such failure.
    StyledLabel* noteFailureLabel() const { return noteFailure_; }
    QScrollArea* list() const { return list_; }
    // Everything above the composer: the sign-off block, the header and the list.
    QScrollArea* upperArea() const { return upper_; }
    // The panel is too low for its list beside the sign-off block and the header: the list shows all
    // its rows and everything above the composer scrolls as one.
    bool scrollsAsOne() const { return compact_; }
    // The least height at which the list can be read: its section label and two findings of two lines.
    static int readableListHeight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes everything above the composer to the panel's height, scrolling as one when the list would
    // get less than a readable height.
    void fitUpper();
    ReviewSide* side() const;
    void scheduleRefresh();
    void buildComposer(QVBoxLayout* column);
    void refreshList(ReviewSide* side, const std::vector<SignalEvent>& events,
                     const std::vector<ReviewComment>& comments, double rate);
    void fieldFocusChanged(bool focused);
    void save();
    void cancel();
    void drawOnThisFrame();

    std::function<ReviewSide*()> side_;
    QMetaObject::Connection observed_;
    bool refreshPending_ = false;
    bool fieldFocused_ = false;
    bool syncingField_ = false;

    QScrollArea* upper_;
    QWidget* upperContent_;
    bool compact_ = false;
    bool fitting_ = false;
    SignOffBlock* signOff_;
    QWidget* header_;
    StyledLabel* count_;
    QStackedWidget* body_;
    QWidget* emptyState_;
    QScrollArea* list_;
    QWidget* listContent_;
    QVBoxLayout* listColumn_;
    // What the list's rows were made from; rows are made again only when it changes.
    std::vector<std::string> shownEventIDs_;
    std::vector<ReviewComment> shownComments_;
    double shownRate_ = 0;
    bool listBuilt_ = false;
    std::vector<EventRow*> eventRows_;
    std::vector<CommentRow*> commentRows_;
    QWidget* detectedHeader_ = nullptr;
    StyledLabel* detectedCount_ = nullptr;
    QWidget* notesLabel_ = nullptr;

    QWidget* toolRow_;
    std::vector<ToolSymbolButton*> toolButtons_;
    QToolButton* inkMenu_;
    QToolButton* undo_;
    StyledLabel* playhead_;
    NoteField* field_;
    QToolButton* draw_;
    QWidget* actionRow_;
    QPushButton* cancel_;
    QPushButton* save_;
    StyledLabel* noteFailure_;
};

} // namespace trellmoor
