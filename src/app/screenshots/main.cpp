// Writes the named pictures that show what the program draws, for looking at them: `scripts/screenshots`
// runs it with the folder to write into.

#include "app/player/GuideRenderer.h"
#include "app/player/Guides.h"
#include "kit/profiles/PlatformZones.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace trellmoor;

namespace {

// Every guide burned into a plain grey frame, as a still export with guides would show it.
QImage guideStill(int width, int height, const GuideOptions& options, const CropRect& picture) {
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(qRgb(128, 128, 128));
    auto guides = GuideBuilder::guides(options, width, height, picture);
    return GuideRenderer::burnIn(guides, frame, QSizeF(width, height)).value_or(QImage());
}

QImage guidesVertical() {
    GuideOptions options{true, true, true, {PlatformZoneCatalog::metaReelsStories().id}, true};
    return guideStill(1080, 1920, options, CropRect{1040, 1840, 20, 40});
}

QImage guidesWide() {
    GuideOptions options{true, true, true, {}, true};
    return guideStill(1920, 1080, options, CropRect{1920, 800, 0, 140});
}

struct Shot {
    const char* name;
    std::function<QImage()> make;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    const std::vector<Shot> shots{{"guides-vertical.png", guidesVertical}, {"guides-wide.png", guidesWide}};
    int failures = 0;
    for (const auto& shot : shots) {
        QImage image = shot.make();
        std::filesystem::path file = folder / shot.name;
        if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\n", file.c_str());
    }
    return failures == 0 ? 0 : 1;
}
