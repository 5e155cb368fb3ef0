/*
 * Builds the words settings rows show and read aloud, and measures limited fields. A fact settles
 * at construction whether it has a value, and its spoken text then follows that choice. The
 * counter and the cut both count graphemes, so they agree on when a text is over its limit.
 */
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"

#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

SettingsFact::SettingsFact(std::string id, std::string label, std::optional<std::string> value,
                           std::string emptyReason, bool mono, std::optional<std::string> detail)
    : id(std::move(id)),
      label(std::move(label)),
      emptyReason(std::move(emptyReason)),
      mono(mono),
      detail(std::move(detail)) {
    // The bare name here is the parameter, which hides the member. The member starts absent and is
    // set only when text remains after trimming, so a value of spaces leaves it absent.
    if (value) {
        std::string kept = platform::text::trimmed(*value);
        if (!kept.empty()) {
            this->value = std::move(kept);
        }
    }
}

std::string SettingsFact::accessibilityText() const {
    std::string text = label + ", " + shownText();
    if (detail) {
        text += ", " + *detail;
    }
    return text;
}

std::string SettingsRowActionText::unavailable(std::string_view title, std::string_view reason) {
    return std::string(title) + " is unavailable. " + std::string(reason);
}

std::string SettingsRowActionText::available(std::string_view title, std::string_view context) {
    return std::string(title) + ", " + std::string(context);
}

SettingsFieldLimit::Counter SettingsFieldLimit::counter(std::string_view text, std::size_t limit,
                                                        std::string_view label) {
    const std::size_t used = platform::text::graphemeCount(text);
    Counter counter;
    // The comparison guards an unsigned subtraction that would wrap: 12 used of 10 gives 0.
    counter.remaining = used < limit ? limit - used : 0;
    // Warns already at the exact limit, where cut still leaves the text alone.
    counter.warns = used >= limit;
    const std::string number = std::to_string(counter.remaining);
    counter.text = number + " characters remaining";
    counter.accessibilityText = number + " characters remaining in " + std::string(label);
    return counter;
}

std::optional<std::string> SettingsFieldLimit::cut(std::string_view text, std::size_t limit) {
    if (platform::text::graphemeCount(text) <= limit) {
        return std::nullopt;
    }
    return platform::text::graphemePrefix(text, limit);
}

}  // namespace quorvane
