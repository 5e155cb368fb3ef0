/*
 * Turns the fixed operation vocabulary and the service catalog into what an owner reads: cards,
 * groups of cards, approval texts and checked resource scopes. The catalog functions pick
 * operations by provider, scope or binding, then hand them to one helper that sorts them and
 * builds a card from each, so the lists share one display order. A card takes its wording from the
 * catalog row when there is one and from the operation's taxonomy otherwise, while its approval
 * facts come from the taxonomy in both cases. Scope input runs the other way, from typed text to a
 * scope that is returned after it passes its own check or refused by an exception. Nothing here
 * keeps state between calls.
 */
#include "QuorvanePresentation/projections/ResourceOperationProjections.hpp"

#include "QuorvanePresentation/projections/ProjectionText.hpp"

#include <algorithm>
#include <set>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace {

// The position of a kind in display order, the first key of sortForDisplay. The numbers matter by
// comparison alone, so a new kind needs a case here to get a place of its own; a value outside the
// cases gets 5 and sorts behind deliveries.
int rank(OperationKind kind) {
    switch (kind) {
        case OperationKind::read:
            return 0;
        case OperationKind::create:
            return 1;
        case OperationKind::update:
            return 2;
        case OperationKind::delete_:
            return 3;
        case OperationKind::deliver:
            return 4;
    }
    return 5;
}

// Sorts by rank and, within one rank, by raw value. An update called "a.x" therefore still follows
// a read called "z.y", since 2 is compared with 0 before the names are looked at.
void sortForDisplay(std::vector<Operation>& operations) {
    std::stable_sort(operations.begin(), operations.end(), [](Operation left, Operation right) {
        const int a = rank(left.taxonomy().kind);
        const int b = rank(right.taxonomy().kind);
        return a != b ? a < b : left.rawValue() < right.rawValue();
    });
}

// Finds the catalog's row in two steps, provider first and then operation. An unknown provider
// ends in nullopt, which the card's constructor takes as the signal to word the card from the
// taxonomy.
std::optional<CatalogOperation> catalogRow(Operation operation) {
    const std::optional<CatalogProvider> provider =
        ServiceCatalog::current().provider(operation.provider().rawValue());
    if (!provider) {
        return std::nullopt;
    }
    return provider->detail(operation);
}

// The one way from operations to cards for the catalog functions below. The vector is taken by
// value, so it can be sorted here without touching the caller's, and the cards come out in the
// sorted order.
std::vector<ResourceOperationCard> cardsOf(std::vector<Operation> operations) {
    sortForDisplay(operations);
    std::vector<ResourceOperationCard> cards;
    cards.reserve(operations.size());
    for (const Operation& operation : operations) {
        cards.emplace_back(operation, catalogRow(operation));
    }
    return cards;
}

// Fallback verbs for operations without a catalog row. The constructor joins them with thing(), so
// they are capitalised as the start of a label.
std::string verbOf(OperationKind kind) {
    switch (kind) {
        case OperationKind::read:
            return "List";
        case OperationKind::create:
            return "Create";
        case OperationKind::update:
            return "Update";
        case OperationKind::delete_:
            return "Delete";
        case OperationKind::deliver:
            return "Deliver";
    }
    return "List";
}

// The kind's label in lower case, for use in the middle of a sentence or after a verb; a label
// that stands alone uses label(kind) unchanged.
std::string thing(ResourceKind kind) {
    return platform::text::lowercased(label(kind));
}

}  // namespace

// --- Cards ---------------------------------------------------------------------------

