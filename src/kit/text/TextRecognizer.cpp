#include "kit/text/TextRecognizer.h"

#include "LookAlikes.h"
#include "TextLineFinder.h"
#include "kit/base/Text.h"

#include <QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

namespace trellmoor::TextRecognizer {

namespace {

const char* tessdataFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

// Setting an engine up and ending it write the library's global settings (the debug file among
// them): engines of several threads must not do that at the same time.
std::mutex& setupLock() {
    static std::mutex lock;
    return lock;
}

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        std::lock_guard guard(setupLock());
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
    std::lock_guard guard(setupLock());
    Engine api(new tesseract::TessBaseAPI());
    std::vector<std::string> names, values;
    if (!languageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->Init(tessdataFolder(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0) {
        failed[slot] = true;
        delete api.release(); // ends it under the lock held already
        return nullptr;
    }
    // Automatic page layout: the sparse-text mode is no faster here and misses white lines on a dark
    // band over a lighter picture (a common lower third), which the layout analysis finds.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Where the engine writes its debugging notes is one setting for the whole library, read by every
    // recognition on every thread: it is set once, by the first engine made, before any other can
    // recognise, never again while others do.
    static bool quietened = false; // under setupLock()
    if (!quietened) {
        api->SetVariable("debug_file", "/dev/null");
        quietened = true;
    }
    engines[slot] = std::move(api);
    return engines[slot].get();
}

// A line found first and read alone is kept when the engine is at least this sure of it: background
// marks that happen to line up read as short runs of mixed letters with a low confidence.
constexpr double lineConfidence = 0.6;
constexpr double endWordConfidence = 0.4;
// A line read with less confidence than this is read the other way round too, when it can be.
constexpr double sureLine = 0.8;
// A reading found this often in one picture is a repeating pattern.
constexpr int repeatedReading = 3;
// At most this many lines of a picture are read a second way: cut nearer their background when they
// do not read, and the other way round (darker or brighter than the picture) when they read unsurely.
constexpr int softTries = 4;
// At most this many lines of one picture are read.
constexpr int triesPerPicture = 24;

struct Word {
    std::string text;
    double confidence = 0;
    QRectF box; // picture pixels
};

// Reads one candidate line as a single line of text; its words with their boxes in picture pixels.
std::vector<Word> readLine(tesseract::TessBaseAPI* api, const TextLineFinder::Candidate& candidate,
                           const QImage& ink) {
    api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api->SetImage(ink.constBits(), ink.width(), ink.height(), 1, static_cast<int>(ink.bytesPerLine()));
    api->SetSourceResolution(70);
    std::vector<Word> words;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        constexpr auto level = tesseract::RIL_WORD;
        if (it && !it->Empty(level)) {
            do {
                std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
                std::string text = raw ? Text::trim(raw.get()) : std::string();
                int left = 0, top = 0, right = 0, bottom = 0;
                if (text.empty() || !it->BoundingBox(level, &left, &top, &right, &bottom))
                    continue;
                double s = candidate.scale;
                QRectF box(candidate.origin.x() + left / s, candidate.origin.y() + top / s,
                           (right - left) / s, (bottom - top) / s);
                words.push_back({std::move(text), std::clamp(it->Confidence(level) / 100.0, 0.0, 1.0), box});
            } while (it->Next(level));
        }
    }
    api->Clear();
    return words;
}

// Two readings of one line merged place by place. Words of the two that overlap (by half the narrower
// one) stand in the same place, also when one reading splits what the other reads as one word; for
// each place the reading that is surer of its words there is kept. Words only one reading has stay.
// Left to right.
std::vector<Word> surerWords(std::vector<Word> first, std::vector<Word> second) {
    auto samePlace = [](const QRectF& a, const QRectF& b) {
        double common = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
        return common > 0 && common >= 0.5 * std::min(a.width(), b.width());
    };
    std::vector<Word> all = std::move(first);
    const std::size_t split = all.size();
    for (auto& word : second)
        all.push_back(std::move(word));
    // Places: words joined through any overlap with a word of the other reading.
    std::vector<std::size_t> place(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        place[i] = i;
    auto root = [&](std::size_t i) {
        while (place[i] != i)
            i = place[i] = place[place[i]];
        return i;
    };
    for (std::size_t i = 0; i < split; ++i)
        for (std::size_t k = split; k < all.size(); ++k)
            if (samePlace(all[i].box, all[k].box))
                place[root(k)] = root(i);
    std::map<std::size_t, std::pair<double, double>> sureness; // per place: first's and second's mean
    std::map<std::size_t, std::pair<int, int>> counts;
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto& [a, b] = sureness[root(i)];
        auto& [m, n] = counts[root(i)];
        if (i < split)
            a += all[i].confidence, ++m;
        else
            b += all[i].confidence, ++n;
    }
    std::vector<Word> merged;
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto [a, b] = sureness[root(i)];
        auto [m, n] = counts[root(i)];
        bool firstWins = m > 0 && (n == 0 || a / m >= b / n);
        if ((i < split) == firstWins)
            merged.push_back(std::move(all[i]));
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Word& a, const Word& b) { return a.box.left() < b.box.left(); });
    return merged;
}

