/*
 * Builds the text of the owner's prompts. Each line is bounded on its own before joining, so the
 * only breaks between rows are the ones append writes.
 */
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"

#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// How long one line of a passphrase prompt's reason may run.
constexpr std::size_t longestLine = 512;
// How much of a name such a line gives.
constexpr std::size_t longestName = 96;

void append(std::string& text, const std::string& line) {
    const std::string shown = platform::text::boundedRun(line, longestLine);
    if (!shown.empty()) {
        text += (text.empty() ? "" : "\n") + shown;
    }
}

}  // namespace

std::string ownerPromptMoment(platform::Date at) {
    const std::string iso = platform::formatISO8601(at);
    // Sixteen characters reach through the minutes: from 2026-05-01T10:00:00Z, substr(0, 10) takes
    // the date and substr(11, 5) takes 10:00, skipping the T. Shorter text is returned unchanged,
    // since substr throws when its start lies past the end.
    if (iso.size() < 16) {
        return iso;
    }
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

std::string ownerPromptLines(std::initializer_list<std::string> lines,
                             const std::vector<std::string>& more) {
    std::string text;
    for (const std::string& line : lines) {
        append(text, line);
    }
    for (const std::string& line : more) {
        append(text, line);
    }
    return text;
}

std::string quotedName(std::string_view name) {
    return "\u201C" + distinctName(name, longestName) + "\u201D";
}

}  // namespace quorvane
