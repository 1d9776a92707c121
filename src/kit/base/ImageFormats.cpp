#include "kit/base/ImageFormats.h"

#include <QImageReader>
#include <QThread>

#include <mutex>

namespace trellmoor::ImageFormats {

void load() {
    static std::once_flag once;
    std::call_once(once, [] {
        QThread::currentThread();
        // Listing the readable formats asks every plugin, which instantiates each on this thread.
        QImageReader::supportedImageFormats();
    });
}

} // namespace trellmoor::ImageFormats