ResourceOperationCard::ResourceOperationCard(Operation operation,
                                             const std::optional<CatalogOperation>& row)
    : operation(operation), provider(operation.provider()) {
    // Reads the taxonomy once and fills the card from it. The three classes must be set before the
    // branch below, because the fallback wording and the default both read the member kind.
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    kind = taxonomy.kind;
    trustClass = taxonomy.trust;
    idempotency = taxonomy.idempotency;
    if (row) {
        verbLabel = row->verbLabel;
        resourceLabel = row->resource;
        detail = row->detail;
        defaultEnabled = row->defaultEnabled;
    } else {
        // Without a row the label is verb plus object: a create on a kind labelled "Zone" reads
        // "Create zone". The detail text is left empty, which the card allows.
        verbLabel = verbOf(kind) + " " + thing(taxonomy.resource);
        resourceLabel = label(taxonomy.resource);
        // With no row to say otherwise, reads start enabled, and operations that change or deliver
        // something start disabled.
        defaultEnabled = kind == OperationKind::read;
    }
    approvalSummary = ResourceOperationCopy::approvalSummary(operation);
    // Derived from the approval requirement, not from the kind, so the flag rests on the same
    // classification that approvalSummary puts into words. alwaysAsks is its exact opposite;
    // setting one without the other would let a card contradict itself.
    canBeGranted = mayBeCoveredByGrant(approvalRequirementOf(taxonomy));
    alwaysAsks = !canBeGranted;
    namesExactResourceID = taxonomy.namesExistingResource;
    // Deletion is the one kind shown as two-step; the others leave this false.
    isTwoStep = kind == OperationKind::delete_;
    // The sentence is set just for operations whose provider answers with values. For the rest the
    // optional stays empty, so a reader of the card can tell "nothing to disclose" from an empty
    // text.
    if (taxonomy.providerReturnsValues) {
        valueDisclosure = std::string{ResourceOperationDisclosure::vercelValueSentence};
    }
}

// --- Copy ----------------------------------------------------------------------------

std::string ResourceOperationCopy::groupTitle(ResourceKind kind) {
    return pluralKindHeading(kind);
}

// Chooses the sentence by approval requirement, from a binding being enough to an agent not being
// able to ask. Keep these texts in step with mayBeCoveredByGrant: the card shows them next to
// canBeGranted, and the two must tell the same story.
std::string ResourceOperationCopy::approvalSummary(Operation operation) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    switch (approvalRequirementOf(taxonomy)) {
        case ApprovalRequirement::bindingsAndGrants:
            return "Runs when the binding allows it. An auto-allow grant can cover it.";
        case ApprovalRequirement::grantScopedToOperation:
            return "Asks every time, unless you give it a grant that names this exact change.";
        case ApprovalRequirement::nativeSheetEveryTime:
            // The same requirement has two wordings, because the promise that the sheet names an
            // exact id can hold just for operations that act on an existing resource. A create has
            // no id to show yet.
            return taxonomy.namesExistingResource
                       ? "Always asks, and the sheet names the exact resource id. No grant can "
                         "cover it."
                       : "Always asks. No grant can cover it.";
        case ApprovalRequirement::neverAutoAllowed:
            return "Admin. Always asks, and no grant can ever cover it.";
        case ApprovalRequirement::nativeApprovalOnly:
            return "Creates a new credential, so it is not something an agent can ask for at all.";
    }
    // Reached for a value outside the cases. It gives the strict wording, so an unknown
    // requirement does not read as something a grant could cover.
    return "Always asks. No grant can cover it.";
}

ResourceOperationPreview ResourceOperationCopy::sheetPreview(Operation operation,
                                                             std::string_view scopeLabel) {
    // Builds the three preview texts from the taxonomy and the scope's label. The label is
    // inserted as given, with no trimming or check here, so a label "Blog" on a kind labelled
    // "Zone" yields the resource line "Zone on Blog".
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    ResourceOperationPreview preview;
    preview.resource = label(taxonomy.resource) + " on " + std::string{scopeLabel};
    const std::string object = thing(taxonomy.resource);
    switch (taxonomy.kind) {
        case OperationKind::read:
            preview.action = "List what Quorvane can see there. Nothing is changed.";
            break;
        case OperationKind::create:
            preview.action = "Create a new " + object + " from the fields shown.";
            break;
        case OperationKind::update:
            preview.action = "Update the existing " + object + " named by its exact id.";
            break;
        case OperationKind::delete_:
            preview.action = "Delete the " + object + " whose id is shown exactly.";
            break;
        case OperationKind::deliver:
            // A delivery names the scope as its target instead of the resource kind, and says that
            // an existing entry is replaced, since the operation covers both creating and
            // overwriting.
            preview.action = "Deliver a value from the vault into " + std::string{scopeLabel} +
                             ", creating the named entry or replacing what is there.";
            break;
    }
    // The promise names where the credential is kept, which on this build is its own
    // encrypted keychain.
    preview.safety =
        std::string{taxonomy.kind == OperationKind::delete_
                        ? ResourceOperationDisclosure::deleteSafetySentence
                        : PlatformWording::text("Resource operation sheet",
                                                ResourceOperationDisclosure::safetySentence)};
    // The safety text was chosen by kind: deletions carry their own sentence unchanged, while the
    // other kinds take the shared sentence through the platform wording, keyed by the sheet's
    // name.
    return preview;
}

