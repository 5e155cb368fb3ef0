/*
 * Builds the text, symbols and tints of a provider's page from its catalog row, with no state kept
 * between calls. The form decides which tabs exist, and the other functions each fill one part of
 * the page, so they can be called in any order. Only the fact tiles look at a connection itself;
 * the form needs just the number of connections. Text that depends on how the platform stores
 * credentials goes through PlatformWording.
 */
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"

#include <algorithm>
#include <cctype>

#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane::ProviderDetailContent {

// Both the availability and the implemented flag must hold before the count matters: a row marked
// available without an adapter stays unsupported even with two connections.
Form form(const CatalogProvider& provider, std::size_t connectionCount) {
    if (provider.availability == CatalogAvailability::available && provider.implemented) {
        return connectionCount > 0 ? Form::connected : Form::connectable;
    }
    return Form::unsupported;
}

// The order of the pushes is the order of the returned tabs, which is why Setup is added between
// Overview and Capabilities rather than at the end.
std::vector<TabEntry> tabs(Form form) {
    std::vector<TabEntry> entries{{Tab::overview, "Overview", "info.circle"}};
    if (form != Form::unsupported) {
        entries.push_back({Tab::setup, "Setup", "wrench.and.screwdriver"});
    }
    entries.push_back({Tab::capabilities, "Capabilities", "checklist"});
    entries.push_back({Tab::docs, "Docs", "book"});
    return entries;
}

Tab initialTab(const std::optional<std::string>& route) {
    if (!route) {
        return Tab::overview;
    }
    // The copy is lowered so that "Setup" and "SETUP" both match. The lambda takes an unsigned
    // char because std::tolower has undefined behaviour for negative values other than EOF.
    std::string lowered = *route;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered == "setup") {
        return Tab::setup;
    }
    if (lowered == "capabilities") {
        return Tab::capabilities;
    }
    if (lowered == "docs") {
        return Tab::docs;
    }
    return Tab::overview;
}

std::string tabsLabel(const CatalogProvider& provider) { return provider.name + " sections"; }

std::string availabilitySymbol(CatalogAvailability availability) {
    switch (availability) {
        case CatalogAvailability::available:
            return "checkmark.circle";
        case CatalogAvailability::comingSoon:
            return "sparkles";
        // Leaves the switch to share the final return with any value outside the enumeration.
        case CatalogAvailability::requested:
            break;
    }
    return "hand.raised.fill";
}

// Chips are appended in a fixed order: availability, access, one per capability verb, then one per
// region. A row with an access chip, two verbs and one region therefore gets five.
Hero hero(const CatalogProvider& provider, std::string_view cta) {
    Hero built;
    built.name = provider.name;
    built.category = ProviderSurfaceProjection::category(provider);
    built.valueLine = provider.signalValueLine();
    built.chips.push_back(
        {label(provider.availability), Tint::accent, availabilitySymbol(provider.availability)});
    if (provider.accessChip) {
        built.chips.push_back({*provider.accessChip, Tint::accentText, "key"});
    }
    for (const CatalogCapabilityVerb& verb : provider.capabilityVerbs) {
        built.chips.push_back({verb.label, Tint::secondaryText, verb.symbol});
    }
    for (const ProviderRegion& region : provider.regions) {
        built.chips.push_back({region.label, Tint::accentText, "globe"});
    }
    built.connectTitle = std::string(cta) + " " + provider.name;
    // Without a research document both firstDoc and docsLabel stay empty, so a caller has to test
    // firstDoc before offering the button.
    if (provider.research && !provider.research->docs.empty()) {
        built.firstDoc = provider.research->docs.front();
        built.docsLabel = "Open " + built.firstDoc->label + " in your browser";
    }
    built.accessibleName = provider.name + ", " + label(provider.availability);
    return built;
}

std::string noticeText(const CatalogProvider& provider) {
    return "Quorvane cannot perform actions for " + provider.name + " yet.";
}

// Only a coming-soon row has its research checked, to choose between two texts. Every other
// availability falls through to the last text.
std::string unsupportedExplanation(const CatalogProvider& provider) {
    if (provider.availability == CatalogAvailability::comingSoon) {
        if (provider.research) {
            return "This service has been researched, but no adapter has shipped. There is "
                   "nothing to connect: Quorvane will not ask for a credential it cannot use, "
                   "and it will not create a connection that does nothing.";
        }
        return "This service is named in Quorvane's plan, but it has not been researched in "
               "depth and no adapter has shipped. There is nothing to connect: Quorvane will "
               "not ask for a credential it cannot use.";
    }
    return "This service is on the list because people asked for it. It has not been "
           "researched or built, so Quorvane cannot ask for a credential or perform any action "
           "for it.";
}

std::string aboutMessage(const CatalogProvider& provider) {
    return provider.summary + " " + unsupportedExplanation(provider);
}

