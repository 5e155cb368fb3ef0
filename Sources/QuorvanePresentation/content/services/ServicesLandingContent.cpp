/*
 * Works out the texts, counts, sizes and choices of the services landing and destination pages
 * from values the caller passes in. A connection belongs to a catalog row when its provider slug
 * equals the row's id, and the lookups, card states and counts here rest on that comparison.
 * destinationHeader gathers the symbol, counts and filter label from the smaller functions above
 * it, while reminders weighs connections, bindings and agent use to pick one kind of rail. The
 * height functions take a row's full height and subtract the heading before they decide what fits.
 */
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

#include <algorithm>
#include <utility>

namespace quorvane::ServicesLandingContent {

bool isLanding(const NavigationState& state) {
    return !state.hasDetail && state.query.empty() &&
           state.destination.kind == ServicesDestination::Kind::landing;
}

// An open provider is tested first, so it wins over the landing destination and leaves the title
// empty beside a back link. The query is not looked at: a search typed on the landing keeps the
// title "Services" without a back link.
CommandHeader commandHeader(const NavigationState& state, std::string_view navigationTitle) {
    if (state.hasDetail) {
        return {"", std::string("Services"), true};
    }
    if (state.destination.kind == ServicesDestination::Kind::landing) {
        return {"Services", std::nullopt, false};
    }
    return {std::string(navigationTitle), std::string("Services"), false};
}

// Categories are matched by the destination's category, use cases and industries by its id. An id
// the catalog does not hold gets the generic symbol of its kind, so the header is not left without
// one.
std::string destinationSymbol(const ServicesDestination& destination,
                              const ServiceCatalog& catalog) {
    using Kind = ServicesDestination::Kind;
    switch (destination.kind) {
        case Kind::category:
            for (const CatalogCategory& category : catalog.categories) {
                if (category.id == destination.category) {
                    return category.symbol;
                }
            }
            return "square.grid.2x2";
        case Kind::useCase:
            for (const CatalogUseCase& useCase : catalog.useCases) {
                if (useCase.id == destination.id) {
                    return useCase.symbol;
                }
            }
            return "sparkles";
        case Kind::industry:
            for (const CatalogIndustry& industry : catalog.industries) {
                if (industry.id == destination.id) {
                    return industry.symbol;
                }
            }
            return "building.2";
        case Kind::secretManagers:
            return "key";
        case Kind::landing:
        case Kind::allServices:
            // Both kinds leave the switch for the shared return below, which also gives the
            // function a value for a kind outside the enumerators.
            break;
    }
    return "square.grid.2x2";
}

std::vector<Count> destinationCounts(const ServicesDestination& destination, int total,
                                     int connected, const ServiceCatalog& catalog) {
    std::vector<Count> counts{{total, "Compatible"}, {connected, "Connected"}};
    if (destination.kind == ServicesDestination::Kind::allServices) {
        counts.push_back({static_cast<int>(catalog.categories.size()), "Categories"});
    }
    return counts;
}

std::string filterLabel(const ServicesDestination& destination) {
    using Kind = ServicesDestination::Kind;
    switch (destination.kind) {
        case Kind::category:
        case Kind::secretManagers:
            return "By category";
        case Kind::useCase:
            return "By use case";
        case Kind::industry:
            return "By industry";
        case Kind::landing:
        case Kind::allServices:
            break;
    }
    return "All services";
}

// The result points into the caller's vector, so it holds only as long as that vector lives
// unchanged. Null means that no connection has this provider.
const Connection* connection(const std::vector<Connection>& connections,
                             const CatalogProvider& provider) {
    for (const Connection& candidate : connections) {
        if (candidate.provider.rawValue() == provider.id) {
            return &candidate;
        }
    }
    return nullptr;
}

ProviderCardConnection cardConnection(const std::vector<Connection>& connections,
                                      const CatalogProvider& provider) {
    ProviderCardConnection found = ProviderCardConnection::none;
    for (const Connection& candidate : connections) {
        if (candidate.provider.rawValue() != provider.id) {
            continue;
        }
        // A failure ends the search at once, while a connected match lets it go on, because a
        // later connection may still have failed. Stored as verified then failed, two connections
        // give failed. Every state other than failed counts as connected here.
        if (candidate.state == ConnectionState::failed) {
            return ProviderCardConnection::failed;
        }
        found = ProviderCardConnection::connected;
    }
    return found;
}

DestinationHeader destinationHeader(const NavigationState& state, std::string_view navigationTitle,
                                    const std::optional<std::string>& navigationSummary,
                                    const std::vector<std::string>& navigationFilters,
                                    const std::vector<CatalogProvider>& visible,
                                    const std::vector<Connection>& connections,
                                    const ServiceCatalog& catalog) {
    DestinationHeader header;
    // A search changes the title alone; the symbol, counts and filter label still follow the
    // destination underneath.
    header.title = state.query.empty() ? std::string(navigationTitle) : "Search results";
    header.symbol = destinationSymbol(state.destination, catalog);
    // The fallback stands in for a missing summary only; one that is present but empty is kept as
    // it is.
    header.summary = navigationSummary ? *navigationSummary : std::string(fallbackSummary);
    // Connections, as the sidebar lists them: two GitHub connections count two.
    const auto listed = [&](const Connection& candidate) {
        return std::any_of(visible.begin(), visible.end(), [&](const CatalogProvider& provider) {
            return candidate.provider.rawValue() == provider.id;
        });
    };
    // This counts connections, while the "Compatible" figure counts catalog rows, so it can be the
    // larger of the two: one visible row with two connections gives 1 compatible and 2 connected.
    const int connected =
        static_cast<int>(std::count_if(connections.begin(), connections.end(), listed));
    header.counts = destinationCounts(state.destination, static_cast<int>(visible.size()),
                                      connected, catalog);
    header.filterLabel = filterLabel(state.destination);
    // The cap also keeps the end iterator inside the vector: 3 filters give 3, and 8 give 5.
    const std::size_t shown = std::min<std::size_t>(navigationFilters.size(), 5);
    header.filters.assign(navigationFilters.begin(),
                          navigationFilters.begin() + static_cast<std::ptrdiff_t>(shown));
    return header;
}

std::string emptyTitle(std::string_view query) {
    return "No service in the catalog matches \u201C" + std::string(query) + "\u201D.";
}

int gridColumns(double shellWidth) { return shellWidth < 1080 ? 2 : 4; }

bool showsStarterPaths(const NavigationState& state, const std::vector<std::string>& paths) {
    return !paths.empty() && state.query.empty();
}

// The connected case leaves the switch to reach the return that opens the provider.
CardEffect activateCTA(const CatalogProvider& provider, bool connected) {
    switch (cardCTA(provider, connected)) {
        case ProviderCardCTA::signIn:
        case ProviderCardCTA::enable:
            return CardEffect::openPanelToConnect;
        case ProviderCardCTA::comingSoon:
            return CardEffect::nothing;
        case ProviderCardCTA::connected:
            break;
    }
    return CardEffect::openProvider;
}

CardEffect openOverview(bool connected) {
    return connected ? CardEffect::openProvider : CardEffect::openPanelOnOverview;
}

// Heading and spacing take 36, so a row of 186 leaves 150 for the cards and a row of 30 gives 0
// instead of a negative height.
double cardHeight(double rowHeight) {
    return std::max(rowHeight - headingHeight - headingSpacing, 0.0);
}

// From two providers on, another 28 is taken off for the pager indicator: a row of 260 gives 224
// beside one provider and 196 beside two.
double remindersHeight(double rowHeight, std::size_t spotlightCount) {
    const double deduction = spotlightCount >= 2 ? pagerIndicatorAllowance : 0;
    return std::max(rowHeight - headingHeight - headingSpacing - deduction, 0.0);
}

bool isCompactSpotlight(double width) { return width < compactSpotlightWidth; }

// The limit applies to the card, not to the row: a row of 167 leaves 131 and shows 3, and one of
// 168 leaves 132 and shows 5.
std::size_t useCaseCount(double rowHeight) {
    return cardHeight(rowHeight) < compactUseCaseHeight ? 3 : 5;
}

// One pass gathers the connections needing attention in stored order and remembers the first
// failed one. The choice of heading and kind comes after it, since both depend on whether anything
// was found.
Reminders reminders(const QuorvaneMetadata& state, bool checklistDismissed,
                    const AgentUseOf& agentUse) {
    Reminders built;
    built.connected = !state.connections.empty();
    built.bound = !state.bindings.empty();
    // A failed verification first, whatever the connection; then a connection Quorvane has
    // no record of verifying (or never verified), or one pointing at another credential than
    // it verified, bound or not (it needs the owner whatever binds it later); then a
    // connection whose verification no longer lets agents' requests through, when it is
    // bound or nothing is bound yet: before the first binding the owner's next step is to
    // add it to a project, where it would be refused.
    std::vector<std::pair<Connection, ConnectionAgentUse>> attention;
    // Held as a copy, because attention may reallocate as it grows and a pointer into it would
    // then dangle.
    std::optional<std::pair<Connection, ConnectionAgentUse>> firstFailed;
    for (const Connection& candidate : state.connections) {
        ConnectionAgentUse use;
        // An empty function tests false here; calling it would throw. Without it the stored state
        // supplies the failed standing, and other connections keep the default one.
        if (agentUse) {
            use = agentUse(candidate);
        } else if (candidate.state == ConnectionState::failed) {
            use.standing = ConnectionAgentUse::Standing::failed;
        }
        const bool failed = use.standing == ConnectionAgentUse::Standing::failed;
        // Whether this very connection is bound, unlike built.bound, which is true as soon as any
        // binding exists.
        const bool bound = std::any_of(state.bindings.begin(), state.bindings.end(),
                                       [&](const Binding& binding) {
                                           return binding.connectionID == candidate.id;
                                       });
        const bool unrecorded = use.standing == ConnectionAgentUse::Standing::unrecorded ||
                                use.standing == ConnectionAgentUse::Standing::unseen ||
                                use.standing == ConnectionAgentUse::Standing::pointsElsewhere;
        // With one binding stored, to connection A, a lapsed verification on an unbound B is left
        // out, while a failed or unrecorded B is still listed. With no bindings, the lapsed B is
        // listed too.
        if (failed || unrecorded ||
            ((bound || !built.bound) && use.needsVerifyingAgain())) {
            attention.emplace_back(candidate, use);
            if (failed && !firstFailed) {
                firstFailed = attention.back();
            }
        }
    }
    if (!attention.empty()) {
        // A failure is shown ahead of earlier entries of other sorts. Stored as A unrecorded, B
        // failed, C unrecorded, the reminder shows B and counts 2 others. The subtraction cannot
        // wrap, as the list is not empty here.
        const auto& first = firstFailed ? *firstFailed : attention.front();
        built.failing = first.first;
        built.failingUse = first.second;
        built.othersNeedingAttention = attention.size() - 1;
    }
    const bool setupDone = built.connected && built.bound;
    // A reminder is what the rail shows then, whatever is left of getting started.
    built.heading = setupDone || built.failing ? "Reminders" : "Getting started";
    // A connection needing attention outranks both the checklist and the finished setup.
    // Onboarding is what remains: setup unfinished, checklist dismissed and nothing needing
    // attention.
    if (!setupDone && !checklistDismissed && !built.failing) {
        built.kind = Reminders::Kind::checklist;
    } else if (built.failing) {
        built.kind = Reminders::Kind::failing;
    } else if (setupDone) {
        built.kind = Reminders::Kind::allSet;
    } else {
        built.kind = Reminders::Kind::onboarding;
    }
    return built;
}

std::string failingSentence(const Connection& connection) {
    return shownName(connection.label) + " needs attention: its last verification failed.";
}

std::string attentionSentence(const Connection& connection, const ConnectionAgentUse& use,
                              std::size_t others) {
    std::string sentence = shownName(connection.label) + " needs attention: " + use.attention();
    // One other gives "1 more connection needs attention.", three give "3 more connections need
    // attention.", and with none the sentence ends after the reason.
    if (others > 0) {
        sentence += " " + std::to_string(others) + " more connection" +
                    (others == 1 ? " needs" : "s need") + " attention.";
    }
    return sentence;
}

// The first stored connection decides, even when later ones exist, and the catalog's answer for
// its slug is passed on as it is.
std::optional<CatalogProvider> continueSetupProvider(const QuorvaneMetadata& state,
                                                     const ServiceCatalog& catalog) {
    if (state.connections.empty()) {
        return std::nullopt;
    }
    return catalog.provider(state.connections.front().provider.rawValue());
}

CompactSpotlight compactSpotlight(const CatalogProvider& provider, bool connected) {
    CompactSpotlight card;
    card.name = provider.name;
    card.valueLine = provider.signalValueLine();
    card.primaryTitle = connected ? "Manage" : "Connect";
    card.detailsLabel = "View " + provider.name + " details";
    card.accessibleName = "Provider spotlight: " + provider.name + ", " +
                          label(provider.availability) + ", " +
                          (connected ? "connected" : "not connected");
    return card;
}

}  // namespace quorvane::ServicesLandingContent
