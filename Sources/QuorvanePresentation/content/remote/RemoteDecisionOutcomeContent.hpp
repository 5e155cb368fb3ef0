#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"

namespace quorvane {

// The owner's sentences for a phone answer this computer refused, and for what the phone was
// told when its request was withdrawn. Never a code: a check this version has no name for
// gets a sentence that says so, and every refusal says that nothing was approved.
struct RemoteRefusalCopy {
    RemoteRefusalCopy() = delete;
    static std::string sentence(std::string_view refusalCode);
    static std::optional<std::string> wireSentence(const std::optional<std::string>& cancelCode);
};

// The headline and body of the outcome card.
struct RemoteDecisionOutcomeCopy {
    std::string headline;
    std::string body;
    bool isRefusal = false;
    bool showsProductionChip = false;

    explicit RemoteDecisionOutcomeCopy(const RemoteDecisionOutcomeProjection& outcome);
};

enum class RemoteOutcomeTone { success, secondary, warning, info };

// What the outcome card draws.
struct RemoteDecisionOutcomeContent {
    std::string symbol;
    RemoteOutcomeTone tone = RemoteOutcomeTone::info;
    std::string headline;
    std::string body;
    bool showsProductionChip = false;
    // "Refused at check <check> · <reason or 'no reason code'>", only with a check.
    std::optional<std::string> checkLine;
    std::optional<std::string> checkLineAccessibility;
    // "<headline>. <body>"
    std::string accessibilityLabel;

    static RemoteDecisionOutcomeContent of(const RemoteDecisionOutcomeProjection& outcome);
};

inline constexpr std::string_view remoteProductionChipText = "production · remote";

}  // namespace quorvane