// The Access tile is settled first, in layers: the connection's state, then the access chip, then
// the agent use, each later layer overwriting the earlier. The connection may be null, in which
// case the use is ignored and the catalog's availability supplies the value.
std::vector<Fact> facts(const CatalogProvider& provider, const Connection* connection,
                        const ConnectionAgentUse* use, Date now) {
    const bool available = provider.availability == CatalogAvailability::available;
    Fact access{"Access", "key", "", "", Tint::accent};
    if (connection == nullptr) {
        switch (provider.availability) {
            case CatalogAvailability::requested:
                access.value = "Requested";
                break;
            case CatalogAvailability::comingSoon:
                access.value = "Coming soon";
                break;
            case CatalogAvailability::available:
                access.value = "Ready to connect";
                break;
        }
    } else if (connection->state == ConnectionState::verified) {
        access.value = "Verified";
    } else {
        access.value = ConnectionCopy::verification(*connection);
    }
    access.detail = provider.accessChip ? *provider.accessChip
                    : available        ? std::string("Choose credentials in Setup")
                                       : std::string("No connection is available yet");
    // The tint only ever moves from accent to warning: a failed connection sets it here,
    // needsAttention may set it below, and nothing sets it back.
    if (connection != nullptr && connection->state == ConnectionState::failed) {
        access.tint = Tint::warning;
    }
    // A verified connection is one agents can use only while the broker would let them:
    // the tile says so, and until when.
    if (connection != nullptr && use != nullptr) {
        // Only a verified connection has its value replaced by the use's state. Any other keeps
        // its verification text, so the reason it is not ready stays visible, while the detail is
        // replaced in both cases.
        if (connection->state == ConnectionState::verified) {
            access.value = use->state();
        }
        access.detail = use->sentence(now);
        if (use->needsAttention()) {
            access.tint = Tint::warning;
        }
    }
    // The tile is copied into the list here, so later changes to access would not reach the
    // result.
    std::vector<Fact> built{access};
    if (provider.rateLimitNote) {
        built.push_back(
            {"Rate limit", "chart.bar", "Provider policy", *provider.rateLimitNote, Tint::accentText});
    }
    if (provider.tokenLifetimeNote) {
        built.push_back({"Token lifetime", "clock", "Credential policy", *provider.tokenLifetimeNote,
                         Tint::accentText});
    }
    // Operations stands in only when there is no rate limit note, which keeps the list at two or
    // three tiles. A row with just a lifetime note yields Access, Token lifetime, Operations; one
    // with both notes yields Access, Rate limit, Token lifetime.
    if (!provider.rateLimitNote) {
        Fact operations{"Operations", "checklist", "", "", Tint::accentText};
        if (available) {
            // This counts operationDetails, whereas operationsLabel counts operations().
            operations.value = std::to_string(provider.operationDetails.size()) + " catalogued";
            operations.detail = "Review supported actions and trust classes.";
        } else {
            operations.value = "Not shipped";
            operations.detail = "Capabilities show research and planned work.";
        }
        built.push_back(operations);
    }
    return built;
}

// Three fixed rows; only the detail of the middle one varies, with the row's availability.
std::vector<SecurityRow> securityRows(const CatalogProvider& provider) {
    return {{"lock.shield", "Protected credentials", "Credentials stay out of MCP results."},
            {"checkmark.shield", "Scoped operations",
             provider.availability == CatalogAvailability::available
                 ? "Review what this adapter supports."
                 : "No adapter is connected."},
            {"hand.raised", "Your approval", "Actions follow your project policy."}};
}

std::vector<OperationRow> operationRows(const CatalogProvider& provider) {
    std::vector<OperationRow> rows;
    for (const Operation operation : provider.operations()) {
        rows.push_back({ProviderOperationProjection::verbLabel(operation),
                        ProviderOperationProjection::detail(operation)});
    }
    return rows;
}

// Counts the same operations() that operationRows walks, so the number matches the rows listed.
std::string operationsLabel(const CatalogProvider& provider) {
    return "Supported operations: " + std::to_string(provider.operations().size());
}

std::vector<CapabilityCell> capabilityCells(const CatalogProvider& provider) {
    std::vector<CapabilityCell> cells;
    for (const CatalogCapability& capability : provider.capabilities) {
        CapabilityCell cell;
        cell.track = label(capability.track);
        cell.status = label(capability.status);
        cell.available = capability.status == CapabilityStatus::available;
        cell.detail = CapabilityCopy::detail(capability);
        // Joins the fields set above, so it has to follow them, and all of it must precede the
        // move that empties the cell into the list.
        cell.accessibleName = cell.track + ": " + cell.status + ". " + cell.detail;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Only the first step's detail passes through PlatformWording, since it names where the credential
// is stored; the other two read the same on every platform.
std::vector<Step> standardSteps() {
    return {{"Save the token",
             std::string(PlatformWording::text(
                 "Provider page",
                 "The value goes straight to the Data Protection Keychain behind user presence. "
                 "It is never shown again."))},
            {"Create and verify the connection",
             "Quorvane runs one fixed capability probe. Until it passes, no bound action can "
             "unlock the credential."},
            {"Bind one environment",
             "An agent can only request the operations you bind to a named project and "
             "environment, and each request is approved here."}};
}

// The position is printed as given, so the caller counts from one. The detail brings its own
// closing punctuation.
std::string stepLabel(std::size_t position, const Step& step) {
    return "Step " + std::to_string(position) + ". " + step.title + ". " + step.detail;
}

std::string storageHelp() {
    return std::string(PlatformWording::text(
        "Provider page",
        "The value is held in the Data Protection Keychain behind user presence. Quorvane never "
        "returns it through MCP, a receipt, a log or a URL."));
}

}  // namespace quorvane::ProviderDetailContent
