#include "app/report/ReportView.h"

#include "app/model/Appearance.h"
#include "app/player/PlayerPaneHost.h"
#include "app/report/MeasurementsStrip.h"
#include "app/report/ReportBlocks.h"
#include "app/review/CommentsPanel.h"
#include "app/widgets/MiddleElidedLabel.h"
#include "app/widgets/Style.h"
#include "app/widgets/StyledLabel.h"

#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace trellmoor {

namespace {

using Style::ColorRole;
using Style::TextStyle;

constexpr int panelMinimumWidth = 200;
constexpr int panelIdealWidth = 230;
constexpr int panelMaximumWidth = 300;
constexpr int columnMinimumWidth = 420;
constexpr int stackedPanelHeight = 220;

bool sameSection(const std::optional<ProfileReport>& a, const std::optional<ProfileReport>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    Json left;
    Json right;
    to_json(left, *a);
    to_json(right, *b);
    return left == right;
}

} // namespace

ReportView::ReportView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::ground());
    setPalette(colours);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; }").arg(Theme::hairline().name()));
    stackHost_ = new QWidget(this);
    stack_ = new QVBoxLayout(stackHost_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    root->addWidget(splitter_);
    root->addWidget(stackHost_);
    stackDivider_ = makeDivider(stackHost_);

    // The results column.
    scroll_ = new QScrollArea(stackHost_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Every block fits the column's width, wrapping or shortening what it shows; nothing scrolls sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // Tab goes to the controls in the column, which it scrolls into view, not to the column itself,
    // which shows no focus; a click on the page still takes the focus from a text field.
    scroll_->setFocusPolicy(Qt::ClickFocus);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    // The column is always the viewport's width: a block that asks for more is cut, never the page
    // pushed past the window's edge with the controls beyond it.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* blocks = new QVBoxLayout(column);
    blocks->setContentsMargins(20, 20, 20, 20);
    blocks->setSpacing(18);

    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    // A delivery master's name can be longer than the column: one line, shortened in the middle so the
    // version and extension stay, the whole name in its tooltip.
    fileName_ = new MiddleElidedLabel(QString(), column);
    fileName_->setFont(Style::font(TextStyle::title3, QFont::DemiBold));
    auto* summaryLine = new StyledLabel("", TextStyle::caption, ColorRole::secondary, column);
    summaryLine->setMonospaced(true);
    summaryLine_ = summaryLine;
    summaryLine_->setWordWrap(true);
    header->addWidget(fileName_);
    header->addWidget(summaryLine_);
    blocks->addLayout(header);

    playerPane_ = new PlayerPaneHost(model, PlayerPaneHost::Mode::report, nullptr, column);
    blocks->addWidget(playerPane_);
    signOffBand_ = new SignOffBand(column);
    blocks->addWidget(signOffBand_);
    notesNotice_ = new StyledLabel("", TextStyle::caption, ColorRole::warn, column);
    notesNotice_->setWordWrap(true);
    notesNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notesNotice_->hide();
    blocks->addWidget(notesNotice_);
    verdict_ = new VerdictSummary(column);
    blocks->addWidget(verdict_);
    strip_ = new MeasurementsStrip(column);
    blocks->addWidget(strip_);

    auto* sections = new QWidget(column);
    sectionsColumn_ = new QVBoxLayout(sections);
    sectionsColumn_->setContentsMargins(0, 0, 0, 0);
    sectionsColumn_->setSpacing(0);
    sectionsColumn_->addWidget(makeDivider(sections));
    blocks->addWidget(sections);

    message_ = new StyledLabel("", TextStyle::caption, ColorRole::secondary, column);
    message_->setWordWrap(true);
    blocks->addWidget(message_);
    blocks->addStretch(1);
    scroll_->setWidget(column);
    column->setAutoFillBackground(false); // the page's ground shows through, as beside the list

    panel_ = CommentsPanel::forModel(
        model, [this] { model_.refreshSignOffs(); }, stackHost_);

    connect(&model, &AppModel::playerChanged, this, &ReportView::followPlayer);
    followPlayer();
}

void ReportView::setReport(const FileReport& report) {
    const bool otherFile = !report_ || report_->filePath != report.filePath;
    report_ = report;
    if (otherFile) {
        expanded_.clear();
        requestPlayerSync();
    }
    refresh();
}

void ReportView::toggle(const std::string& profileID) {
    if (!expanded_.erase(profileID))
        expanded_.insert(profileID);
    refreshSections();
}

void ReportView::refresh() {
    if (!report_)
        return;
    fileName_->setText(QString::fromStdString(report_->fileName));
    summaryLine_->setText(QString::fromStdString(report_->summaryLine));
    verdict_->setReport(*report_);
    refreshStrip();
    refreshSections();
    refreshPlayerFacts(true);
}

void ReportView::refreshStrip() {
    strip_->setVisible(report_->measurements.has_value());
    if (!report_->measurements)
        return;
    MeasurementsStrip::Inputs inputs;
    inputs.measurements = *report_->measurements;
    const std::vector<Profile> scoredAgainst = profilesOfReport(*report_, model_.profiles());
    inputs.loudnessTarget = LoudnessTarget::across(scoredAgainst);
    inputs.truePeakRule = TruePeakRule::across(scoredAgainst);
    if (auto media = model_.selectedMedia()) {
        if (media->signal)
            inputs.channelSeries = media->signal->channelSeries;
        if (media->audio)
            inputs.channelLayout = media->programme().layout; // the meters show the programme
    }
    inputs.playheadSeconds = facts_.currentSeconds;
    inputs.video = report_->video;
    strip_->setInputs(inputs);
}

void ReportView::refreshSections() {
    if (!report_)
        return;
    const std::vector<ProfileReport> rows = sectionRows(*report_, facts_.captionSection);
    QWidget* host = sectionsColumn_->parentWidget();
    while (sections_.size() < rows.size()) {
        auto* section = new ProfileDisclosure(host);
        auto* divider = makeDivider(host);
        sectionsColumn_->addWidget(section);
        sectionsColumn_->addWidget(divider);
        section->show();
        divider->show();
        // The row's id is read when it is clicked: the same widget shows whichever row has its place.
        connect(section, &ProfileDisclosure::toggled, this,
                [this, section] { toggle(section->profile().profileID); });
        sections_.push_back(section);
        sectionDividers_.push_back(divider);
    }
    while (sections_.size() > rows.size()) {
        delete sections_.back();
        delete sectionDividers_.back();
        sections_.pop_back();
        sectionDividers_.pop_back();
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        sections_[i]->setProfile(rows[i], expanded_.count(rows[i].profileID) > 0);
}

void ReportView::refreshPlayerFacts(bool captionsToo) {
    ReportPlayerFacts facts = reportPlayerFacts(model_.player(), captionsToo);
    if (!captionsToo)
        facts.captionSection = facts_.captionSection;
    const bool captionsChanged = !sameSection(facts.captionSection, facts_.captionSection);
    facts_ = std::move(facts);

    signOffBand_->setVisible(facts_.signOff.has_value());
    if (facts_.signOff)
        signOffBand_->setSignOff(*facts_.signOff);
    notesNotice_->setVisible(facts_.notesNotice.has_value());
    notesNotice_->setText(facts_.notesNotice ? QString::fromStdString(*facts_.notesNotice) : QString());
    message_->setVisible(facts_.message.has_value());
    message_->setText(facts_.message ? QString::fromStdString(*facts_.message) : QString());
    strip_->setPlayheadSeconds(facts_.currentSeconds);
    if (captionsChanged)
        refreshSections();
}

void ReportView::followPlayer() {
    delete watch_.data();
    PlayerHandle* player = model_.player();
    if (player) {
        watch_ = new QObject(this);
        watchReportPlayer(
            player, watch_, [this] { refreshPlayerFacts(false); }, [this] { refreshPlayerFacts(true); });
    }
    playerPane_->setVisible(player != nullptr);
    applyLayout();
    refreshPlayerFacts(true);
}

void ReportView::applyLayout() {
    const ReportLayout wanted = reportLayout(model_.player() != nullptr, width());
    if (layoutApplied_ && wanted == layout_)
        return;
    layout_ = wanted;
    layoutApplied_ = true;
    // The same column and panel move between the two arrangements; neither is made again.
    switch (wanted) {
    case ReportLayout::split: {
        splitter_->insertWidget(0, scroll_);
        splitter_->insertWidget(1, panel_);
        scroll_->setMinimumWidth(columnMinimumWidth);
        // The panel is never narrower than its sign-off buttons' titles need in this font.
        const int panelLeast =
            std::clamp(panel_->minimumSizeHint().width(), panelMinimumWidth, panelMaximumWidth);
        const int panelIdeal = std::max(panelIdealWidth, panelLeast);
        panel_->setMinimumSize(panelLeast, 0);
        panel_->setMaximumSize(panelMaximumWidth, QWIDGETSIZE_MAX);
        splitter_->setStretchFactor(0, 1);
        splitter_->setStretchFactor(1, 0);
        splitter_->setSizes({std::max(columnMinimumWidth, width() - panelIdeal - 1), panelIdeal});
        scroll_->show();
        panel_->show();
        stackHost_->hide();
        splitter_->show();
        break;
    }
    case ReportLayout::stacked:
    case ReportLayout::columnOnly: {
        const bool withPanel = wanted == ReportLayout::stacked;
        scroll_->setMinimumWidth(0);
        stack_->addWidget(scroll_, 1);
        stack_->addWidget(stackDivider_);
        stack_->addWidget(panel_);
        panel_->setMinimumSize(0, stackedPanelHeight);
        panel_->setMaximumSize(QWIDGETSIZE_MAX, stackedPanelHeight);
        scroll_->show();
        stackDivider_->setVisible(withPanel);
        panel_->setVisible(withPanel);
        splitter_->hide();
        stackHost_->show();
        break;
    }
    }
}

void ReportView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void ReportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back on screen, perhaps after another status of the same file: the model may have let its
    // player go meanwhile.
    if (report_)
        requestPlayerSync();
}

void ReportView::requestPlayerSync() {
    // Never from inside the model's signal that brought the report: at the next turn of the loop.
    if (syncPending_)
        return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        model_.syncPlayer();
    });
}

} // namespace trellmoor
