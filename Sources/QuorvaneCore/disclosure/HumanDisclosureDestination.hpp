#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

// The largest protected value, in bytes, that may be revealed or copied to the owner.
inline constexpr std::size_t humanDisclosureMaximumBytes = 65536;

// The ways a protected value reaches the owner. Each fixes the title its prompt and
// receipts speak of, the operation name of its receipt lines and audit events, and the
// decision that records a success.
class HumanDisclosureDestination {
  public:
    enum Case : std::uint8_t { onScreen, clipboard, attachmentOnScreen };

    constexpr HumanDisclosureDestination(Case value) noexcept : case_(value) {}

    // The three cases in their fixed order: onScreen, clipboard, attachmentOnScreen.
    static const std::array<HumanDisclosureDestination, 3>& allCases() noexcept;
    // Exact, case-sensitive match of a raw value; anything else is no destination.
    static std::optional<HumanDisclosureDestination> fromRawValue(std::string_view text) noexcept;

    Case value() const noexcept { return case_; }
    // "onScreen", "clipboard", "attachmentOnScreen".
    const std::string& rawValue() const noexcept;
    // "Reveal on screen", "Copy to clipboard", "Show attachment".
    const std::string& title() const noexcept;
    // "vault.human.reveal", "vault.human.copy", "vault.human.attachment.reveal".
    const std::string& operation() const noexcept;
    // humanRevealed, humanCopied, humanRevealed.
    AuditDecision successDecision() const noexcept;

    // What the owner authentication prompt shows: "<title>: <label>", followed by
    // " — <key>" when a field key is given and not empty.
    std::string authenticationReason(std::string_view itemLabel,
                                     const std::optional<std::string>& fieldKey) const;

    friend bool operator==(HumanDisclosureDestination, HumanDisclosureDestination) = default;

  private:
    Case case_;
};

// JSON: the raw value, exactly; anything else throws DecodingError.
void to_json(nlohmann::json& json, const HumanDisclosureDestination& destination);
void from_json(const nlohmann::json& json, HumanDisclosureDestination& destination);

}  // namespace quorvane
