#include "QuorvaneWindow/workspace/Removals.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace removals_tests {

using testing::MetadataDocumentBuilder;
using namespace std::chrono_literals;

using testing::fixedID;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// Project "Website" (1) with environments "Staging" (2) and "Production" (7); the GitHub
// connection "octo-org" (3) over the item "GitHub token" (4) is bound to Staging (5).
QuorvaneMetadata website() {
    QuorvaneMetadata document = MetadataDocumentBuilder()
                                    .verifiedGitHubRead(fixedID, now, "github-account")
                                    .environment(fixedID(7), fixedID(1), "Production")
                                    .build();
    return document;
}

RuntimeInjectionAuthorization injection(int id, int environment, int item) {
    RuntimeInjectionAuthorization row;
    row.id = fixedID(id);
    row.vaultItemID = fixedID(item);
    row.projectID = fixedID(1);
    row.environmentID = fixedID(environment);
    row.variableName = "TOKEN_" + std::to_string(id);
    row.createdAt = now;
    return row;
}

RuntimeSourceAuthorization source(int id, int binding) {
    RuntimeSourceAuthorization row;
    row.id = fixedID(id);
    row.sourceVaultItemID = fixedID(4);
    row.bindingID = fixedID(binding);
    row.projectID = fixedID(1);
    row.environmentID = fixedID(2);
    return row;
}

template <class Row>
const Row& row(const std::vector<Row>& rows, int id) {
    for (const auto& candidate : rows) {
        if (candidate.id == fixedID(id)) {
            return candidate;
        }
    }
    throw std::logic_error("no such row in the test document");
}

Removals::Request requestFor(RemovalKind kind, int id, const QuorvaneMetadata& state) {
    switch (kind) {
        case RemovalKind::project:
            return Removals::request(row(state.projects, id), state);
        case RemovalKind::environment:
            return Removals::request(row(state.environments, id), state);
        case RemovalKind::connection:
            return Removals::request(row(state.connections, id), state);
        case RemovalKind::binding:
            return Removals::request(row(state.bindings, id), state);
        case RemovalKind::vaultItem:
            return Removals::request(row(state.vaultItems, id), state);
    }
    return {};
}

TEST(Removals, RequestsNameWhatTheRemovalTakes) {
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> arrange;
        RemovalKind kind;
        int target;
        std::string title;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"project", [](QuorvaneMetadata&) {}, RemovalKind::project, 1, "Remove project Website?",
         "This removes 2 environments, 1 binding, and 0 source authorizations associated with "
         "Website. Saved connections and protected vault values stay local."},
        {"project with injections",
         [](QuorvaneMetadata& document) {
             document.runtimeInjectionAuthorizations.push_back(injection(20, 2, 4));
             document.runtimeSourceAuthorizations.push_back(source(21, 5));
         },
         RemovalKind::project, 1, "Remove project Website?",
         "This removes 2 environments, 1 binding, 1 source authorization, and 1 runtime "
         "injection authorization associated with Website. Saved connections and protected "
         "vault values stay local."},
        {"environment", [](QuorvaneMetadata&) {}, RemovalKind::environment, 2,
         "Remove environment Staging?",
         "This removes 1 binding and 0 source authorizations from Website. Saved connections "
         "and protected vault values stay local."},
        {"environment with injections",
         [](QuorvaneMetadata& document) {
             document.runtimeInjectionAuthorizations.push_back(injection(20, 7, 4));
             document.runtimeInjectionAuthorizations.push_back(injection(22, 7, 4));
         },
         RemovalKind::environment, 7, "Remove environment Production?",
         "This removes 0 bindings, 0 source authorizations, and 2 runtime injection "
         "authorizations from Website. Saved connections and protected vault values stay "
         "local."},
        {"environment of a lost project",
         [](QuorvaneMetadata& document) { document.projects.clear(); }, RemovalKind::environment, 7,
         "Remove environment Production?",
         "This removes 0 bindings and 0 source authorizations from its project. Saved "
         "connections and protected vault values stay local."},
        {"connection",
         [](QuorvaneMetadata& document) {
             document.runtimeSourceAuthorizations.push_back(source(21, 5));
         },
         RemovalKind::connection, 3, "Remove connection octo-org?",
         "This removes 1 binding and 1 source authorization tied to this GitHub connection. Its "
         "protected vault value stays local."},
        {"binding", [](QuorvaneMetadata&) {}, RemovalKind::binding, 5,
         "Remove binding for Website / Staging?",
         "This removes the exact binding and 0 source authorizations. The connection and "
         "protected vault values stay local."},
        {"binding of a lost project", [](QuorvaneMetadata& document) { document.projects.clear(); },
         RemovalKind::binding, 5, "Remove binding for this project / Staging?",
         "This removes the exact binding and 0 source authorizations. The connection and "
         "protected vault values stay local."},
        {"unused vault item", [](QuorvaneMetadata& document) { document.connections.clear(); },
         RemovalKind::vaultItem, 4, "Delete protected vault item GitHub token?",
         "This permanently deletes the protected value for GitHub token from this Mac after "
         "explicit local confirmation. The value is removed from Quorvane's encrypted local "
         "keychain. It has no connections or runtime authorizations."},
        {"vault item with a reservation",
         [](QuorvaneMetadata& document) {
             document.connections.clear();
             MetadataRemoval::reserveVaultItemDeletion(fixedID(4), document, now);
         },
         RemovalKind::vaultItem, 4, "Resume deletion of protected vault item GitHub token?",
         "This permanently deletes the protected value for GitHub token from this Mac after "
         "explicit local confirmation. The value is removed from Quorvane's encrypted local "
         "keychain. It has no connections or runtime authorizations."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuorvaneMetadata state = website();
        testCase.arrange(state);
        const QuorvaneMetadata before = state;
        const Removals::Request request = requestFor(testCase.kind, testCase.target, state);
        ASSERT_TRUE(request.pending.has_value()) << request.refusal;
        EXPECT_EQ(request.pending->kind, testCase.kind);
        EXPECT_EQ(request.pending->targetID, fixedID(testCase.target));
        EXPECT_EQ(request.pending->title, testCase.title);
        EXPECT_EQ(request.pending->detail, testCase.detail);
        EXPECT_EQ(request.pending->snapshot,
                  Removals::snapshot(testCase.kind, fixedID(testCase.target), state));
        EXPECT_EQ(state, before);
    }
}

