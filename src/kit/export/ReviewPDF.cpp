#include "kit/export/ReviewPDF.h"
#include "kit/base/SaveFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontDatabase>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace trellmoor::ReviewPDF {

namespace {

void registerFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name :
             {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"})
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") +
                                              QString::fromLatin1(name));
    });
}

QFont makeFont(const char* family, double size, QFont::Weight weight) {
    registerFonts();
    QFont font{QString::fromLatin1(family)};
    font.setPointSizeF(size);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // No ligatures, so that text copied or searched in the document reads as written ("ffmpeg", not
    // U+FB00 and "mpeg"). Qt turns off the ligatures that are only cosmetic whenever a letter spacing is
    // set, and keeps those that a script needs (Arabic, the Indic scripts); 100 percent adds no space.
    // Chinese, Japanese and Korean are shaped as before.
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    return font;
}

// The text as laid out: line breaks become line separators.
QString layoutString(const std::string& text) {
    QString string = QString::fromStdString(text);
    string.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    string.replace(QChar(u'\n'), QChar::LineSeparator);
    return string;
}

// A hyphen joined to the letters on both sides of it, as in "8-bit", just before `at`.
bool innerHyphenBefore(const QString& string, qsizetype at) {
    if (at < 2 || at >= string.size())
        return false;
    const QChar hyphen = string[at - 1];
    return (hyphen == u'-' || hyphen == QChar(0x2010)) && !string[at - 2].isSpace() && !string[at].isSpace();
}