// --- Catalog -------------------------------------------------------------------------

std::vector<ResourceOperationCard> ResourceOperationCatalog::cards(Provider provider) {
    // Walks the whole vocabulary and keeps the operations of one provider. A provider without
    // operations gives an empty list, not an error.
    std::vector<Operation> operations;
    for (const Operation& operation : Operation::allCases()) {
        if (operation.provider() == provider) {
            operations.push_back(operation);
        }
    }
    return cardsOf(std::move(operations));
}

std::vector<ResourceOperationCard> ResourceOperationCatalog::cards(
    const ProviderResourceScope& scope) {
    std::vector<Operation> operations;
    // An operation belongs here when the kinds of scope it accepts include this scope's kind. The
    // identifiers inside the scope are not looked at, so two zones get the same cards.
    for (const Operation& operation : Operation::allCases()) {
        if (ProviderResourceScope::kinds(operation).contains(scope.kind)) {
            operations.push_back(operation);
        }
    }
    return cardsOf(std::move(operations));
}

std::vector<ResourceOperationGroup> ResourceOperationCatalog::groups(Provider provider) {
    std::vector<ResourceOperationGroup> groups;
    // Groups appear in the order their first card does, and cards keep display order within a
    // group. Cards read-A, read-B, create-A give group A with read and create, then group B with
    // its read.
    for (ResourceOperationCard& card : cards(provider)) {
        // Taken before the card is moved into its group; afterwards the card must not be read.
        const ResourceKind kind = card.operation.taxonomy().resource;
        auto group =
            std::find_if(groups.begin(), groups.end(),
                         [&](const ResourceOperationGroup& g) { return g.resource == kind; });
        if (group == groups.end()) {
            groups.push_back({kind, ResourceOperationCopy::groupTitle(kind), {}});
            // push_back may move the groups to new storage, which invalidates the iterator from
            // find_if, so it is taken afresh from the end.
            group = std::prev(groups.end());
        }
        group->cards.push_back(std::move(card));
    }
    return groups;
}

std::vector<ResourceOperationCard> ResourceOperationCatalog::grantableMutations(
    const std::vector<Binding>& bindings) {
    // The union of what the bindings allow. Being a set, it holds an operation allowed by several
    // bindings once, so it gets a single card.
    std::set<Operation> allowed;
    for (const Binding& binding : bindings) {
        allowed.insert(binding.allowedOperations.begin(), binding.allowedOperations.end());
    }
    std::vector<Operation> operations;
    for (const Operation& operation : allowed) {
        const OperationTaxonomy& taxonomy = operation.taxonomy();
        // Both conditions are needed: reads are left out whatever their requirement, and a change
        // qualifies just when a grant naming that exact operation can cover it. Changes covered by
        // bindings alone, or by no grant at all, are dropped.
        if (taxonomy.kind != OperationKind::read &&
            approvalRequirementOf(taxonomy) == ApprovalRequirement::grantScopedToOperation) {
            operations.push_back(operation);
        }
    }
    return cardsOf(std::move(operations));
}

std::vector<ProviderResourceScopeKind> ResourceOperationCatalog::scopeKinds(Provider provider) {
    // Collects the scope kinds the provider's operations accept, then lists them in the order of
    // allProviderResourceScopeKinds. The second pass is what fixes the order; the set serves for
    // membership and removes repeats.
    std::set<ProviderResourceScopeKind> seen;
    for (const Operation& operation : Operation::allCases()) {
        if (operation.provider() == provider) {
            const auto kinds = ProviderResourceScope::kinds(operation);
            seen.insert(kinds.begin(), kinds.end());
        }
    }
    std::vector<ProviderResourceScopeKind> result;
    for (ProviderResourceScopeKind kind : allProviderResourceScopeKinds) {
        if (seen.contains(kind)) {
            result.push_back(kind);
        }
    }
    return result;
}

// --- Trust chips ---------------------------------------------------------------------

CatalogTrustClass chip(OperationTrustClass trust) noexcept {
    // The two enums are matched by raw text, not by number, so either may be reordered without
    // breaking the link. A text that changes on one side alone falls through to the return below.
    for (CatalogTrustClass candidate : allCatalogTrustClasses) {
        if (rawValue(candidate) == rawValue(trust)) {
            return candidate;
        }
    }
    // The strictest reading for a class the catalog does not know, so that an unmatched class is
    // not shown as a milder one.
    return CatalogTrustClass::admin;
}

