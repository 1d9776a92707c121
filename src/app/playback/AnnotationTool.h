#pragma once

// The drawing tool chosen in the note composer, and what the composer shows and makes for each. The
// pointer draws nothing and leaves the mouse to the picture; the others make strokes of the review
// record's three kinds.

#include "kit/base/Json.h"
#include "kit/review/ReviewComment.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

enum class AnnotationTool { pointer, pen, ellipse, arrow };

// In the order the composer offers them.
inline constexpr std::array<AnnotationTool, 4> allAnnotationTools{
    AnnotationTool::pointer, AnnotationTool::pen, AnnotationTool::ellipse, AnnotationTool::arrow};

// "pointer", "pen", "ellipse", "arrow".
std::string toString(AnnotationTool tool);
// Exactly one of those texts (case matters); nothing for any other.
template <> std::optional<AnnotationTool> fromString<AnnotationTool>(std::string_view text);

// The kind of stroke the tool makes; nothing for the pointer.
std::optional<AnnotationStroke::Tool> strokeTool(AnnotationTool tool);
// The tool button's symbol and help text.
std::string toolSymbol(AnnotationTool tool);
std::string toolHelp(AnnotationTool tool);

} // namespace trellmoor