// Lays the text out at `width` on the painter's device: wrapped at word boundaries, inside a word when
// one word is wider than the box, with the font's leading. A line never ends after the hyphen inside a
// word: text extraction takes a hyphen that ends a line for a word split and drops it ("8bit"). The
// stretches in `commands` are set in the monospaced face and wrap only after a space, as a break inside
// one would cut an option in two. Returns the height of the lines.
double layoutText(QTextLayout& layout, const std::string& text, const QFont& font, double width,
                  QPaintDevice* device, const std::vector<TextRange>& commands) {
    const QString string = layoutString(text);
    layout.setText(string);
    layout.setFont(QFont(font, device));
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat command;
    command.setFont(
        QFont(monospacedFont(font.pointSizeF(), static_cast<QFont::Weight>(font.weight())), device));
    for (const TextRange& range : commands) {
        if (range.length == 0 || range.start + range.length > text.size())
            continue;
        const qsizetype start = layoutString(text.substr(0, range.start)).size();
        const qsizetype end = layoutString(text.substr(0, range.start + range.length)).size();
        spans.emplace_back(start, end);
        formats.append({static_cast<int>(start), static_cast<int>(end - start), command});
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    auto insideCommand = [&](qsizetype at) {
        return std::any_of(spans.begin(), spans.end(),
                           [at](const auto& span) { return span.first < at && at < span.second; });
    };
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        // A line that would end inside a command or a hyphenated word ends after the last space it holds
        // instead; a word wider than the whole line still breaks where it must.
        const qsizetype from = line.textStart();
        const qsizetype end = from + line.textLength();
        if (end < string.size() && string[end - 1] != u' ' &&
            (insideCommand(end) || innerHyphenBefore(string, end))) {
            qsizetype at = end - 1;
            while (at > from && string[at - 1] != u' ')
                --at;
            // Laid out again only as wide as the text up to there: the last break that fits is that one.
            if (at > from)
                line.setLineWidth(line.cursorToX(static_cast<int>(at)));
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QString dateFormatWithoutWeekday(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[,.]?\\s*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[,.]?\\s*d{4}"));
    if (format.startsWith(QStringLiteral("dddd")))
        format.remove(weekdayFirst);
    else
        format.remove(weekdayLast);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

void beginPage(Context& ctx) {
    if (ctx.pageInUse) {
        auto* writer = dynamic_cast<QPagedPaintDevice*>(ctx.painter->device());
        if (writer)
            writer->newPage();
    }
    ctx.pageInUse = true;
    ++ctx.pagesBegun;
}

} // namespace

PDFError::PDFError(Kind kind)
    : Error(kind == Kind::contextFailed ? "Could not create the PDF context."
                                        : "There is nothing to export."),
      kind(kind) {}

std::optional<LoadedCaptions> FileSection::loadedCaptions(std::stop_token stop) const {
    return LoadedCaptions::forReview(review ? &*review : nullptr, mediaURL, video ? &*video : nullptr, stop);
}

std::string FileSection::displayName() const {
    if (review)
        return review->fileName;
    if (report)
        return report->fileName;
    return mediaURL.filename().string();
}

// ---- Drawing conventions

QFont systemFont(double size, QFont::Weight weight) {
    return makeFont("DejaVu Sans", size, weight);
}

QFont monospacedFont(double size, QFont::Weight weight) {
    return makeFont("DejaVu Sans Mono", size, weight);
}

QColor black() {
    return QColor::fromRgbF(0, 0, 0);
}
QColor gray() {
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}
QColor darkGray() {
    return QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f);
}
QColor lightGray() {
    return QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f);
}
QColor white(double level) {
    auto l = static_cast<float>(level);
    return QColor::fromRgbF(l, l, l);
}

double measuredHeight(const std::string& text, const QFont& font, double width, Context& ctx,
                      const std::vector<TextRange>& commands) {
    if (text.empty())
        return 0;
    QTextLayout layout;
    return std::ceil(layoutText(layout, text, font, width, ctx.painter->device(), commands) - 1e-9);
}

void drawText(const std::string& text, const QRectF& box, const QFont& font, const QColor& color,
              Context& ctx, const std::vector<TextRange>& commands) {
    if (text.empty())
        return;
    QTextLayout layout;
    double height = layoutText(layout, text, font, box.width(), ctx.painter->device(), commands);
    // Wrapped lines that would run below a fixed box end in an ellipsis instead of being cut through.
    if (layout.lineCount() > 1 && height > box.height() + 0.5) {
        std::string shortened = truncatedText(text, box, font, ctx);
        // The commands as far as the kept start of the text holds them.
        const std::size_t kept = text.compare(0, shortened.size(), shortened) == 0
                                     ? shortened.size()
                                     : shortened.size() - std::string("\u2026").size();
        std::vector<TextRange> keptCommands;
        for (const TextRange& range : commands)
            if (range.start < kept)
                keptCommands.push_back({range.start, std::min(range.length, kept - range.start)});
        layoutText(layout, shortened, font, box.width(), ctx.painter->device(), keptCommands);
    }
    QPainter& painter = *ctx.painter;
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, box.topLeft());
    painter.restore();
}

std::string formatDate(Text::TimePoint date) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    QDateTime local = QDateTime::fromSecsSinceEpoch(secs).toLocalTime();
    QLocale locale;
    QString text = locale.toString(local.date(), dateFormatWithoutWeekday(locale)) + QStringLiteral(", ") +
                   locale.toString(local.time(), QLocale::ShortFormat);
    return text.toStdString();
}

// ---- Pagination

void drawFooter(int page, Context& ctx) {
    drawText("Trellmoor report  \u00b7  page " + std::to_string(page), QRectF(48, 752, 516, 12),
             systemFont(7.5), lightGray(), ctx);
}

double drawContinuationHeader(const FileSection& section, double y, Context& ctx) {
    drawText(section.displayName() + " (continued)", QRectF(48, y, 516, 14), systemFont(9, QFont::Medium),
             gray(), ctx);
    QPainter& painter = *ctx.painter;
    painter.save();
    painter.setPen(QPen(white(0.85), 0.5));
    painter.drawLine(QPointF(48, y + 18), QPointF(564, y + 18));
    painter.restore();
    return y + 32;
}

