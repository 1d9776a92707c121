/*
 * Puts up a tool button that opens a pop-over of profile checkboxes, and keeps both in step with
 * one AppModel. A click on a box or shortcut writes the enabled IDs to the model and then rescores
 * the files; the model's enabledProfileIDsChanged signal brings the choice back to the boxes and
 * the button's text, so the model stays the one place that holds it. Each opening makes a new
 * pop-over, which deletes itself on closing. Its hidden and closedFromAnchor signals tell the
 * button to look released and to swallow the click that belongs to the closing press.
 */
#include "app/window/ProfileMenu.h"

#include "app/widgets/Style.h"
#include "app/widgets/Symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace trellmoor {

std::string profileMenuSummary(const AppModel& model) {
    std::vector<Profile> enabled = model.enabledProfiles();
    if (enabled.empty())
        return "No platforms selected";
    // A single profile shows its short name, or its full name when it has none. From two on only
    // the number shows: three enabled profiles give "Checking 3 platforms".
    if (enabled.size() == 1)
        return "Checking " + enabled.front().shortName.value_or(enabled.front().name);
    return "Checking " + std::to_string(enabled.size()) + " platforms";
}

namespace {

constexpr int contentWidth = 280;
// Long enough for the window system to hand the closing press back, short enough for a real next click.
constexpr int bounceMs = 250;

// Every change rescores every listed file, so reports follow the choice at once. The count is taken
// once: rescoring never adds or removes entries.
void rescoreAll(AppModel& model) {
    int count = static_cast<int>(model.analyses().size());
    for (int index = 0; index < count; ++index)
        model.rescore(index);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QColor ink = parent->palette().color(QPalette::WindowText);
    ink.setAlphaF(0.15f);
    // HexArgb keeps the 0.15 alpha in the colour's name; the default form would drop it and draw a
    // full-strength line. The colour is fixed here, so a later palette change shows only once the
    // pop-over is built anew.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ink.name(QColor::HexArgb)));
    return line;
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* header = new QLabel(text, parent);
    header->setFont(Style::font(Style::TextStyle::caption, QFont::Medium));
    QPalette palette = header->palette();
    QColor ink = palette.color(QPalette::WindowText);
    ink.setAlphaF(0.55f);
    palette.setColor(QPalette::WindowText, ink);
    header->setPalette(palette);
    return header;
}

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Style::font(Style::TextStyle::callout));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; background: none; }"));
    return button;
}

} // namespace

// ---- ProfileMenuContent

ProfileMenuContent::ProfileMenuContent(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    setFixedWidth(contentWidth);

    // The boxes a shade off the pop-over's ground, so an empty one still shows where it is.
    QPalette boxPalette = palette();
    boxPalette.setColor(QPalette::Base, Style::mix(boxPalette.color(QPalette::Window),
                                                   boxPalette.color(QPalette::WindowText), 0.12));
    // The order of the rows is the order on screen. A profile whose group has no row gets no box,
    // although Select All would still enable it, so a new group needs its row here.
    const std::pair<ProfileGroup, const char*> groups[] = {{ProfileGroup::digital, "Digital / CTV"},
                                                           {ProfileGroup::broadcast, "Broadcast"},
                                                           {ProfileGroup::recommendation, "Recommendations"}};
    for (const auto& [group, title] : groups) {
        auto* section = new QVBoxLayout;
        section->setSpacing(7);
        section->addWidget(sectionHeader(QString::fromUtf8(title), this));
        for (const auto& profile : model.profiles()) {
            if (profile.group != group)
                continue;
            auto* box = new QCheckBox(QString::fromStdString(profile.name), this);
            box->setPalette(boxPalette);
            // `clicked` comes from the user alone; the model's own changes set the box without it.
            connect(box, &QCheckBox::clicked, this, [this, id = profile.id] {
                // Qt has already flipped the box when `clicked` arrives; the toggle brings the
                // model level with it. The rescoring comes second so that it works from the new
                // choice. The handler keeps its own copy of the ID because the loop variable is
                // gone by then.
                model_.toggle(id);
                rescoreAll(model_);
            });
            // Filed by profile ID for refresh() and checkbox(); the box itself belongs to this
            // frame as its Qt parent.
            boxes_[profile.id] = box;
            section->addWidget(box);
        }
        stack->addLayout(section);
        stack->addWidget(divider(this));
    }

    auto* shortcuts = new QHBoxLayout;
    shortcuts->setSpacing(14);
    selectAll_ = linkButton(QStringLiteral("Select All"), this);
    selectNone_ = linkButton(QStringLiteral("Select None"), this);
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        std::set<std::string> all;
        for (const auto& profile : model_.profiles())
            all.insert(profile.id);
        // The whole set is replaced in one step rather than toggled ID by ID, so one rescoring is
        // enough and boxes already ticked stay ticked.
        model_.setEnabledProfileIDs(std::move(all));
        rescoreAll(model_);
    });
    connect(selectNone_, &QPushButton::clicked, this, [this] {
        model_.setEnabledProfileIDs({});
        rescoreAll(model_);
    });
    shortcuts->addWidget(selectAll_);
    shortcuts->addWidget(selectNone_);
    shortcuts->addStretch(1);
    stack->addLayout(shortcuts);

    connect(&model, &AppModel::enabledProfileIDsChanged, this, &ProfileMenuContent::refresh);
    // The signal reports later changes only, so the first state is read here, once boxes_ is
    // complete.
    refresh();
}

