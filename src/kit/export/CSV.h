#pragma once

#include <string>
#include <string_view>

namespace trellmoor::CSV {

// One field of a comma-separated table. A field that begins with = + - or @ gets an apostrophe in
// front, so a spreadsheet never runs it as a formula; a field holding a comma, a double quote, an
// apostrophe or a line break is enclosed in double quotes, with each double quote doubled.
std::string field(std::string_view text);

} // namespace trellmoor::CSV
