/*
 * Three independent switches turn a composer tool into its stroke kind, button symbol and help
 * text, with no state shared between them.
 */
#include "app/playback/AnnotationTool.h"

namespace trellmoor {

std::optional<AnnotationStroke::Tool> strokeTool(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::pointer:
        return std::nullopt;
    case AnnotationTool::pen:
        return AnnotationStroke::Tool::pen;
    case AnnotationTool::ellipse:
        return AnnotationStroke::Tool::ellipse;
    case AnnotationTool::arrow:
        return AnnotationStroke::Tool::arrow;
    }
    // Each enumerator returns inside the switch, so only a value cast from outside the enum gets
    // here; like the pointer, it makes no stroke. A new enumerator without a case would also end
    // up here.
    return std::nullopt;
}

std::string toolSymbol(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::pointer:
        return "cursorarrow";
    case AnnotationTool::pen:
        return "scribble";
    case AnnotationTool::ellipse:
        return "circle";
    case AnnotationTool::arrow:
        return "arrow.up.right";
    }
    // Same fallback as in `strokeTool`: an unlisted value looks like the pointer.
    return "cursorarrow";
}

std::string toolHelp(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::pointer:
        return "Pointer";
    case AnnotationTool::pen:
        return "Draw freehand";
    case AnnotationTool::ellipse:
        return "Draw a circle";
    case AnnotationTool::arrow:
        return "Draw an arrow";
    }
    return "Pointer";
}

} // namespace trellmoor
