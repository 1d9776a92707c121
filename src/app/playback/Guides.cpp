/*
 * Turns the user's guide switches into the list of marks to draw, and moves those switches to and
 * from the settings store. Loading and saving use the same keys, with the zone ids packed into one
 * JSON text. The builder takes the options, the frame's pixel size and an optional detected
 * picture, and appends guides in a fixed order that is also the order in which they are drawn. It
 * keeps no state, so equal inputs give equal lists.
 */
#include "app/playback/Guides.h"

#include "kit/base/Text.h"
#include "kit/profiles/PlatformZones.h"

#include <QSettings>

#include <array>

namespace trellmoor {

namespace {

// Both conversions walk this table, so a name written by toString() reads back as the same tint. A
// new tint needs a row here and a larger array size; without one toString() falls back to
// "neutral".
constexpr std::array<std::pair<Guide::Tint, const char*>, 5> tintNames{{{Guide::Tint::safe, "safe"},
                                                                        {Guide::Tint::social, "social"},
                                                                        {Guide::Tint::alert, "alert"},
                                                                        {Guide::Tint::ok, "ok"},
                                                                        {Guide::Tint::neutral, "neutral"}}};

// A detected picture this close to the frame (in pixels, each side) counts as filling it.
constexpr std::int64_t fillTolerance = 8;

// Centres a square of fractions by splitting what is left over between both sides: 0.93 gives an
// inset of 0.035, so the area runs from 0.035 to 0.965 of the width and of the height.
Guide safeArea(const char* id, double fraction, const char* label, Guide::LabelCorner corner) {
    double inset = (1 - fraction) / 2;
    return {id,   Guide::Kind::rect, {inset, inset, fraction, fraction}, Guide::Tint::safe, label, corner,
            false};
}

Guide line(const char* id, Guide::Kind kind, NormalizedRect rect) {
    return {id, kind, rect, Guide::Tint::neutral, std::nullopt, Guide::LabelCorner::topLeft, false};
}

// All or nothing: a single entry that is not a text empties the whole result. Parsing is told not
// to throw, so malformed text gives a discarded value, which fails the array test like any other
// wrong type.
std::set<std::string> zoneIDsFromText(const QString& text) {
    std::set<std::string> ids;
    Json list = Json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return {};
    for (const auto& id : list) {
        if (!id.is_string())
            return {};
        ids.insert(id.get<std::string>());
    }
    return ids;
}

// QSettings cannot be copied or moved, so it has to be built in the return statement itself; a
// named local returned from here would not compile.
QSettings applicationSettings() {
    return QSettings(QStringLiteral("Trellmoor"), QStringLiteral("Trellmoor"));
}

} // namespace

std::string toString(Guide::Tint tint) {
    for (auto [value, name] : tintNames)
        if (value == tint)
            return name;
    return "neutral";
}

// The match is exact, including case, and unlike toString() an unknown name gives nothing instead
// of neutral.
template <> std::optional<Guide::Tint> fromString<Guide::Tint>(std::string_view text) {
    for (auto [value, name] : tintNames)
        if (text == name)
            return value;
    return std::nullopt;
}

GuideOptions GuideOptions::loadFromDefaults() {
    return loadFromDefaults(applicationSettings());
}

GuideOptions GuideOptions::loadFromDefaults(const QSettings& settings) {
    GuideOptions options;
    options.safeAreas = settings.value(GuideKeys::safeAreas, false).toBool();
    options.thirds = settings.value(GuideKeys::thirds, false).toBool();
    options.detectedPicture = settings.value(GuideKeys::detectedPicture, false).toBool();
    // Ids are not checked against the catalogue. An unknown one is kept, saved again and counted
    // by anyOn(), but guides() draws nothing for it.
    options.platformZoneIDs = zoneIDsFromText(settings.value(GuideKeys::platformZones).toString());
    options.feedCrop = settings.value(GuideKeys::feedCrop, false).toBool();
    return options;
}

void GuideOptions::saveToDefaults() const {
    QSettings settings = applicationSettings();
    saveToDefaults(settings);
}

void GuideOptions::saveToDefaults(QSettings& settings) const {
    settings.setValue(GuideKeys::safeAreas, safeAreas);
    settings.setValue(GuideKeys::thirds, thirds);
    settings.setValue(GuideKeys::detectedPicture, detectedPicture);
    // A std::set iterates in ascending byte order already.
    Json ids = Json::array();
    for (const auto& id : platformZoneIDs)
        ids.push_back(id);
    settings.setValue(GuideKeys::platformZones, QString::fromStdString(ids.dump()));
    settings.setValue(GuideKeys::feedCrop, feedCrop);
}

namespace GuideBuilder {

std::vector<Guide> guides(const GuideOptions& options, std::int64_t frameWidth, std::int64_t frameHeight,
                          const std::optional<CropRect>& activePicture) {
    std::vector<Guide> out;
    // Also keeps the divisions by width and height further down away from zero.
    if (frameWidth < 1 || frameHeight < 1)
        return out;

    if (options.safeAreas) {
        out.push_back(safeArea("safe-93", 0.93, "93% content safe", Guide::LabelCorner::topLeft));
        out.push_back(safeArea("safe-90", 0.9, "90% title safe", Guide::LabelCorner::bottomLeft));
    }

    if (options.thirds) {
        out.push_back(line("third-v1", Guide::Kind::verticalLine, {1.0 / 3.0, 0, 0, 1}));
        out.push_back(line("third-v2", Guide::Kind::verticalLine, {2.0 / 3.0, 0, 0, 1}));
        out.push_back(line("third-h1", Guide::Kind::horizontalLine, {0, 1.0 / 3.0, 1, 0}));
        out.push_back(line("third-h2", Guide::Kind::horizontalLine, {0, 2.0 / 3.0, 1, 0}));
        out.push_back(line("center", Guide::Kind::centerCross, {0.5, 0.5, 0, 0}));
    }

    // Only zone sets of this frame's shape are walked, so an id chosen for another shape stays
    // switched on without drawing anything here. The guides follow the catalogue's order, not the
    // order of the ids in the set.
    AspectFamily family = classifyAspect(frameWidth, frameHeight, aspectTolerance);
    for (const auto& zone : PlatformZoneCatalog::zones(family)) {
        if (!options.platformZoneIDs.contains(zone.id) || zone.regions.empty())
            continue;
        // The caption goes on the largest region only; the first of equal ones wins.
        std::size_t largest = 0;
        for (std::size_t i = 1; i < zone.regions.size(); ++i) {
            const auto& r = zone.regions[i].rect;
            const auto& best = zone.regions[largest].rect;
            if (r.width * r.height > best.width * best.height)
                largest = i;
        }
        for (std::size_t i = 0; i < zone.regions.size(); ++i) {
            std::optional<std::string> label;
            if (i == largest)
                label = zone.name + " UI";
            // The region's index is part of the id, which keeps the regions of one zone set apart
            // within the list.
            out.push_back({"zone-" + zone.id + "-" + std::to_string(i), Guide::Kind::exclusion,
                           zone.regions[i].rect, Guide::Tint::neutral, label, Guide::LabelCorner::topLeft,
                           false});
        }
    }

    if (options.feedCrop && family == AspectFamily::vertical9x16) {
        double height = PlatformZoneCatalog::feedCropHeightFraction;
        // The leftover height is split evenly above and below: a fraction of 0.7 would put the top
        // edge at 0.15 and the bottom edge at 0.85. The crop spans the full width.
        out.push_back({"feed-crop",
                       Guide::Kind::rect,
                       {0, (1 - height) / 2, 1, height},
                       Guide::Tint::social,
                       "4:5 feed crop",
                       Guide::LabelCorner::topLeft,
                       true});
    }

    if (options.detectedPicture && activePicture) {
        const CropRect& picture = *activePicture;
        double w = static_cast<double>(frameWidth), h = static_cast<double>(frameHeight);
        // Pixels become fractions of the frame: a 1920x800 picture at y 140 in a 1920x1080 frame
        // gets y 0.130 and height 0.741.
        NormalizedRect rect{static_cast<double>(picture.x) / w, static_cast<double>(picture.y) / h,
                            static_cast<double>(picture.width) / w, static_cast<double>(picture.height) / h};
        // Compares sizes only, not the position, and one short dimension is enough. On a 1920x1080
        // frame a 1912x1072 picture still fills it, while 1911 wide or 1071 high counts as
        // smaller.
        bool smaller =
            picture.width < frameWidth - fillTolerance || picture.height < frameHeight - fillTolerance;
        Guide guide{"active-picture",
                    Guide::Kind::rect,
                    rect,
                    smaller ? Guide::Tint::alert : Guide::Tint::ok,
                    std::nullopt,
                    Guide::LabelCorner::topRight,
                    true};
        // The caption gives the picture's size in pixels, since the rectangle holds only
        // fractions. The casts make the arguments match %lld whatever integer type the fields
        // have.
        guide.label = smaller
                          ? Text::format("detected picture %lldx%lld", static_cast<long long>(picture.width),
                                         static_cast<long long>(picture.height))
                          : std::string("picture fills the frame");
        out.push_back(guide);
    }

    return out;
}

} // namespace GuideBuilder

} // namespace trellmoor
