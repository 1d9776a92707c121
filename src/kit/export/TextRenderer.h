#pragma once

// One file's report as plain text for a terminal or a text file: the header, the headline
// measurements, then every profile and section with its verdict word and its check rows.

#include "kit/profiles/Report.h"

#include <string>

namespace trellmoor::TextRenderer {

// Lines joined with "\n", ending with a line break. With `color` the verdict words, glyphs and names
// carry ANSI escape sequences; without it the text holds no escape character.
std::string render(const FileReport& report, bool color);

} // namespace trellmoor::TextRenderer
