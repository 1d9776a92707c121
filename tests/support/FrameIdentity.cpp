/*
 * Builds small ffmpeg clips whose frames spell out their own number in black and white bars, and
 * reads that number back from a decoded picture. The clip functions assemble ffmpeg arguments and
 * leave the making, and the reuse of a file already made, to the media helpers. The joined and
 * delayed clips are remuxed from a first clip with sound, so asking for one may make two files.
 */
#include "support/FrameIdentity.h"

#include "support/Media.h"

#include <cstdint>
#include <vector>

namespace trellmoor::test {

namespace {

// The clip's picture and its encoding, at `rate` ("25/1") for `seconds`, with `more` inputs after it;
// frame N shows N + `firstNumber`.
std::vector<std::string> identityPicture(const std::string& rate, int seconds,
                                         const std::vector<std::string>& more = {}, int firstNumber = 0) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "color=black:s=64x16:r=" + rate + ":d=" + std::to_string(seconds)};
    // Further inputs go in before -vf, because ffmpeg applies an option to the next file named:
    // ahead of an -i it would count as that input's.
    args.insert(args.end(), more.begin(), more.end());
    const std::string number = firstNumber == 0 ? "N" : "N+" + std::to_string(firstNumber);
    // Each bar is 8 pixels wide and floor(X/8) is the bit it shows: frame 5 (binary 101) is white
    // at X 0 to 7 and 16 to 23.
    args.insert(args.end(),
                {"-vf", "format=gray,geq=lum='if(bitand(" + number + "\\,pow(2\\,floor(X/8)))\\,235\\,16)'",
                 "-c:v", "libx264", "-g", "50", "-bf", "2", "-pix_fmt", "yuv420p"});
    return args;
}

} // namespace

std::filesystem::path frameIdentityClip(const std::string& extension, int startOffsetSeconds,
                                        int durationSeconds, int rateNumerator, int rateDenominator) {
    std::string rate = std::to_string(rateNumerator) + "/" + std::to_string(rateDenominator);
    std::vector<std::string> args = identityPicture(rate, durationSeconds);
    std::string name = "frame-identity";
    if (startOffsetSeconds != 0) {
        args.insert(args.end(), {"-output_ts_offset", std::to_string(startOffsetSeconds)});
        name += "-offset";
    }
    if (durationSeconds != 8)
        name += "-" + std::to_string(durationSeconds) + "s";
    if (rateNumerator != 25 || rateDenominator != 1)
        name += "-" + std::to_string(rateNumerator) + "-" + std::to_string(rateDenominator) + "fps";
    return makeMedia(name + extension, args);
}

namespace {

// The clip's 200 frames at `rate` with AAC sound, picture and sound starting together; frame N shows
// N + `firstNumber`.
std::filesystem::path identityWithSound(int rate, int firstNumber = 0) {
    const std::string fps = std::to_string(rate);
    // Whole-number division, so the rate has to divide 200: 25 gives 8 s and 50 gives 4 s, but 30
    // would give 6 s and only 180 frames.
    const std::string seconds = std::to_string(frameIdentityCount / rate);
    std::vector<std::string> args = identityPicture(
        fps + "/1", frameIdentityCount / rate,
        {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=" + seconds}, firstNumber);
    args.insert(args.end(), {"-c:a", "aac"});
    return makeMedia("frame-identity-sound-" + fps + "fps.mp4", args);
}

} // namespace

std::filesystem::path frameIdentityJoined(int rate) {
    return concatenated(identityWithSound(rate), "frame-identity-joined-" + std::to_string(rate) + "fps.mp4");
}

std::filesystem::path frameIdentityDelayed(double seconds, int firstNumber) {
    return pictureDelayed(identityWithSound(25, firstNumber), seconds, "frame-identity-delayed.mp4");
}

int frameIdentityFrames(int durationSeconds, int rateNumerator, int rateDenominator) {
    // Rounded up below: 8 s at 30000/1001 is 240000 / 1001 = 239.76, so 240 frames.
    std::int64_t ticks = static_cast<std::int64_t>(durationSeconds) * rateNumerator;
    return static_cast<int>((ticks + rateDenominator - 1) / rateDenominator);
}

int frameIdentity(const QImage& picture) {
    if (picture.isNull())
        return -1;
    QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    int y = gray.height() / 2;
    int n = 0;
    for (int bar = 0; bar < 8; ++bar) {
        // The middle of the bar, scaled to the picture's width: at 128 pixels bar 3 covers 48 to
        // 63 and is read at 56.
        int x = (bar * 8 + 4) * gray.width() / 64;
        if (qGray(gray.pixel(x, y)) > 128)
            n |= 1 << bar;
    }
    return n;
}

} // namespace trellmoor::test