TEST(Removals, EveryRequestGetsAFreshIdentifier) {
    const QuorvaneMetadata state = website();
    const auto first = Removals::request(state.projects.front(), state);
    const auto second = Removals::request(state.projects.front(), state);
    ASSERT_TRUE(first.pending && second.pending);
    EXPECT_NE(first.pending->id, second.pending->id);
}

TEST(Removals, RequestsForGoneOrUsedRecordsAreRefused) {
    const QuorvaneMetadata state = website();
    QuorvaneMetadata empty = state;
    empty.projects.clear();
    empty.environments.clear();
    empty.connections.clear();
    empty.bindings.clear();
    empty.vaultItems.clear();
    EXPECT_EQ(Removals::request(state.projects.front(), empty).refusal,
              "The project no longer exists.");
    EXPECT_EQ(Removals::request(state.environments.front(), empty).refusal,
              "The environment no longer exists.");
    EXPECT_EQ(Removals::request(state.connections.front(), empty).refusal,
              "The connection no longer exists.");
    EXPECT_EQ(Removals::request(state.bindings.front(), empty).refusal,
              "The binding no longer exists.");
    EXPECT_EQ(Removals::request(state.vaultItems.front(), empty).refusal,
              "The protected vault item changed. Review it again before deletion.");

    const auto used = Removals::request(state.vaultItems.front(), state);
    EXPECT_FALSE(used.pending.has_value());
    EXPECT_EQ(used.refusal,
              "GitHub token is still used by 1 connection, 0 runtime source authorizations, and "
              "0 runtime injection authorizations. Detach them before deleting this protected "
              "vault item.");
}

TEST(Removals, BindingLabelsFallBackToUnknownNames) {
    QuorvaneMetadata document = website();
    EXPECT_EQ(Removals::snapshot(RemovalKind::binding, fixedID(5), document).targetLabel,
              "Website / Staging");
    document.projects.clear();
    EXPECT_EQ(Removals::snapshot(RemovalKind::binding, fixedID(5), document).targetLabel,
              "Unknown project / Staging");
    document.environments.clear();
    EXPECT_EQ(Removals::snapshot(RemovalKind::binding, fixedID(5), document).targetLabel,
              "Unknown project / Unknown environment");
}