// Null when the ID has no box.
QCheckBox* ProfileMenuContent::checkbox(const std::string& profileID) const {
    auto it = boxes_.find(profileID);
    return it == boxes_.end() ? nullptr : it->second;
}

// Sets every box from the model's set instead of tracking what changed, so running it at any time,
// or twice, does no harm.
void ProfileMenuContent::refresh() {
    for (const auto& [id, box] : boxes_)
        box->setChecked(model_.enabledProfileIDs().count(id) > 0);
}

// ---- ProfilePopover

ProfilePopover::ProfilePopover(AppModel& model, QWidget* anchor)
    : QFrame(anchor, Qt::Popup), anchor_(anchor) {
    // Closing deletes the pop-over, so whoever keeps a pointer to it needs a guarded one;
    // ProfileMenu holds a QPointer, which turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("profilePopover"));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.2f);
    // The selector goes by object name because the content and its labels are QFrames too, and a
    // rule for the type would give each of them the border.
    setStyleSheet(QStringLiteral("#profilePopover { background: palette(window); border: 1px solid %1; "
                                 "border-radius: 8px; }")
                      .arg(edge.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new ProfileMenuContent(model, this);
    column->addWidget(content_);
}

void ProfilePopover::place() {
    // The position below is worked out from width() and size(), so the layout must settle first.
    // Under an anchor 100 wide at global x 500, a pop-over 280 wide starts at 550 - 140 = 410.
    adjustSize();
    if (!anchor_)
        return;
    QPoint bottomCentre = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, anchor_->height()));
    QRect frame(QPoint(bottomCentre.x() - width() / 2, bottomCentre.y() + 6), size());
    if (QScreen* screen = anchor_->screen()) {
        QRect area = screen->availableGeometry();
        // The right edge is corrected before the left, so on a screen narrower than the pop-over
        // the left edge wins and the start of the text stays visible.
        if (frame.right() > area.right())
            frame.moveRight(area.right());
        if (frame.left() < area.left())
            frame.moveLeft(area.left());
    }
    move(frame.topLeft());
}

void ProfilePopover::mousePressEvent(QMouseEvent* event) {
    // The press that closes the pop-over would be handed on to whatever lies under it. On the button
    // that opened it, that would open it again at once; there the press ends with the closing.
    if (!rect().contains(event->position().toPoint())) {
        // Compared in global coordinates, because the event's own position is relative to the
        // pop-over and not to the button.
        bool onAnchor = anchor_ && QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size())
                                       .contains(event->globalPosition().toPoint());
        // Written for both outcomes, so a press elsewhere outside is still handed on to what it
        // hits.
        setAttribute(Qt::WA_NoMouseReplay, onAnchor);
        if (onAnchor)
            emit closedFromAnchor();
    }
    // The closing happens here: QWidget closes a popup on a press outside its rectangle. The
    // attribute and the signal above must therefore come first.
    QFrame::mousePressEvent(event);
}

void ProfilePopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit hidden();
}

// ---- ProfileMenu

ProfileMenu::ProfileMenu(AppModel& model, bool compact, QWidget* parent)
    : QToolButton(parent), model_(model), compact_(compact), bounceMs_(bounceMs) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, &ProfileMenu::flip);
    connect(&model, &AppModel::enabledProfileIDsChanged, this, &ProfileMenu::refresh);
    connect(&model, &AppModel::profilesChanged, this, &ProfileMenu::refresh);
    refresh();
}

void ProfileMenu::flip() {
    // A default QDeadlineTimer has already expired, so clicks pass until closedFromAnchor starts
    // the period.
    if (!bounce_.hasExpired()) {
        // One closing press accounts for one click; ending the period here lets a quick second
        // click open the pop-over.
        bounce_ = QDeadlineTimer();
        return;
    }
    if (showing()) {
        popover_->close();
        return;
    }
    popover_ = new ProfilePopover(model_, this);
    connect(popover_, &ProfilePopover::hidden, this, [this] { setDown(false); });
    connect(popover_, &ProfilePopover::closedFromAnchor, this,
            [this] { bounce_ = QDeadlineTimer(bounceMs_); });
    // Placed before it is shown, so it does not appear elsewhere and then jump.
    popover_->place();
    popover_->show();
}

// The button lies on the fixed ground (the toolbar, the drop zone) in every appearance.
void ProfileMenu::refresh() {
    setIcon(Symbols::icon("checklist", Style::color(Style::ColorRole::primary)));
    setText(QString::fromStdString(compact_ ? std::string("Profiles") : profileMenuSummary(model_)));
}

QWidget* makeProfileMenu(AppModel& model, bool compact, QWidget* parent) {
    return new ProfileMenu(model, compact, parent);
}

} // namespace trellmoor
