#pragma once

// The fixed blocks of the report column: the band with the file's review sign-off, the headline
// verdict, and one collapsible section per platform profile or report section opening onto one row
// per check. Each is fed new values and draws from them; the only action is a section's toggle.

#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace trellmoor {

class StyledLabel;

// A named symbol in one colour, centred in a box of fixed size.
class GlyphView : public QWidget {
    Q_OBJECT
public:
    GlyphView(double glyphSize, QSize box, QWidget* parent = nullptr);
    void setGlyph(const std::string& name, const QColor& colour);
    const std::string& glyph() const { return name_; }
    const QColor& colour() const { return colour_; }
    // A quarter turn clockwise (the disclosure chevron pointing down).
    void setTurned(bool turned);
    bool turned() const { return turned_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double glyphSize_;
    std::string name_;
    QColor colour_;
    bool turned_ = false;
};

// One line of text cut to the width it is given, at the end or in the middle, or never cut. It paints
// its own font and colour, which a button's style does not override.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QFont& font, Qt::TextElideMode mode, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColour(const QColor& colour);
    const QColor& colour() const { return colour_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font_;
    Qt::TextElideMode mode_;
    QString text_;
    QColor colour_;
};

class SignOffBand : public QWidget {
    Q_OBJECT
public:
    explicit SignOffBand(QWidget* parent = nullptr);
    void setSignOff(const ReviewSignOff& signOff);
    QString stamp() const;
    QColor decisionColour() const { return colour_; }
    QLabel* overrideNote() const { return note_; }
    QLabel* detailLine() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Stamp;
    Stamp* stamp_;
    QLabel* note_;
    QLabel* detail_;
    QColor colour_;
};

class VerdictSummary : public QWidget {
    Q_OBJECT
public:
    explicit VerdictSummary(QWidget* parent = nullptr);
    void setReport(const FileReport& report);
    GlyphView* glyph() const { return glyph_; }
    QLabel* headline() const { return headline_; }
    QLabel* subhead() const { return subhead_; }
    QLabel* advisoryNote() const { return note_; }

private:
    GlyphView* glyph_;
    QLabel* headline_;
    QLabel* subhead_;
    QLabel* note_;
};

class CheckRow : public QWidget {
    Q_OBJECT
public:
    explicit CheckRow(QWidget* parent = nullptr);
    void setCheck(const CheckResult& check, bool advisory);
    const CheckResult& check() const { return check_; }
    GlyphView* glyph() const { return glyph_; }
    QLabel* title() const { return title_; }
    QLabel* measured() const { return measured_; }
    // The "Expected: " line and the fix, shown for a warn or a fail.
    QWidget* expectedLines() const { return lines_; }
    QLabel* expected() const { return expected_; }
    QLabel* fix() const { return fix_; }

private:
    CheckResult check_;
    GlyphView* glyph_;
    QLabel* title_;
    QLabel* measured_;
    QWidget* lines_;
    QLabel* expected_;
    QLabel* fix_;
};

// The whole header row of a section is one button without chrome.
class DisclosureHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit DisclosureHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ProfileDisclosure : public QWidget {
    Q_OBJECT
public:
    explicit ProfileDisclosure(QWidget* parent = nullptr);
    void setProfile(const ProfileReport& profile, bool expanded);
    const ProfileReport& profile() const { return profile_; }
    bool isExpanded() const { return expanded_; }

    DisclosureHeader* header() const { return header_; }
    GlyphView* glyph() const { return glyph_; }
    ElidedLabel* name() const { return name_; }
    ElidedLabel* tag() const { return tag_; }
    ElidedLabel* inferred() const { return inferred_; }
    ElidedLabel* status() const { return status_; }
    GlyphView* chevron() const { return chevron_; }
    // The rows shown while expanded, one per check, and the dividers between them.
    const std::vector<CheckRow*>& rows() const { return rows_; }
    int dividerCount() const;
    QWidget* checks() const { return checks_; }

signals:
    // The header was clicked; the page decides what opens.
    void toggled();

private:
    ProfileReport profile_;
    bool expanded_ = false;
    DisclosureHeader* header_;
    GlyphView* glyph_;
    ElidedLabel* name_;
    ElidedLabel* tag_;
    ElidedLabel* inferred_;
    ElidedLabel* status_;
    GlyphView* chevron_;
    QWidget* checks_;
    QVBoxLayout* checksColumn_;
    std::vector<CheckRow*> rows_;
    std::vector<QWidget*> dividers_;
};

// A hairline across the width it is given.
QWidget* makeDivider(QWidget* parent);

} // namespace trellmoor
