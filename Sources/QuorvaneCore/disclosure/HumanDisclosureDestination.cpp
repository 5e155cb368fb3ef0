/*
 * Keeps the fixed texts and success decision of each disclosure destination in one table, from
 * which the accessors read by using the enum value as the row index. Parsing goes the other way,
 * comparing a text with the raw value of each listed case, and the JSON functions are built on
 * those two directions.
 */
#include "QuorvaneCore/disclosure/HumanDisclosureDestination.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

struct DestinationRow {
    std::string rawValue;
    std::string title;
    std::string operation;
    AuditDecision successDecision;
};

// Indexed by case.
const std::array<DestinationRow, 3>& destinationRows() {
    // Row order must follow the enum: clipboard has the value 1 and so reads the second row. The
    // table is static, so the string references handed out by the accessors stay valid after the
    // call.
    static const std::array<DestinationRow, 3> rows = {{
        {"onScreen", "Reveal on screen", "vault.human.reveal", AuditDecision::humanRevealed},
        {"clipboard", "Copy to clipboard", "vault.human.copy", AuditDecision::humanCopied},
        {"attachmentOnScreen", "Show attachment", "vault.human.attachment.reveal",
         AuditDecision::humanRevealed},
    }};
    return rows;
}

const DestinationRow& rowOf(HumanDisclosureDestination destination) noexcept {
    return destinationRows()[destination.value()];
}

}  // namespace

// Parsing walks this list, so a case left out of it could be written to JSON but not read back.
const std::array<HumanDisclosureDestination, 3>& HumanDisclosureDestination::allCases() noexcept {
    static const std::array<HumanDisclosureDestination, 3> cases = {onScreen, clipboard,
                                                                    attachmentOnScreen};
    return cases;
}

std::optional<HumanDisclosureDestination> HumanDisclosureDestination::fromRawValue(
    std::string_view text) noexcept {
    for (auto destination : allCases()) {
        if (rowOf(destination).rawValue == text) {
            return destination;
        }
    }
    return std::nullopt;
}

const std::string& HumanDisclosureDestination::rawValue() const noexcept {
    return rowOf(*this).rawValue;
}

const std::string& HumanDisclosureDestination::title() const noexcept {
    return rowOf(*this).title;
}

const std::string& HumanDisclosureDestination::operation() const noexcept {
    return rowOf(*this).operation;
}

AuditDecision HumanDisclosureDestination::successDecision() const noexcept {
    return rowOf(*this).successDecision;
}

// For the clipboard, the label "GitHub token" and the key "password" give "Copy to clipboard:
// GitHub token — password"; without a key the text ends after the label.
std::string HumanDisclosureDestination::authenticationReason(
    std::string_view itemLabel, const std::optional<std::string>& fieldKey) const {
    std::string reason = title();
    reason += ": ";
    reason += itemLabel;
    if (fieldKey && !fieldKey->empty()) {
        reason += " \u2014 ";
        reason += *fieldKey;
    }
    return reason;
}

void to_json(nlohmann::json& json, const HumanDisclosureDestination& destination) {
    json = destination.rawValue();
}

// The target is assigned only on a match. A value that is not a string and an unknown string both
// fall through to the same failure.
void from_json(const nlohmann::json& json, HumanDisclosureDestination& destination) {
    if (json.is_string()) {
        if (auto parsed =
                HumanDisclosureDestination::fromRawValue(json.get_ref<const std::string&>())) {
            destination = *parsed;
            return;
        }
    }
    recordjson::fail("A stored choice is not one this build knows.");
}

}  // namespace quorvane
