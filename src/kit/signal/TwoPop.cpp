#include "kit/signal/TwoPop.h"
#include "PassInternals.h"

#include "kit/base/Regex.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/signal/PassLog.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;
using Regex::firstMatch;

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::vector<std::string> popArguments(const fs::path& url, double start, double duration) {
    // FFmpeg 5.1's spectral statistics have no measure option: every statistic is printed.
    return {"-hide_banner",
            "-nostats",
            "-ss",
            Text::format("%.3f", std::max(start, 0.0)),
            "-t",
            Text::format("%.3f", duration),
            "-i",
            url.string(),
            "-af",
            "volumedetect,aspectralstats,ametadata=mode=print:file=-",
            "-f",
            "null",
            "-"};
}

PopMeasurement readPop(const std::string& output, const std::string& log) {
    PopMeasurement result;
    // A window of digital silence has no spectrum; ffmpeg still prints a centroid for it (1), which
    // must not win. Its spectral mean is 0, printed in the same block before the centroid.
    const QRegularExpression valuePattern(toQString("^(" + num + ")$"));
    for (const std::string* text : {&output, &log}) {
        std::map<std::string, double> means;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            const std::string line = Text::trim(std::string_view(*text).substr(start, end - start));
            start = end + 1;
            if (line.find("frame:") != std::string::npos && line.find("pts_time:") != std::string::npos) {
                means.clear();
                continue;
            }
            const auto equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (Text::endsWith(key, ".mean")) {
                if (auto v = decimal(value))
                    means[key.substr(0, key.size() - 4)] = *v;
                continue;
            }
            const auto at = key.rfind("centroid");
            if (at == std::string::npos || at + 8 != key.size())
                continue;
            if (!valuePattern.match(toQString(value)).hasMatch())
                continue;
            const auto v = decimal(value);
            if (!v)
                continue;
            const auto mean = means.find(key.substr(0, at));
            if (mean != means.end() && mean->second == 0)
                continue;
            result.centroidHz = std::min(result.centroidHz.value_or(*v), *v);
        }
    }
    result.peakDb = decimal(firstMatch(R"(max_volume:\s*(-?)" + num + R"() dB)", log).value_or(""));
    return result;
}

PopMeasurement measurePop(const fs::path& url, double start, double duration, std::stop_token stop) {
    const std::optional<fs::path> ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg || !(duration > 0))
        return {};
    try {
        const FFTool::Result result =
            FFTool::run(*ffmpeg, popArguments(url, start, duration), true, 600, {}, stop);
        return readPop(Text::sanitizeUtf8(result.out), filterOutput(Text::sanitizeUtf8(result.err)));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace trellmoor::SignalAnalyzer
