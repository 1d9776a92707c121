#include "app/playback/PictureMemory.h"

#include "app/model/LatestRequestWorker.h"

#include <malloc.h>

namespace trellmoor::PictureMemory {

namespace {

constexpr int arenas = 4;

// The thread that trims, for the life of the process: it is joined when the program ends. It hands
// nothing back, so it needs no owner to deliver to.
LatestRequestWorker& trimmer() {
    static LatestRequestWorker worker(nullptr);
    return worker;
}

} // namespace

void shareArenas() {
    mallopt(M_ARENA_MAX, arenas);
}

void giveBackFreePages() {
    trimmer().submit([](std::stop_token) {
        malloc_trim(0);
        return LatestRequestWorker::Delivery{};
    });
}

} // namespace trellmoor::PictureMemory
