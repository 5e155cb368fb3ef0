#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/DeliveryDestinations.hpp"

// The sheet that sends one vault value into one named entry of a provider's secret store
// for one environment. It only gathers the choice and builds the request; the broker asks
// the owner, writes the value and records the ledger row. Every list and rule is derived
// here from the current document and the owner's few choices.
namespace quorvane::DeliverCredentialContent {

inline constexpr int sheetWidth = 620;

inline constexpr std::string_view title = "Deliver to provider secrets";
inline constexpr std::string_view destinationLabel = "Destination";
inline constexpr std::string_view sourceLabel = "Value to deliver";
inline constexpr std::string_view sourcePickerName = "Source";
inline constexpr std::string_view noSource =
    "No vault item is authorized as a runtime source for this binding yet.";
inline constexpr std::string_view fieldLabel = "Field to deliver";
inline constexpr std::string_view nameLabel = "Entry name at the provider";
inline constexpr std::string_view namePlaceholder = "UPSTREAM_API_KEY";
inline constexpr std::string_view nameNote =
    "Quorvane checks the destination before writing, so whether this creates a new entry or "
    "replaces what is there is the provider's answer and not a choice you make here.";
inline constexpr std::string_view targetLabel = "Deploy target";
inline constexpr std::string_view approvalNext =
    "Quorvane raises its own approval prompt next, naming this exact destination. Nothing is "
    "read from your vault and nothing is sent until you approve it there.";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view deliver = "Deliver";
inline constexpr std::string_view delivering = "Delivering\u2026";
// The name the delivery development route starts the sheet with.
inline constexpr std::string_view routedName = "UPSTREAM_API_KEY";

// The owner's choices; the rest is derived.
struct State {
    std::optional<UUID> optionID;
    std::optional<UUID> sourceID;
    std::optional<CompositeCredentialField> sourceField;
    std::string name;
    DeliveryTarget target = DeliveryTarget::production;
    bool working = false;
};

// One line of the explanation block and how it reads.
struct Explanation {
    enum class Tone { secondary, muted, warning, danger };
    std::string text;
    Tone tone = Tone::muted;
    friend bool operator==(const Explanation&, const Explanation&) = default;
};

struct Choice {
    UUID id;
    std::string title;
    friend bool operator==(const Choice&, const Choice&) = default;
};

struct View {
    // Empty: only the no-option paragraph shows.
    std::vector<Choice> destinations;
    std::optional<UUID> shownOptionID;
    std::optional<DeliveryDestinations::Option> option;
    std::vector<Choice> sources;
    std::optional<UUID> shownSourceID;
    std::vector<CompositeCredentialField> fields;
    std::optional<CompositeCredentialField> shownField;
    bool showsTarget = false;
    std::vector<Explanation> explanations;
    std::string noOptionParagraph;
    bool canDeliver = false;
    std::string deliverTitle;
};

// "Production", "Preview", "Development".
std::string targetTitle(DeliveryTarget target);
// "API key", "Account SID", …
std::string fieldTitle(CompositeCredentialField field);

// Items ascending by label, compared scalar by scalar in their canonical composed form;
// equal labels keep their order.
std::vector<VaultItem> sortedByLabel(std::vector<VaultItem> items);

std::optional<DeliveryDestinations::Option> option(const State& state,
                                                   const QuorvaneMetadata& document,
                                                   const UUID& environmentID);
std::vector<VaultItem> sources(const QuorvaneMetadata& document,
                               const std::optional<DeliveryDestinations::Option>& option);

// Run each time the sheet comes on screen: the first option, its first source, that
// source's first field. The name and the target are left alone.
void preselect(State& state, const QuorvaneMetadata& document, const UUID& environmentID);
// A destination change clears the chosen source; the field is left as it was.
void chooseOption(State& state, const UUID& bindingID);
void chooseSource(State& state, const QuorvaneMetadata& document, const UUID& environmentID,
                  const UUID& sourceID);
void chooseField(State& state, CompositeCredentialField field);
// The typed name; a GitHub Actions secret name is upper-cased as it is typed.
void editName(State& state, const QuorvaneMetadata& document, const UUID& environmentID,
              std::string typed);

bool canDeliver(const State& state, const QuorvaneMetadata& document, const UUID& environmentID);
View build(const State& state, const QuorvaneMetadata& document, const UUID& environmentID);
// Absent without an option or a chosen source.
std::optional<CredentialDeliveryRequest> request(const State& state,
                                                 const QuorvaneMetadata& document,
                                                 const UUID& environmentID);

}  // namespace quorvane::DeliverCredentialContent
