#pragma once

// One row of the file list: the sign-off stripe, the status glyph, the file name and a status line.
// What a row shows is decided by pure rules over the entry and its live snapshot; the delegate only
// draws what they say.

#include "app/model/FileAnalysis.h"
#include "app/widgets/Style.h"
#include "kit/signal/AnalysisProgress.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>

namespace trellmoor {

// The glyph left of the file name: a named symbol in a colour, or the progress ring of a running file
// (at the snapshot's fraction, spinning without a snapshot).
struct StatusGlyph {
    std::string symbol; // empty for the ring
    Style::ColorRole color = Style::ColorRole::secondary;
    bool captionSize = false; // the clock is drawn at caption size
    bool ring = false;
    std::optional<double> ringFraction;

    bool operator==(const StatusGlyph&) const = default;
};

using Snapshot = AnalysisProgress::Snapshot;

StatusGlyph statusGlyph(const FileAnalysis& analysis, const std::optional<Snapshot>& progress);
// "Waiting", "Analyzing 42%", "Could not analyze", "File moved or deleted" or the report's subhead.
std::string statusLine(const FileAnalysis& analysis, const std::optional<Snapshot>& progress);
Style::ColorRole statusTint(const FileAnalysis& analysis);
// The sign-off stripe's colour: none without a sign-off.
std::optional<Style::ColorRole> signOffStripe(const FileAnalysis& analysis);
// "1 file", "2 files", "0 files".
std::string fileCountText(std::size_t count);

// The height of a file name's line: its own layout's, which is taller than the body font's where a
// fallback font draws some of its letters (a Japanese name's underscore lies below the body font's line).
double fileNameHeight(const QString& name);

// Geometry of a row inside the list's row rectangle, for a name line `nameHeight` high (the body font's
// line when not given).
struct FileRowGeometry {
    QRectF stripe;
    QRectF glyph;
    QRectF name;
    QRectF status;
    QRectF remove; // the remove button, shown while the pointer is over the row
};
FileRowGeometry fileRowGeometry(const QRect& row, std::optional<double> nameHeight = std::nullopt);
int fileRowHeight(std::optional<double> nameHeight = std::nullopt);
// Height of the drop hint row at the end of the list.
int dropHintRowHeight();

// Draws the rows of the file list. It asks the list for the entry, its snapshot and whether the pointer
// is over the row, and draws the drop hint for the row after the last file.
class FileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Source {
        std::function<const FileAnalysis*(int row)> entry;
        std::function<std::optional<Snapshot>(int row)> progress;
        std::function<int()> hoveredRow;
        std::function<double()> hintHighlight; // 0 resting … 1 a drag is over the window
        std::function<double()> ringTurn;      // degrees of the spinning rings
    };

    FileRowDelegate(Source source, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Source source_;
};

} // namespace trellmoor