void paginate(const std::vector<Block>& blocks, const FileSection& section, Context& ctx) {
    beginPage(ctx);
    int page = 1;
    double cursor = 48, pageTop = 48;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        double need = block.height;
        if (block.keepWithNext && i + 1 < blocks.size())
            need += blocks[i + 1].height;
        if (cursor + need > 728 && pageTop < cursor) {
            drawFooter(page, ctx);
            beginPage(ctx);
            cursor = pageTop = drawContinuationHeader(section, 48, ctx);
            ++page;
        }
        if (block.draw)
            block.draw(cursor);
        cursor += block.height;
    }
    drawFooter(page, ctx);
}

// ---- Document

std::vector<Block> sectionBlocks(const FileSection& section, const std::optional<std::string>& reviewer,
                                 Context& ctx) {
    std::vector<Block> blocks;
    blocks.push_back(headerBlock(section, reviewer, ctx));

    std::optional<FileReport> report = section.report;
    if (report) {
        if (auto captions = captionsSection(section, ctx.captions)) {
            if (!report->sections)
                report->sections.emplace();
            report->sections->push_back(std::move(*captions));
        }
    }
    std::vector<ProfileReport> rows = report ? report->allRows() : std::vector<ProfileReport>{};

    if (report && !rows.empty()) {
        blocks.push_back(verdictBlock(*report, ctx));
        for (const auto& row : rows)
            blocks.push_back(platformLineBlock(row, ctx));
        blocks.push_back(Block{8, false, {}});
    }

    if (section.review && !section.review->comments.empty()) {
        blocks.push_back(sectionHeadingBlock(
            "Comments (" + std::to_string(section.review->comments.size()) + ")", ctx, true));
        double frameHeight = 216 / aspectRatio(section);
        for (const auto& comment : section.review->sortedComments())
            blocks.push_back(commentBlock(comment, section, reviewer, frameHeight, ctx));
    }

    if (report && !rows.empty()) {
        blocks.push_back(sectionHeadingBlock("Full QC results", ctx, true));
        for (const auto& row : rows) {
            blocks.push_back(profileHeadingBlock(row, ctx));
            for (const auto& check : row.checks)
                blocks.push_back(checkBlock(check, row.isAdvisory(), ctx));
            blocks.push_back(Block{10, false, {}});
        }
    }
    return blocks;
}

void render(const FileSection& section, const std::optional<std::string>& reviewer, Context& ctx) {
    throwIfStopped(ctx.stop);
    ctx.captions = section.loadedCaptions(ctx.stop);
    std::vector<Block> blocks = sectionBlocks(section, reviewer, ctx);
    paginate(blocks, section, ctx);
    ctx.captions.reset();
}

void write(const std::vector<FileSection>& sections, const std::filesystem::path& destination,
           const std::optional<std::string>& reviewer, std::stop_token stop) {
    std::vector<const FileSection*> chosen;
    for (const auto& section : sections)
        if ((section.review && !section.review->comments.empty()) || section.report)
            chosen.push_back(&section);
    if (chosen.empty())
        throw PDFError(PDFError::Kind::nothingToExport);

    QByteArray data;
    {
        QBuffer buffer(&data);
        if (!buffer.open(QIODevice::WriteOnly))
            throw PDFError(PDFError::Kind::contextFailed);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw PDFError(PDFError::Kind::contextFailed);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        Context ctx;
        ctx.painter = &painter;
        ctx.stop = stop;
        for (const FileSection* section : chosen)
            render(*section, reviewer, ctx);
        if (!painter.end())
            throw PDFError(PDFError::Kind::contextFailed);
    }

    throwIfStopped(stop);
    try {
        SaveFile::write(destination,
                        std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (const SaveFileError& error) {
        throw WriteError("Could not write \"" + destination.filename().string() + "\": " + error.reason);
    }
}

} // namespace trellmoor::ReviewPDF
