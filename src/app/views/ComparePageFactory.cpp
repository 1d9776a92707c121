// The compare page is the compare screen, with players and stills from the media framework and ffmpeg.

#include "app/views/CompareView.h"
#include "app/views/Pages.h"

namespace trellmoor {

ComparePage* makeComparePage(const std::vector<AppModel::CompareSource>& sources,
                             std::function<void()> onExit, QWidget* parent) {
    return new CompareView(sources, std::move(onExit), CompareController::Services::real(), parent);
}

} // namespace trellmoor
