#include "kit/text/TextRecognizer.h"

#include "kit/base/Text.h"

#include <QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace trellmoor::TextRecognizer {

namespace {

const char* tessdataFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// One engine per thread and per language-correction setting: an engine is not safe to share between
// threads, and the dictionary switches only take effect when the engine is set up.
tesseract::TessBaseAPI* engine(bool languageCorrection) {
    // The library parallelises inside one recognition with OpenMP; analysis already runs several
    // recognitions at once, and the extra threads only fight over the same cores. The environment is
    // never changed here (other threads may be reading it): the thread limit is set through the
    // runtime's own call below.
    static std::once_flag limitThreads;
    std::call_once(limitThreads, [] {
        // The image library under the engine prints its own notes on odd boxes to standard error.
        using SetSeverity = int (*)(int);
        constexpr int severityNone = 6;
        if (auto setSeverity = reinterpret_cast<SetSeverity>(dlsym(RTLD_DEFAULT, "setMsgSeverity")))
            setSeverity(severityNone);
    });
    // Each recognising thread turns parallel regions off for itself: its regions then run on the one
    // thread (even those that ask for a thread count of their own).
    using SetLevels = void (*)(int);
    static auto setMaxActiveLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool limited = false;
    if (!limited && setMaxActiveLevels) {
        setMaxActiveLevels(0);
        limited = true;
    }

    thread_local Engine engines[2];
    thread_local bool failed[2] = {false, false};
    int slot = languageCorrection ? 1 : 0;
    if (engines[slot])
        return engines[slot].get();
    if (failed[slot])
        return nullptr;
    Engine api(new tesseract::TessBaseAPI());
    std::vector<std::string> names, values;
    if (!languageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->Init(tessdataFolder(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0) {
        failed[slot] = true;
        return nullptr;
    }
    // Automatic page layout: the sparse-text mode is no faster here and misses white lines on a dark
    // band over a lighter picture (a common lower third), which the layout analysis finds.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    engines[slot] = std::move(api);
    return engines[slot].get();
}

} // namespace

std::optional<std::vector<Line>> recognize(const std::filesystem::path& image, const Options& options) {
    QImage decoded;
    if (!decoded.load(QString::fromStdString(image.string())))
        return std::nullopt;
    return recognize(decoded, options);
}

std::optional<std::vector<Line>> recognize(const QImage& image, const Options& options) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    tesseract::TessBaseAPI* api = engine(options.languageCorrection);
    if (!api)
        return std::nullopt;

    // Recognition works on grey values; handing them over ready saves the engine its own conversion.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const double width = grey.width();
    const double height = grey.height();
    // The layout analysis drops text that runs up to the picture's edge, as in a frame cropped close
    // to a line of text; a margin in the corner's grey gives it room.
    constexpr int margin = 10;
    QImage padded(grey.width() + 2 * margin, grey.height() + 2 * margin, QImage::Format_Grayscale8);
    padded.fill(QColor::fromRgb(grey.pixel(0, 0)));
    {
        QPainter painter(&padded);
        painter.drawImage(margin, margin, grey);
    }
    api->SetImage(padded.constBits(), padded.width(), padded.height(), 1, static_cast<int>(padded.bytesPerLine()));
    api->SetSourceResolution(70);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return std::nullopt;
    }

    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    constexpr auto level = tesseract::RIL_TEXTLINE;
    if (it && !it->Empty(level)) {
        do {
            std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
            if (!raw)
                continue;
            std::string text = Text::trim(raw.get());
            if (text.empty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(level, &left, &top, &right, &bottom))
                continue;
            left = std::clamp(left - margin, 0, grey.width());
            right = std::clamp(right - margin, 0, grey.width());
            top = std::clamp(top - margin, 0, grey.height());
            bottom = std::clamp(bottom - margin, 0, grey.height());
            if (right <= left || bottom <= top)
                continue;
            double lineHeight = (bottom - top) / height;
            if (lineHeight < options.minimumTextHeight)
                continue;
            Line line;
            line.text = std::move(text);
            line.confidence = std::clamp(it->Confidence(level) / 100.0, 0.0, 1.0);
            line.box = {left / width, 1.0 - bottom / height, (right - left) / width, lineHeight};
            lines.push_back(std::move(line));
        } while (it->Next(level));
    }
    api->Clear();
    return lines;
}

} // namespace trellmoor::TextRecognizer
