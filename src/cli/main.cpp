#include "kit/MediaInfo.h"
#include "kit/Prober.h"
#include "kit/Text.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trellmoor-report FILE...\n");
        return 2;
    }
    bool anyFailed = false;
    for (int i = 1; i < argc; ++i) {
        try {
            std::string line = trellmoor::Prober::probe(argv[i]).summaryLine();
            std::printf("%s\n", line.c_str());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], trellmoor::Text::trim(e.what()).c_str());
            anyFailed = true;
        }
    }
    return anyFailed ? 2 : 0;
}
