/*
 * Keeps the scope switches in the application's settings and builds the menu entries that show
 * them. The settings keys double as entry ids, so the id of a chosen entry goes straight to
 * toggled(), which answers a changed copy; storing that copy is a separate call to
 * saveScopeOptions().
 */
#include "app/playback/ScopesMenu.h"

#include <QSettings>

namespace trellmoor {

namespace {

// Loading and saving both come through here, so they reach the same store. QSettings cannot be
// copied; returning it works because the object is built directly in the caller.
QSettings applicationSettings() {
    return QSettings(QStringLiteral("Trellmoor"), QStringLiteral("Trellmoor"));
}

} // namespace

ScopeOptions loadScopeOptions() {
    return loadScopeOptions(applicationSettings());
}

ScopeOptions loadScopeOptions(const QSettings& settings) {
    // The values are matched by position, so their order must follow the members of ScopeOptions.
    return {settings.value(ScopeKeys::waveform, false).toBool(),
            settings.value(ScopeKeys::parade, false).toBool(),
            settings.value(ScopeKeys::vectorscope, false).toBool(),
            settings.value(ScopeKeys::outOfRange, false).toBool()};
}

void saveScopeOptions(const ScopeOptions& options) {
    QSettings settings = applicationSettings();
    saveScopeOptions(options, settings);
}

void saveScopeOptions(const ScopeOptions& options, QSettings& settings) {
    settings.setValue(ScopeKeys::waveform, options.waveform);
    settings.setValue(ScopeKeys::parade, options.parade);
    settings.setValue(ScopeKeys::vectorscope, options.vectorscope);
    settings.setValue(ScopeKeys::outOfRange, options.outOfRange);
}

namespace ScopesMenu {

std::string symbol(const ScopeOptions& options) {
    return options.anyOn() ? "waveform.circle.fill" : "waveform.circle";
}

std::vector<ChecklistItem> items(const ScopeOptions& options) {
    using Kind = ChecklistItem::Kind;
    return {
        {Kind::toggle, ScopeKeys::waveform, "Waveform", options.waveform, true},
        {Kind::toggle, ScopeKeys::parade, "RGB parade", options.parade, true},
        {Kind::toggle, ScopeKeys::vectorscope, "Vectorscope", options.vectorscope, true},
        {Kind::divider, "", "", false, true},
        {Kind::toggle, ScopeKeys::outOfRange, "Highlight out-of-range picture", options.outOfRange, true}};
}

// An id that matches no key, such as the empty one of a divider, gives the options back unchanged.
ScopeOptions toggled(const ScopeOptions& options, const std::string& id, bool on) {
    ScopeOptions result = options;
    if (id == ScopeKeys::waveform)
        result.waveform = on;
    else if (id == ScopeKeys::parade)
        result.parade = on;
    else if (id == ScopeKeys::vectorscope)
        result.vectorscope = on;
    else if (id == ScopeKeys::outOfRange)
        result.outOfRange = on;
    return result;
}

std::vector<ChecklistItem> pictureMenu(const GuideOptions& guides, AspectFamily aspect,
                                       bool hasDetectedPicture, const ScopeOptions* scopes) {
    auto list = GuidesMenu::items(guides, aspect, hasDetectedPicture);
    // A null pointer means the owner has no scopes, which differs from scopes that are all off:
    // those still get the divider, the heading and their unchecked switches.
    if (!scopes)
        return list;
    list.push_back({ChecklistItem::Kind::divider, "", "", false, true});
    list.push_back({ChecklistItem::Kind::heading, "", title, false, true});
    for (auto& item : items(*scopes))
        list.push_back(std::move(item));
    return list;
}

} // namespace ScopesMenu

} // namespace trellmoor
