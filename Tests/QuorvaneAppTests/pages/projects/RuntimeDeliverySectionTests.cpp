/*
 * Tests the card that manages runtime delivery for one environment, first alone and then joined to
 * a live model. In the first tests a fixture supplies the document and the card's actions only
 * record their arguments, so the document stays as it was after a click. The last test sends the
 * actions to a WorkspaceModel and feeds its changes back through refresh(), so a row has to travel
 * from the form to the model's state and return to the card.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/pages/projects/RuntimeDeliverySection.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::pages {
namespace runtime_delivery_section_tests {

struct Calls {
    std::vector<std::pair<std::string, std::string>> authorized;  // label, name
    std::vector<std::string> revoked;
    std::vector<EnvironmentSensitivity> sensitivities;
    int removals = 0;
    std::vector<std::string> errors;
    std::vector<QString> copied;

    // The callbacks hold a pointer to this object, so it must outlive the card and must not be
    // moved or copied in its place. The tests get this by declaring the fixture before the card.
    RuntimeDeliveryActions actions() {
        RuntimeDeliveryActions made;
        made.authorize = [this](const VaultItem& item, const std::string& name) {
            // The label is kept rather than the id, so a test can compare readable text.
            authorized.emplace_back(item.label, name);
        };
        made.revoke = [this](const RuntimeInjectionAuthorization& authorization) {
            revoked.push_back(authorization.variableName);
        };
        made.setSensitivity = [this](EnvironmentSensitivity s) { sensitivities.push_back(s); };
        made.remove = [this] { ++removals; };
        made.showError = [this](std::string message) { errors.push_back(std::move(message)); };
        made.copy = [this](const QString& command) { copied.push_back(command); };
        return made;
    }
};

// The starting point is one project, one staging environment and one vault item, with no
// authorization yet. The environment is handed to the card directly and is not added to the
// document, so a test can change either before building the card.
struct Fixture {
    Project project;
    Environment environment;
    QuorvaneMetadata document;
    Calls calls;

    Fixture() {
        // The application has to exist before a test builds its first widget.
        approvaltest::offscreenApplication();
        project.id = UUID::random();
        project.name = "Shop";
        environment.id = UUID::random();
        environment.projectID = project.id;
        environment.name = "staging";
        environment.sensitivity = EnvironmentSensitivity::staging;
        VaultItem item;
        item.id = UUID::random();
        item.label = "Database";
        document.vaultItems.push_back(item);
    }
};

TEST(RuntimeDeliverySection, AuthorizingTrimsValidatesAndEmptiesTheField) {
    Fixture f;
    EnvironmentRuntimeDeliverySection card(f.project, f.environment, f.document,
                                           f.calls.actions(), "/usr/bin/quorvane");
    card.resize(720, 900);
    card.show();
    auto* authorize = static_cast<QAbstractButton*>(apptest::findId(&card, "authorize"));
    auto* field = static_cast<QLineEdit*>(apptest::findId(&card, "variable-name"));
    ASSERT_NE(authorize, nullptr);
    // With no name and no item chosen, there is nothing to authorize.
    EXPECT_FALSE(authorize->isEnabled());
    apptest::type(field, "   ");
    card.chooseItem(f.document.vaultItems[0].id);
    // An item is now chosen, but three spaces trim to an empty name, so the button stays off.
    EXPECT_FALSE(authorize->isEnabled());
    // The surrounding spaces don't block the button, and the action receives the trimmed
    // "DATABASE_URL".
    field->setText(" DATABASE_URL ");
    EXPECT_TRUE(authorize->isEnabled());
    apptest::click(authorize);
    ASSERT_EQ(f.calls.authorized.size(), 1u);
    EXPECT_EQ(f.calls.authorized[0], std::make_pair(std::string("Database"),
                                                    std::string("DATABASE_URL")));
    EXPECT_TRUE(field->text().isEmpty());
    // Only the name is emptied after a success; the chosen item stays, so another variable can be
    // added for it.
    EXPECT_EQ(card.chosenItem(), f.document.vaultItems[0].id);

    // A leading digit breaks the name pattern, yet the button is enabled for text that isn't
    // blank. The check therefore happens on the click, which reports one error, authorizes nothing
    // more and empties the field again.
    field->setText("1TOKEN");
    apptest::click(authorize);
    EXPECT_EQ(f.calls.authorized.size(), 1u);
    EXPECT_EQ(f.calls.errors,
              std::vector<std::string>{"An environment variable name must match "
                                       "[A-Za-z_][A-Za-z0-9_]* and be at most 128 bytes."});
    EXPECT_TRUE(field->text().isEmpty());
    // The recorded authorization never entered the document, so the card still has no variable to
    // build a command from.
    EXPECT_FALSE(static_cast<QAbstractButton*>(apptest::findId(&card, "copy-command"))
                     ->isEnabled());
}

TEST(RuntimeDeliverySection, TheCopiedCommandIsTheShownOneAndRowsRevokeAtOnce) {
    Fixture f;
    // The environment's sensitivity is still staging, so the production chip, note and warning
    // below come from the name, matched without its outer spaces.
    f.environment.name = " Production ";
    RuntimeInjectionAuthorization authorization;
    authorization.id = UUID::random();
    authorization.vaultItemID = f.document.vaultItems[0].id;
    authorization.projectID = f.project.id;
    authorization.environmentID = f.environment.id;
    authorization.variableName = "DB_URL";
    // The document must hold the authorization before the card is built, since this test never
    // calls refresh().
    f.document.runtimeInjectionAuthorizations.push_back(authorization);
    EnvironmentRuntimeDeliverySection card(f.project, f.environment, f.document,
                                           f.calls.actions(), "/usr/bin/quorvane");
    card.resize(720, 900);
    card.show();
    EXPECT_EQ(card.content().sensitivityChip, "Production");
    EXPECT_NE(apptest::findId(&card, "named-production"), nullptr);
    EXPECT_NE(card.findChild<QWidget*>("production-warning"), nullptr);
    // The warning is also part of the exposure element's accessible name, so a screen reader gets
    // it too.
    EXPECT_TRUE(apptest::findId(&card, "exposure")->accessibleName().contains(
        QString::fromStdString(RuntimeDeliveryCopy::productionWarning())));
    auto* copy = static_cast<QAbstractButton*>(apptest::findId(&card, "copy-command"));
    ASSERT_TRUE(copy->isEnabled());
    apptest::click(copy);
    auto* shown = static_cast<QLabel*>(apptest::findId(&card, "command"));
    ASSERT_EQ(f.calls.copied.size(), 1u);
    // Comparing with the label's own text keeps the copied command from drifting away from the
    // displayed one.
    EXPECT_EQ(f.calls.copied[0], shown->text());
    EXPECT_TRUE(shown->text().contains("--env DB_URL="));

    // One click is enough to revoke, with no confirmation in between. The button is found by its
    // accessible name, which uses the trimmed environment name.
    apptest::click(apptest::find(&card, QAccessible::Button,
                                 "Revoke runtime delivery of DB_URL in Production"));
    EXPECT_EQ(f.calls.revoked, std::vector<std::string>{"DB_URL"});
    apptest::click(apptest::find(&card, QAccessible::Button, "Remove environment Production"));
    EXPECT_EQ(f.calls.removals, 1);

    // The card starts expanded, so this click folds it. The section for running locally goes away
    // while the remove button stays within reach.
    apptest::click(apptest::findId(&card, "expand"));
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(apptest::findId(&card, "run-locally"), nullptr);
    EXPECT_NE(apptest::findId(&card, "remove"), nullptr);
}

TEST(RuntimeDeliverySection, WithoutAnyItemTheFormOnlyWarns) {
    Fixture f;
    // Without a vault item there is nothing to deliver, so the name field and the button are left
    // out rather than disabled.
    f.document.vaultItems.clear();
    EnvironmentRuntimeDeliverySection card(f.project, f.environment, f.document,
                                           f.calls.actions(), "/usr/bin/quorvane");
    card.show();
    EXPECT_NE(apptest::findId(&card, "no-item"), nullptr);
    EXPECT_EQ(apptest::findId(&card, "variable-name"), nullptr);
    EXPECT_EQ(apptest::findId(&card, "authorize"), nullptr);
    // The notice for an empty list of authorizations appears alongside the warning about the
    // missing item.
    EXPECT_NE(apptest::findId(&card, "empty"), nullptr);
}

}  // namespace runtime_delivery_section_tests
}  // namespace quorvane::pages

namespace quorvane::pages {
namespace runtime_delivery_section_model_tests {

// The card wired to the workspace model as its host wires it: what the owner authorises
// is stored, and the card shows it once the host passes the new state.
TEST(RuntimeDeliverySection, AnAuthorisationReachesTheStoreAndComesBackAsARow) {
    approvaltest::offscreenApplication();
    ::quorvane::testing::TemporaryDirectory directory;
    auto store = std::make_shared<MetadataStore>(directory / "metadata");
    Project project;
    project.id = UUID::random();
    project.name = "Shop";
    Environment environment;
    environment.id = UUID::random();
    environment.projectID = project.id;
    environment.name = "staging";
    VaultItem item;
    item.id = UUID::random();
    item.label = "Database";
    item.keychainAccount = UUID::random().toString();
    // The document is stored before the model exists, so the model's first refresh already finds
    // the project, environment and item.
    store->update([&](QuorvaneMetadata& document) {
        document.projects = {project};
        document.environments = {environment};
        document.vaultItems = {item};
    });
    // Declared before the model that uses it, so it is destroyed after the model.
    desktop::Background background{1};
    WorkspaceServices services;
    services.background = &background;
    WorkspaceModel model(store, false, services);
    bool loaded = false;
    model.refresh([&] { loaded = true; });
    // The card takes its first state from the model below, so loading has to finish before that.
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));

    // Sensitivity, removal and copy are left unset, as this test doesn't trigger them.
    RuntimeDeliveryActions actions;
    actions.authorize = [&](const VaultItem& chosen, const std::string& name) {
        model.authorizeRuntimeInjection(chosen, project, environment, name);
    };
    actions.revoke = [&](const RuntimeInjectionAuthorization& authorization) {
        model.revokeRuntimeInjection(authorization);
    };
    actions.showError = [&](std::string message) { model.setErrorMessage(std::move(message)); };
    EnvironmentRuntimeDeliverySection card(project, environment, model.state(), actions,
                                           "/usr/bin/quorvane");
    // This closes the loop: the card shows an authorization once the model announces a change and
    // passes on its new state. Naming the card as context ends the connection when the card is
    // destroyed.
    QObject::connect(&model, &WorkspaceModel::changed, &card, [&] {
        card.refresh(project, environment, model.state());
    });
    card.resize(720, 900);
    card.show();

    auto* field = static_cast<QLineEdit*>(apptest::findId(&card, "variable-name"));
    auto* picker = static_cast<QComboBox*>(apptest::findId(&card, "item-picker"));
    field->setText("DATABASE_URL");
    picker->setCurrentIndex(1);
    // Setting the index from code doesn't emit activated, which Qt keeps for a choice made by the
    // user, so the test sends it by hand.
    Q_EMIT picker->activated(1);
    apptest::click(apptest::findId(&card, "authorize"));
    // The result doesn't have to be there when the click returns, so the test waits for the card
    // itself to show a count.
    ASSERT_TRUE(apptest::waitUntil([&] { return card.content().countChip.has_value(); }));
    EXPECT_EQ(card.content().countChip, "1 runtime variable");
    ASSERT_EQ(model.state().runtimeInjectionAuthorizations.size(), 1u);
    EXPECT_EQ(model.state().runtimeInjectionAuthorizations[0].variableName, "DATABASE_URL");

    apptest::click(apptest::find(&card, QAccessible::Button,
                                 "Revoke runtime delivery of DATABASE_URL in staging"));
    // With the last variable revoked the count chip disappears instead of showing zero.
    ASSERT_TRUE(apptest::waitUntil([&] { return !card.content().countChip.has_value(); }));
    EXPECT_TRUE(model.state().runtimeInjectionAuthorizations.empty());
    // Queued work is allowed to finish while the model, store and temporary directory still exist.
    background.waitForIdle();
}

}  // namespace runtime_delivery_section_model_tests
}  // namespace quorvane::pages