// Whatever changes between the request and the confirmation decides whether the stored
// document may still lose the target.
TEST(Removals, ConfirmationRemovesOnlyWhatTheOwnerSaw) {
    struct Case {
        const char* name;
        RemovalKind kind;
        int target;
        std::function<void(QuorvaneMetadata&)> meanwhile;
        std::string refusal;  // empty: the removal goes ahead
    };
    const std::string changed(Removals::changedWhileOpen);
    const std::vector<Case> cases = {
        {"unchanged project", RemovalKind::project, 1, [](QuorvaneMetadata&) {}, ""},
        {"renamed project", RemovalKind::project, 1,
         [](QuorvaneMetadata& document) { document.projects.front().name = "Web"; }, changed},
        {"environment added to the project", RemovalKind::project, 1,
         [](QuorvaneMetadata& document) {
             document.environments.push_back(
                 MetadataDocumentBuilder::environmentRow(fixedID(30), fixedID(1), "Preview"));
         },
         changed},
        {"injection added to the project", RemovalKind::project, 1,
         [](QuorvaneMetadata& document) {
             document.runtimeInjectionAuthorizations.push_back(injection(20, 7, 4));
         },
         changed},
        {"unrelated rename", RemovalKind::environment, 2,
         [](QuorvaneMetadata& document) { document.connections.front().label = "octo"; }, ""},
        {"binding added to the environment", RemovalKind::environment, 2,
         [](QuorvaneMetadata& document) {
             Binding binding = document.bindings.front();
             binding.id = fixedID(31);
             document.bindings.push_back(binding);
         },
         changed},
        {"injection added to the environment", RemovalKind::environment, 2,
         [](QuorvaneMetadata& document) {
             document.runtimeInjectionAuthorizations.push_back(injection(20, 2, 4));
         },
         changed},
        {"source authorization added to a binding", RemovalKind::environment, 2,
         [](QuorvaneMetadata& document) {
             document.runtimeSourceAuthorizations.push_back(source(21, 5));
         },
         changed},
        {"binding's project renamed", RemovalKind::binding, 5,
         [](QuorvaneMetadata& document) { document.projects.front().name = "Web"; }, changed},
        {"binding's environment removed", RemovalKind::binding, 5,
         [](QuorvaneMetadata& document) {
             std::erase_if(document.environments,
                           [](const Environment& row) { return row.id == fixedID(2); });
         },
         changed},
        {"connection's binding removed elsewhere", RemovalKind::connection, 3,
         [](QuorvaneMetadata& document) { document.bindings.clear(); }, changed},
        {"connection removed elsewhere", RemovalKind::connection, 3,
         [](QuorvaneMetadata& document) { document.connections.clear(); },
         "The connection no longer exists."},
        {"project removed elsewhere", RemovalKind::project, 1,
         [](QuorvaneMetadata& document) { document.projects.clear(); },
         "The project no longer exists."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QuorvaneMetadata state = website();
        const auto request = requestFor(testCase.kind, testCase.target, state);
        ASSERT_TRUE(request.pending.has_value()) << request.refusal;
        QuorvaneMetadata stored = state;
        testCase.meanwhile(stored);
        const QuorvaneMetadata beforeConfirming = stored;
        if (testCase.refusal.empty()) {
            Removals::confirm(*request.pending, stored);
            EXPECT_THROW(Removals::snapshot(testCase.kind, fixedID(testCase.target), stored),
                         QuorvaneError);
        } else {
            try {
                Removals::confirm(*request.pending, stored);
                ADD_FAILURE() << "the confirmation went ahead";
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(Redactor::publicError(error), testCase.refusal);
            }
            EXPECT_EQ(stored, beforeConfirming);
        }
    }
}

TEST(Removals, ConfirmingAProjectTakesItsDependantsAlong) {
    QuorvaneMetadata document = website();
    document.runtimeInjectionAuthorizations.push_back(injection(20, 7, 4));
    document.runtimeSourceAuthorizations.push_back(source(21, 5));
    const auto request = Removals::request(document.projects.front(), document);
    ASSERT_TRUE(request.pending.has_value());
    Removals::confirm(*request.pending, document);
    EXPECT_TRUE(document.projects.empty());
    EXPECT_TRUE(document.environments.empty());
    EXPECT_TRUE(document.bindings.empty());
    EXPECT_TRUE(document.runtimeSourceAuthorizations.empty());
    EXPECT_TRUE(document.runtimeInjectionAuthorizations.empty());
    EXPECT_EQ(document.connections.size(), 1u);
    EXPECT_EQ(document.vaultItems.size(), 1u);
}

}  // namespace removals_tests
}  // namespace quorvane