OperationTrustClass core(CatalogTrustClass trust) noexcept {
    // The mirror of chip, with the same match and the same fallback. A class whose text exists on
    // both sides survives the round trip unchanged.
    for (OperationTrustClass candidate : allOperationTrustClasses) {
        if (rawValue(candidate) == rawValue(trust)) {
            return candidate;
        }
    }
    return OperationTrustClass::admin;
}

// --- Scope input ---------------------------------------------------------------------

std::vector<std::string> ResourceScopeInput::fieldLabels(ProviderResourceScopeKind kind) {
    // The number and order of labels are a contract with validated, which reads identifiers by
    // position: for a Worker script the first is the account and the second the script. Change
    // both functions together.
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            return {"Zone ID"};
        case ProviderResourceScopeKind::cloudflareAccount:
            return {"Account ID"};
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            return {"Account ID", "Worker script name"};
        case ProviderResourceScopeKind::vercelProject:
            return {"Project ID or name"};
        case ProviderResourceScopeKind::vercelAccount:
            return {};
        case ProviderResourceScopeKind::githubRepository:
            return {"Repository (owner/name)"};
    }
    return {};
}

// Says where the owner finds the identifier. validated appends this text to its refusal, so it has
// to read as full sentences of its own.
std::string ResourceScopeInput::hint(ProviderResourceScopeKind kind) {
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            return "32 hexadecimal characters, on the zone's Overview page in the Cloudflare "
                   "dashboard.";
        case ProviderResourceScopeKind::cloudflareAccount:
            return "32 hexadecimal characters, in the Cloudflare dashboard URL.";
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            return "The account id, plus the Worker's name exactly as it appears in Workers & "
                   "Pages.";
        case ProviderResourceScopeKind::vercelProject:
            return "The project id (prj_\u2026) from Project Settings, or the project's name.";
        case ProviderResourceScopeKind::vercelAccount:
            return "No identifier: this scope is the account the saved token belongs to.";
        case ProviderResourceScopeKind::githubRepository:
            return "The repository's full name as it appears in its URL, for example "
                   "octocat/hello-world.";
    }
    return {};
}

ProviderResourceScope ResourceScopeInput::validated(ProviderResourceScopeKind kind,
                                                    std::string_view label,
                                                    const std::vector<std::string>& identifiers) {
    // Trims the identifiers first, so that the checks and the stored scope see the same text.
    // Blank entries are kept as empty strings, which leaves the count and the positions as given
    // and passes the decision on blanks to isWellFormed.
    std::vector<std::string> given;
    given.reserve(identifiers.size());
    for (const std::string& identifier : identifiers) {
        given.push_back(platform::text::trimmed(identifier));
    }
    // Checks the count exactly, not as a minimum, and throws before given is indexed. Without it,
    // a single identifier for a Worker script would make given[1] read past the end.
    const auto require = [&](std::size_t count, const char* message) {
        if (given.size() != count) {
            throw QuorvaneError::invalidInput(message);
        }
    };
    ProviderResourceScope scope;
    scope.kind = kind;
    scope.label = platform::text::trimmed(label);
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            require(1, "A zone scope needs the zone id.");
            scope.zoneID = given[0];
            break;
        case ProviderResourceScopeKind::cloudflareAccount:
            require(1, "An account scope needs the account id.");
            scope.accountID = given[0];
            break;
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            require(2, "A Worker scope needs the account id and the script name.");
            scope.accountID = given[0];
            scope.scriptName = given[1];
            break;
        case ProviderResourceScopeKind::vercelProject:
            require(1, "A project scope needs the project id or name.");
            scope.projectID = given[0];
            break;
        case ProviderResourceScopeKind::vercelAccount:
            // This kind is defined by the saved token and has no field to fill, so identifiers are
            // neither required nor read.
            break;
        case ProviderResourceScopeKind::githubRepository:
            require(1, "A repository scope needs the repository's owner/name.");
            scope.repository = given[0];
            break;
    }
    // The form of the identifiers is judged last, when the fields for the kind are filled. The
    // message joins the kind's raw value and its hint, so the owner learns both what was refused
    // and where to look.
    if (!scope.isWellFormed()) {
        throw QuorvaneError::invalidInput("That is not a valid " + rawValue(kind) +
                                          " identifier. " + hint(kind));
    }
    return scope;
}

}  // namespace quorvane
