/*
 * Works out what the delivery sheet shows, whether delivery may start and the request that starts
 * it, from the State and the current document. Each step feeds the next: the environment gives the
 * destinations, the chosen destination gives the source items, and the shown item gives the
 * fields. A destination id that isn't offered falls back to the first one. Preselection fills the
 * State, the choosing and editing functions change it, and the view, the delivery test and the
 * request read it.
 */
#include "QuorvanePresentation/content/delivery/DeliverCredentialContent.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane::DeliverCredentialContent {

namespace deliver_sheet_detail {

// Matches on the id alone. When it finds nothing, build uses neutral wording and adds no
// production warning.
const Environment* findEnvironment(const QuorvaneMetadata& document, const UUID& id) {
    for (const Environment& environment : document.environments) {
        if (environment.id == id) {
            return &environment;
        }
    }
    return nullptr;
}

// An id that isn't in the list falls back to the first item: with A and B offered, C shows A and B
// shows B. Only an empty list gives no item.
std::optional<VaultItem> shownSource(const State& state, const std::vector<VaultItem>& sources) {
    if (sources.empty()) {
        return std::nullopt;
    }
    if (state.sourceID) {
        for (const VaultItem& item : sources) {
            if (item.id == *state.sourceID) {
                return item;
            }
        }
    }
    return sources.front();
}

// An empty result covers both no source and an item with no deliverable fields; canDeliver then
// asks for no field.
std::vector<CompositeCredentialField> fieldsOf(const std::optional<VaultItem>& source) {
    return source ? DeliveryDestinations::deliverableFields(*source)
                  : std::vector<CompositeCredentialField>{};
}

// Names are trimmed for every store but put in capitals only for GitHub Actions: " api_key "
// becomes "API_KEY" there and "api_key" elsewhere.
std::string destinationName(const std::string& name, SecretStore store) {
    std::string trimmed = platform::text::trimmedWhiteSpace(name);
    if (store == SecretStore::githubActionsSecret) {
        trimmed = platform::text::uppercased(trimmed);
    }
    return trimmed;
}

}  // namespace deliver_sheet_detail

using namespace deliver_sheet_detail;

std::string targetTitle(DeliveryTarget target) {
    return label(target);
}

std::string fieldTitle(CompositeCredentialField field) {
    return std::string(defaultLabel(field));
}

// Each key is computed once and kept beside its item. Byte order puts "Zeta" before "alpha", and
// the stable sort keeps items with equal keys in the order they came.
std::vector<VaultItem> sortedByLabel(std::vector<VaultItem> items) {
    // Scalar order of canonical composed forms is the byte order of their UTF-8.
    std::vector<std::pair<std::string, VaultItem>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        // std::move is only a cast here, so the label is read for the key before the pair takes
        // the item over.
        keyed.emplace_back(platform::text::nfc(item.label), std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [key, item] : keyed) {
        items.push_back(std::move(item));
    }
    return items;
}

// Falls back to the first destination when none is chosen or the chosen binding isn't offered, and
// gives nothing only when the list is empty.
std::optional<DeliveryDestinations::Option> option(const State& state,
                                                   const QuorvaneMetadata& document,
                                                   const UUID& environmentID) {
    auto options = DeliveryDestinations::available(document, environmentID);
    if (options.empty()) {
        return std::nullopt;
    }
    if (state.optionID) {
        for (auto& candidate : options) {
            if (candidate.bindingID == *state.optionID) {
                return std::move(candidate);
            }
        }
    }
    return std::move(options.front());
}

std::vector<VaultItem> sources(const QuorvaneMetadata& document,
                               const std::optional<DeliveryDestinations::Option>& option) {
    if (!option) {
        return {};
    }
    std::vector<VaultItem> items;
    // An id is skipped when the document has no such item or the item holds no value, so the
    // result can be empty although the option lists ids. The sort decides which item comes first,
    // and so which one preselect and shownSource fall back to.
    for (const UUID& id : option->sourceItemIDs) {
        auto found = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                  [&](const VaultItem& item) { return item.id == id; });
        if (found != document.vaultItems.end() && found->hasProtectedValue()) {
            items.push_back(*found);
        }
    }
    return sortedByLabel(std::move(items));
}

// Stores the first destination, item and field instead of leaving them to the fallbacks, because
// canDeliver and request need a source id in the State and not just a shown item. The name and
// target are left alone.
void preselect(State& state, const QuorvaneMetadata& document, const UUID& environmentID) {
    auto options = DeliveryDestinations::available(document, environmentID);
    state.optionID = options.empty() ? std::nullopt : std::optional<UUID>(options.front().bindingID);
    const auto offered =
        sources(document, options.empty() ? std::nullopt
                                          : std::optional<DeliveryDestinations::Option>(
                                                options.front()));
    state.sourceID = offered.empty() ? std::nullopt : std::optional<UUID>(offered.front().id);
    const auto fields = offered.empty() ? std::vector<CompositeCredentialField>{}
                                        : DeliveryDestinations::deliverableFields(offered.front());
    state.sourceField =
        fields.empty() ? std::nullopt : std::optional<CompositeCredentialField>(fields.front());
}

void chooseOption(State& state, const UUID& bindingID) {
    state.optionID = bindingID;
    // The old item may not be offered for the new binding. With the id cleared, canDeliver and
    // request refuse until a source is set again, and chooseSource then replaces the field too.
    state.sourceID.reset();
}

