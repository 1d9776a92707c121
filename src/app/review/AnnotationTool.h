#pragma once

// What the composer shows and makes for each drawing tool.

#include "app/playback/AnnotationTool.h"
#include "kit/review/ReviewComment.h"

#include <optional>
#include <string>

namespace trellmoor {

// The kind of stroke the tool makes; nothing for the pointer.
std::optional<AnnotationStroke::Tool> strokeTool(AnnotationTool tool);
// The tool button's symbol and help text.
std::string toolSymbol(AnnotationTool tool);
std::string toolHelp(AnnotationTool tool);

} // namespace trellmoor
