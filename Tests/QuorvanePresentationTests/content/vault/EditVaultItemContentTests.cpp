/*
 * Checks the sheet that edits a vault item's label and provider: when it can be saved, what it
 * says about connections using the item, and which provider is stored. Connections are picked out
 * of the metadata by item id and then passed to the note, while savedProvider is told by a flag
 * whether any exist.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/EditVaultItemContent.hpp"

namespace quorvane {
namespace edit_vault_item_content_tests {

namespace content = EditVaultItemContent;

// vaultItemID is the only tie to an item, so a random id makes a connection that belongs to
// something else.
Connection connection(std::string label, const UUID& item) {
    Connection made;
    made.id = UUID::random();
    made.provider = Provider::github;
    made.label = std::move(label);
    made.vaultItemID = item;
    return made;
}

// Each call gets a new random id, so a test must keep one copy and use its id throughout.
VaultItem item() {
    VaultItem made;
    made.id = UUID::random();
    made.label = "Deploy token";
    made.provider = Provider::github;
    return made;
}

// Saving needs both a difference from the stored item and a label with something other than
// whitespace. A nullopt provider counts as a change from github.
TEST(EditVaultItemContent, SaveNeedsAChangeAndALabelThatIsNotBlank) {
    const VaultItem stored = item();
    struct Case {
        const char* name;
        std::string label;
        std::optional<Provider> provider;
        bool enabled;
    };
    // The trailing space row shows that labels are compared untrimmed. The stripe row differs in
    // both fields and is still refused, so the blank check wins.
    const std::vector<Case> cases{
        {"nothing changed", "Deploy token", Provider::github, false},
        {"a trailing space", "Deploy token ", Provider::github, true},
        {"only spaces", "   ", Provider::github, false},
        {"only spaces with another provider", "  \n", Provider::stripe, false},
        {"a new label", "Deploy", Provider::github, true},
        {"generic", "Deploy token", std::nullopt, true},
        {"another provider", "Deploy token", Provider::vercel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content::canSave(stored, c.label, c.provider), c.enabled);
    }
}

TEST(EditVaultItemContent, TheConnectionsNoteNamesThemAndAgreesInNumber) {
    const VaultItem stored = item();
    QuorvaneMetadata state;
    // With no connections there is no note at all, rather than one that counts 0.
    EXPECT_EQ(content::connectionsNote(content::connections(state, stored.id)), std::nullopt);

    // The second connection belongs to another id, so the note must say 1 and leave its label out.
    state.connections = {connection("Deploy key", stored.id),
                         connection("Someone else's", UUID::random())};
    EXPECT_EQ(content::connectionsNote(content::connections(state, stored.id)),
              "The provider is fixed while 1 connection uses this item: Deploy key. A "
              "connection's stored verification attests a capability for one provider, so "
              "re-filing the item would invalidate it rather than re-run it. Remove the "
              "connection first.");

    // This is the third connection in the document but the second for this item; labels are listed
    // in document order.
    state.connections.push_back(connection("CI", stored.id));
    const std::vector<Connection> users = content::connections(state, stored.id);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(content::connectionsNote(users),
              "The provider is fixed while 2 connections use this item: Deploy key, CI. A "
              "connection's stored verification attests a capability for one provider, so "
              "re-filing the item would invalidate it rather than re-run it. Remove the "
              "connection first.");
}

// The last argument says whether connections use the item. If true, the choice is ignored, even
// nullopt; if false, it passes through, and nullopt clears the provider.
TEST(EditVaultItemContent, ConnectionsKeepTheItemsOwnProvider) {
    const VaultItem stored = item();
    EXPECT_EQ(content::savedProvider(stored, Provider::stripe, true), Provider::github);
    EXPECT_EQ(content::savedProvider(stored, std::nullopt, true), Provider::github);
    EXPECT_EQ(content::savedProvider(stored, Provider::stripe, false), Provider::stripe);
    EXPECT_EQ(content::savedProvider(stored, std::nullopt, false), std::nullopt);
    EXPECT_EQ(content::helpMessage(),
              "This changes how the item is labelled and filed. It does not touch its record in "
              "the encrypted local keychain, the stored value or its credential version, and "
              "Quorvane still cannot display the value.");
}

}  // namespace edit_vault_item_content_tests
}  // namespace quorvane