std::vector<Line> recognizeLines(tesseract::TessBaseAPI* api, const QImage& image, const Options& options) {
    const double width = image.width(), height = image.height();
    int lowest = std::max(1, int(std::ceil(options.minimumTextHeight * height - 1e-9)));
    auto candidates = TextLineFinder::find(image, lowest, triesPerPicture, options.wholeExtent);

    struct Found {
        QRect box;
        Line line;
    };
    std::vector<Found> found;
    int readGroup = -1;
    struct Reading {
        std::string text;
        double confidence = 0;
        QRectF read; // picture pixels
    };
    auto reading = [&](std::vector<Word> words) {
        // Readings at either end without a letter or digit, or read with little confidence, are the
        // picture beside the text (an edge read as a bar, a patch read as a short word), not part of it.
        // A word of a few letters that stands like the line's other words (as high as they are, a word
        // space from its neighbour) is the line's own even when read unsurely: the picture behind the
        // first word of a caption often differs from the rest, and dropping it cuts the box short.
        std::vector<double> heights;
        for (const auto& word : words)
            heights.push_back(word.box.height());
        std::sort(heights.begin(), heights.end());
        const double typical = heights.empty() ? 0 : heights[heights.size() / 2];
        auto holds = [&](const Word& word, const Word* neighbour) {
            if (!Text::hasLetterOrDigit(word.text))
                return false;
            if (word.confidence >= endWordConfidence)
                return true;
            if (!neighbour || word.text.size() < 3 || word.box.height() < 0.7 * typical)
                return false;
            double gap =
                std::max(neighbour->box.left() - word.box.right(), word.box.left() - neighbour->box.right());
            return gap <= typical && neighbour->confidence >= endWordConfidence;
        };
        while (!words.empty() && !holds(words.back(), words.size() > 1 ? &words[words.size() - 2] : nullptr))
            words.pop_back();
        while (!words.empty() && !holds(words.front(), words.size() > 1 ? &words[1] : nullptr))
            words.erase(words.begin());
        Reading r;
        double weighted = 0, letters = 0;
        for (const auto& word : words) {
            r.text += (r.text.empty() ? "" : " ") + word.text;
            weighted += word.confidence * double(word.text.size());
            letters += double(word.text.size());
            r.read = r.read.united(word.box);
        }
        r.confidence = letters > 0 ? weighted / letters : 0;
        return r;
    };
    int tried = 0;
    std::size_t unsure = 0;
    int unsureGroup = -1, otherWays = 0;
    for (const auto& candidate : candidates) {
        if (candidate.group == readGroup)
            continue;
        auto words = readLine(api, candidate, candidate.ink);
        Reading r = reading(words);
        // The most convincing lines, not read, get a second reading cut nearer their background. Each
        // cut can read a different word well (the first one thins a word that the picture touches,
        // the second swells another), so each place of the line keeps its surer word of the two;
        // trusting the second reading whole would lose a word only the first read.
        if ((r.text.empty() || r.confidence < lineConfidence) && tried < softTries)
            r = reading(surerWords(std::move(words), readLine(api, candidate, candidate.softInk)));
        ++tried;
        if (r.text.empty() || r.confidence < lineConfidence)
            continue;
        std::string text = std::move(r.text);
        const double confidence = r.confidence;
        const QRectF read = r.read;
        // The box is the marks that were read: marks the engine took for nothing at either end of the
        // line are background that happened to line up with it.
        std::vector<QRect> readMarks;
        for (const auto& mark : candidate.marks) {
            QRectF common = read.intersected(QRectF(mark));
            if (common.width() * common.height() >= 0.5 * mark.width() * mark.height())
                readMarks.push_back(mark);
        }
        // A mark much taller than the line's typical one is a letter that the picture has run into
        // (the edge of a box or a patch joined to it): it widens the box to its columns but not to
        // its rows, lest the box swell and the line no longer match itself from frame to frame.
        QRect box;
        if (!readMarks.empty()) {
            std::vector<int> heights;
            for (const auto& mark : readMarks)
                heights.push_back(mark.height());
            std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2),
                             heights.end());
            const int typical = heights[heights.size() / 2];
            QRect rows;
            for (const auto& mark : readMarks) {
                box = box.united(mark);
                if (mark.height() <= 1.6 * typical)
                    rows = rows.united(mark);
            }
            if (!rows.isEmpty())
                box = QRect(QPoint(box.left(), rows.top()), QPoint(box.right(), rows.bottom()));
        }
        if (box.isEmpty())
            box = candidate.box;
        // What was read may be only a small part of the line (a letter of a patterned background).
        if (box.height() < lowest)
            continue;
        Line line;
        line.text = std::move(text);
        line.confidence = confidence;
        line.inkBox = true;
        line.box = {box.left() / width, 1.0 - (box.bottom() + 1) / height, box.width() / width,
                    box.height() / height};
        // A line read the other way round too (its letters brighter than the picture, or darker)
        // keeps the surer of the two readings.
        if (candidate.group == unsureGroup) {
            if (confidence > found[unsure].line.confidence)
                found[unsure] = {box, std::move(line)};
            readGroup = candidate.group;
            continue;
        }
        found.push_back({box, std::move(line)});
        // Read unsurely, the line may have been read from the wrong shapes: the shadow of white
        // letters is dark letters beside them. The group's other reading is tried as well.
        if (confidence < sureLine && otherWays < softTries) {
            unsure = found.size() - 1;
            unsureGroup = candidate.group;
            ++otherWays;
        } else {
            readGroup = candidate.group;
        }
    }
    // Top to bottom, then left to right.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.box.top() != b.box.top())
            return a.box.top() < b.box.top();
        return a.box.left() < b.box.left();
    });
    // A reading that comes back from several places of one picture is a pattern repeating across it
    // (a cellular texture reads as the same few letters row after row), not text someone put there.
    std::map<std::string, int> readings;
    for (const auto& f : found)
        ++readings[f.line.text];
    std::vector<Line> lines;
    for (auto& f : found)
        if (readings[f.line.text] < repeatedReading)
            lines.push_back(std::move(f.line));
    return lines;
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
    if (options.findLinesFirst)
        return recognizeLines(api, image, options);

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
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(padded.constBits(), padded.width(), padded.height(), 1,
                  static_cast<int>(padded.bytesPerLine()));
    api->SetSourceResolution(70);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return std::nullopt;
    }

    // Lines with their symbols, walked symbol by symbol.
    struct Read {
        Line line;
        QRect box; // picture pixels
        std::vector<LookAlikes::Symbol> symbols;
    };
    std::vector<Read> read;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    constexpr auto level = tesseract::RIL_TEXTLINE;
    constexpr auto symbolLevel = tesseract::RIL_SYMBOL;
    bool keep = false;
    if (it && !it->Empty(symbolLevel)) {
        do {
            if (it->IsAtBeginningOf(level)) {
                keep = false;
                std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
                std::string text = raw ? Text::trim(raw.get()) : std::string();
                int left = 0, top = 0, right = 0, bottom = 0;
                if (text.empty() || !it->BoundingBox(level, &left, &top, &right, &bottom))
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
                Read r;
                r.line.text = std::move(text);
                r.line.confidence = std::clamp(it->Confidence(level) / 100.0, 0.0, 1.0);
                r.line.box = {left / width, 1.0 - bottom / height, (right - left) / width, lineHeight};
                r.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
                read.push_back(std::move(r));
                keep = true;
            }
            if (!keep)
                continue;
            std::unique_ptr<char[]> raw(it->GetUTF8Text(symbolLevel));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!raw || raw[0] == 0 || !it->BoundingBox(symbolLevel, &left, &top, &right, &bottom))
                continue;
            read.back().symbols.push_back(
                {raw.get(), std::clamp(it->Confidence(symbolLevel) / 100.0, 0.0, 1.0),
                 QRect(QPoint(left - margin, top - margin), QPoint(right - margin - 1, bottom - margin - 1)),
                 it->IsAtBeginningOf(tesseract::RIL_WORD)});
        } while (it->Next(symbolLevel));
    }
    std::vector<Line> lines;
    for (auto& r : read) {
        // A printed code's letters and digits, read against the line's own glyphs.
        if (auto settled = LookAlikes::settle(grey, r.box, std::move(r.symbols)))
            r.line.text = std::move(*settled);
        lines.push_back(std::move(r.line));
    }
    api->Clear();
    return lines;
}

} // namespace trellmoor::TextRecognizer
