/*
 * Makes one table field; the guarding apostrophe goes in before the quoting test and itself calls
 * for quotes, so =1 comes out as "'=1".
 */
#include "kit/export/CSV.h"

namespace trellmoor::CSV {

std::string field(std::string_view text) {
    std::string value(text);
    if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
        value.insert(value.begin(), '\'');
    if (value.find_first_of(",\"'\r\n") == std::string::npos)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace trellmoor::CSV
