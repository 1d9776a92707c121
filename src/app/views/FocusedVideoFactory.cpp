// The picture-focused page of the model's player.

#include "app/views/FocusedVideo.h"
#include "app/views/Pages.h"

namespace trellmoor {

QWidget* makeFocusedVideoPage(AppModel& model, QWidget* parent) {
    return new FocusedVideo(model, parent);
}

} // namespace trellmoor
