/*
 * Runs a pattern over UTF-8 text and returns captured groups as UTF-8 strings. An invalid pattern
 * yields an empty result rather than an error.
 */
#include "kit/base/Regex.h"

#include <QRegularExpression>
#include <QString>

namespace trellmoor::Regex {

std::vector<std::vector<std::string>> matches(const std::string& pattern, const std::string& text) {
    std::vector<std::vector<std::string>> result;
    QRegularExpression expression(QString::fromStdString(pattern));
    if (!expression.isValid())
        return result;
    auto iterator = expression.globalMatch(QString::fromStdString(text));
    while (iterator.hasNext()) {
        QRegularExpressionMatch match = iterator.next();
        std::vector<std::string> groups;
        for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
            // An unused group starts at -1, while one that matched empty text has a real start and
            // is kept. Skipping shifts later groups forward: (a)|(b) on "ab" gives {"a"} and
            // {"b"}.
            if (match.capturedStart(i) >= 0)
                groups.push_back(match.captured(i).toStdString());
        }
        result.push_back(std::move(groups));
    }
    return result;
}

std::optional<std::string> firstMatch(const std::string& pattern, const std::string& text) {
    QRegularExpression expression(QString::fromStdString(pattern));
    if (!expression.isValid())
        return std::nullopt;
    QRegularExpressionMatch match = expression.match(QString::fromStdString(text));
    // The start is also -1 when the pattern has no group 1.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1).toStdString();
}

} // namespace trellmoor::Regex