void chooseSource(State& state, const QuorvaneMetadata& document, const UUID& environmentID,
                  const UUID& sourceID) {
    // The id has to be stored before the fields are worked out, because shownSource reads it from
    // the State. The previous item's field then gives way to the first of the new list, or is
    // cleared when there is none.
    state.sourceID = sourceID;
    const auto fields =
        fieldsOf(shownSource(state, sources(document, option(state, document, environmentID))));
    state.sourceField =
        fields.empty() ? std::nullopt : std::optional<CompositeCredentialField>(fields.front());
}

void chooseField(State& state, CompositeCredentialField field) {
    state.sourceField = field;
}

void editName(State& state, const QuorvaneMetadata& document, const UUID& environmentID,
              std::string typed) {
    const auto chosen = option(state, document, environmentID);
    // The State then already holds the capitals that the request will use. Spaces stay until
    // destinationName trims them.
    if (chosen && chosen->store == SecretStore::githubActionsSecret) {
        typed = platform::text::uppercased(typed);
    }
    state.name = std::move(typed);
}

bool canDeliver(const State& state, const QuorvaneMetadata& document, const UUID& environmentID) {
    if (state.working) {
        return false;
    }
    const auto chosen = option(state, document, environmentID);
    if (!chosen || !state.sourceID) {
        return false;
    }
    // A name of white space alone would be trimmed to nothing in the request, so it counts as
    // missing.
    if (platform::text::trimmedWhiteSpace(state.name).empty()) {
        return false;
    }
    const auto fields = fieldsOf(shownSource(state, sources(document, chosen)));
    // An item with two fields and none stored gives false; an item without fields passes.
    return fields.empty() || state.sourceField.has_value();
}

View build(const State& state, const QuorvaneMetadata& document, const UUID& environmentID) {
    View view;
    view.deliverTitle = std::string(state.working ? delivering : deliver);
    view.canDeliver = canDeliver(state, document, environmentID);
    const Environment* environment = findEnvironment(document, environmentID);
    const auto options = DeliveryDestinations::available(document, environmentID);
    // canDeliver is already false here, since option finds nothing in an empty list. Returning now
    // also ensures that view.option holds a value where it is dereferenced below.
    if (options.empty()) {
        view.noOptionParagraph =
            "No binding in " + (environment ? environment->name : std::string("this environment")) +
            " is scoped to a provider secret store with every delivery operation allowed, and "
            "with a vault item authorized as a runtime source for it. A delivery writes one "
            "authorized value into one named destination; both halves are records you create "
            "first.";
        return view;
    }
    for (const auto& candidate : options) {
        view.destinations.push_back(
            {candidate.bindingID, providerAndConnection(candidate.title(), candidate.connectionLabel)});
    }
    view.option = option(state, document, environmentID);
    view.shownOptionID = view.option->bindingID;
    const auto offered = sources(document, view.option);
    for (const VaultItem& item : offered) {
        view.sources.push_back({item.id, shownName(item.label)});
    }
    const auto source = shownSource(state, offered);
    if (source) {
        view.shownSourceID = source->id;
    }
    view.fields = fieldsOf(source);
    if (!view.fields.empty()) {
        view.shownField = state.sourceField ? *state.sourceField : view.fields.front();
    }
    const SecretStore store = view.option->store;
    view.showsTarget = store == SecretStore::vercelEnvironmentVariable;

    using Tone = Explanation::Tone;
    // The safety sentence comes first, then what the store does, the production warning if it
    // applies, and the approval step last. Vercel adds two store sentences and the others one, so
    // a production Vercel delivery gets five.
    view.explanations.push_back(
        {std::string(CredentialDeliveryDisclosure::safetySentence), Tone::secondary});
    switch (store.value()) {
    case SecretStore::vercelEnvironmentVariable:
        view.explanations.push_back(
            {std::string(CredentialDeliveryDisclosure::valueReturningStoreSentence), Tone::muted});
        view.explanations.push_back(
            {std::string(CredentialDeliveryDisclosure::deploymentNeededSentence), Tone::muted});
        break;
    case SecretStore::cloudflareWorkerSecret:
        view.explanations.push_back(
            {std::string(CredentialDeliveryDisclosure::immediateDeploymentSentence),
             Tone::warning});
        break;
    case SecretStore::githubActionsSecret:
        view.explanations.push_back(
            {std::string(CredentialDeliveryDisclosure::nextWorkflowRunSentence), Tone::muted});
        break;
    }
    if (environment != nullptr && environment->isProduction()) {
        view.explanations.push_back(
            {std::string(CredentialDeliveryDisclosure::productionSentence), Tone::danger});
    }
    view.explanations.push_back({std::string(approvalNext), Tone::muted});
    return view;
}

std::optional<CredentialDeliveryRequest> request(const State& state,
                                                 const QuorvaneMetadata& document,
                                                 const UUID& environmentID) {
    const auto chosen = option(state, document, environmentID);
    if (!chosen || !state.sourceID) {
        return std::nullopt;
    }
    CredentialDeliveryRequest out;
    out.projectID = chosen->projectID;
    out.environmentID = chosen->environmentID;
    out.bindingID = chosen->bindingID;
    out.sourceVaultItemID = *state.sourceID;
    const auto fields = fieldsOf(shownSource(state, sources(document, chosen)));
    // A field still stored from an earlier item is left out when this item has no fields.
    if (!fields.empty()) {
        out.sourceField = state.sourceField;
    }
    out.destinationName = destinationName(state.name, chosen->store);
    // The condition is the one behind showsTarget in build, so a target that the sheet doesn't
    // show isn't sent.
    if (chosen->store == SecretStore::vercelEnvironmentVariable) {
        out.target = state.target;
    }
    return out;
}

}  // namespace quorvane::DeliverCredentialContent
