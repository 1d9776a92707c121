#pragma once

// The control that picks the platforms every file is scored against: a button labelled with the
// "checklist" symbol and "Profiles" (in the toolbar) or a summary of the choice (in the drop zone), which
// opens a pop-over with one checkbox per profile, grouped as "Digital / CTV", "Broadcast" and
// "Recommendations", and the "Select All" and "Select None" shortcuts. Every change is written to the
// model and then every listed file is rescored, so reports follow the choice at once.

#include "app/model/AppModel.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QPushButton;

namespace trellmoor {

// "No platforms selected", "Checking <short name>" or "Checking <n> platforms".
std::string profileMenuSummary(const AppModel& model);

// The pop-over's content: the three sections, then the two shortcuts. The checkboxes follow the model;
// setting them from the model never counts as a click.
class ProfileMenuContent : public QFrame {
    Q_OBJECT
public:
    ProfileMenuContent(AppModel& model, QWidget* parent = nullptr);

    QCheckBox* checkbox(const std::string& profileID) const;
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* selectNoneButton() const { return selectNone_; }

private:
    void refresh();

    AppModel& model_;
    std::map<std::string, QCheckBox*> boxes_;
    QPushButton* selectAll_ = nullptr;
    QPushButton* selectNone_ = nullptr;
};

// The pop-over window hanging from the button. A press outside closes it; a press on its own button
// closes it without the press reaching the button again, so that press does not open it anew.
class ProfilePopover : public QFrame {
    Q_OBJECT
public:
    ProfilePopover(AppModel& model, QWidget* anchor);
    ProfileMenuContent* content() const { return content_; }
    // Puts the pop-over below the anchor, centred on it and kept on the anchor's screen.
    void place();

signals:
    void hidden();
    // A press on the anchor button closed the pop-over.
    void closedFromAnchor();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
    ProfileMenuContent* content_ = nullptr;
};

class ProfileMenu : public QToolButton {
    Q_OBJECT
public:
    ProfileMenu(AppModel& model, bool compact, QWidget* parent = nullptr);

    bool showing() const { return popover_ && popover_->isVisible(); }
    ProfilePopover* popover() const { return popover_; }
    // How long after a press on the button closed the pop-over a click still counts as that press;
    // tests that judge which press is swallowed, not the machine's speed, make it long.
    void setBounceWindow(int ms) { bounceMs_ = ms; }

private:
    void flip();
    void refresh();

    AppModel& model_;
    bool compact_;
    QPointer<ProfilePopover> popover_;
    // Until this expires, a click is the press that just closed the pop-over coming back to the button
    // (the window system hands that press on once the pop-over lets the pointer go).
    QDeadlineTimer bounce_;
    int bounceMs_;
};

QWidget* makeProfileMenu(AppModel& model, bool compact, QWidget* parent);

} // namespace trellmoor
