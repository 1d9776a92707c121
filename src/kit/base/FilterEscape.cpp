/*
 * Escapes text for the two parsing rounds of an ffmpeg filter graph and builds image sequence
 * patterns. Both escapers share one loop and differ only in their special characters; the option
 * value goes first, its result through the graph escaper: a:b becomes a\:b, then a\\:b.
 */
#include "kit/base/FilterEscape.h"

namespace trellmoor::FilterEscape {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string escape(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool atEdge = i == 0 || i + 1 == text.size();
        // White space inside the text stays bare; only the first and last characters need
        // protection.
        if (c == '\\' || c == '\'' || special.find(c) != std::string_view::npos || (atEdge && isSpace(c)))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string escapeFilterOptionValue(std::string_view value) {
    return escape(value, ":=");
}

std::string escapeFilterGraph(std::string_view arguments) {
    return escape(arguments, "[],;");
}

std::string imageSequencePattern(const std::filesystem::path& folder, std::string_view pattern) {
    std::string out;
    for (char c : folder.string()) {
        out += c;
        if (c == '%')
            out += '%';
    }
    if (out.empty() || out.back() != '/')
        out += '/';
    return out.append(pattern);
}

} // namespace trellmoor::FilterEscape
