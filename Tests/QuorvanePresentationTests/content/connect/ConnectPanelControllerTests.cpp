/*
 * Drives the connect panel's controller over a workspace held in memory, and checks what it
 * writes, what it tells the owner and which buttons it offers. A Panel seeds a FakeModel, makes
 * the controller and prepares it; a test then enters a credential, calls configure() and reads the
 * phase, the footer and the model's call log. A run saves the credential, creates or re-points the
 * connection, and verifies it; a failure may roll that back or take it back. The model answers
 * within the call unless a verification is held. Hooks let a test alter the document in mid-run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <fstream>

namespace quorvane {
namespace connect_panel_controller_tests {

using testing::fixedID;
using Case = ConnectPanelPhase::Case;
using Kind = ConnectPanelPurpose::Kind;

// Copies by length, so a value that holds a zero byte is not cut short.
std::string text(platform::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The workspace operations over a document in memory. Each answers at once unless its
// step is held, in which case the answer waits in `held` until the test releases it.
class FakeModel : public ConnectPanelModel {
  public:
    // Hands out the live document, not a copy, so a change made by a test or a hook shows in the
    // controller's next read.
    const QuorvaneMetadata& state() const override { return document; }

    // The new item's numbers come from how many items the document holds before it is added. In an
    // empty document it gets id 100, account "saved-0" and version 150; with one item there, 101,
    // "saved-1" and 151. A number can come round again after a removal, so two items saved in turn
    // do not always differ by id.
    void saveProtectedItem(const std::string& label, Provider provider,
                           platform::SecureBytes secret, const std::string& prompt,
                           Outcome<VaultItem> done) override {
        // Logged before the failure check, so a refused save still shows in the call log, together
        // with the prompt it was to ask.
        calls.push_back("save");
        savePrompts.push_back(prompt);
        if (saveFailure) {
            done(std::nullopt, std::make_exception_ptr(*saveFailure));
            return;
        }
        VaultItem item;
        item.id = fixedID(100 + static_cast<int>(document.vaultItems.size()));
        item.label = label;
        item.provider = provider;
        item.keychainAccount = "quorvane.item.saved-" + std::to_string(document.vaultItems.size());
        item.credentialVersion = fixedID(150 + static_cast<int>(document.vaultItems.size()));
        // The secret was handed over to this call and goes when it ends, so its text is copied
        // here for the tests to compare.
        saved.push_back(text(secret.view()));
        document.vaultItems.push_back(item);
        // Runs once the new row is in the document and before the flow hears of it. The flow is
        // then answered with the item as saved, so a hook that rewrites the row makes the two
        // differ, which some tests need.
        if (whileSaving) {
            whileSaving(document);
        }
        done(item, nullptr);
    }
    void createConnection(Provider provider, const VaultItem& item, const std::string& label,
                          const std::optional<std::string>& region,
                          Outcome<Connection> done) override {
        calls.push_back("create");
        try {
            Connection connection;
            connection.id = fixedID(200 + static_cast<int>(document.connections.size()));
            connection.provider = provider;
            connection.label = label;
            connection.vaultItemID = item.id;
            // Throws for a region the provider does not have. It comes before the row is added, so
            // a refused region leaves no connection behind, and the catch below turns the
            // exception into the answer the flow expects.
            connection.region = ProviderRegionDirectory::validated(region, provider);
            document.connections.push_back(connection);
            // Runs after the connection's row is written and before the answer. The flow is given
            // the connection as it was made, whatever the hook does to the row.
            if (meanwhile) {
                meanwhile(document);
            }
            done(connection, nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    }
    void reconnectConnection(const Connection& connection,
                             const std::optional<std::string>& region, const VaultItem& item,
                             const std::optional<replacement::ReplacedCredential>& replaced,
                             Outcome<Connection> done) override {
        calls.push_back("reconnect");
        // The check comes before any field changes, so a connection that no longer names the
        // replaced credential is refused and left as it was.
        if (replaced) {
            try {
                replaced->requireNamedBy(document);
            } catch (...) {
                done(std::nullopt, std::current_exception());
                return;
            }
        }
        // The row is used without a null check, so a caller must name a connection that is still
        // in the document.
        Connection* stored = find(connection.id);
        stored->region = region;
        stored->vaultItemID = item.id;
        // The recorded evidence belonged to the old credential and region, so it is dropped with
        // them. Left in place, the connection would count as verified before the new credential
        // had been tried.
        stored->state = ConnectionState::unverified;
        stored->verification.reset();
        stored->lastVerifiedAt.reset();
        done(*stored, nullptr);
    }
    void beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                 const std::optional<replacement::ReplacedCredential>& replaced,
                                 Outcome<replacement::CredentialRotation> done) override {
        calls.push_back("rotate");
        std::optional<replacement::CredentialRotation> rotation;
        try {
            // Given the document itself, begin() may refuse by throwing, and the catch passes that
            // on. The rotation it returns carries the previous item, state and evidence, which
            // rollBackCredentialRotation below puts back.
            rotation = replacement::CredentialRotationPlan::begin(connectionID, item.id, document,
                                                                  replaced);
        } catch (...) {
            done(std::nullopt, std::current_exception());
            return;
        }
        // Runs when the rotation is already in the document but the flow has not heard of it. A
        // test that removes the connection here makes the loss show between the rotation and the
        // verification.
        if (meanwhile) {
            meanwhile(document);
        }
        done(rotation, nullptr);
    }
    void verifyConnection(const WrittenConnection& written,
                          std::function<void(std::exception_ptr)> done) override {
        calls.push_back("verify");
        verified.push_back(written);
        // The answer may run long after this call has returned, so it holds the connection's id
        // and the callback by value. It looks the row up when it runs, not when it is made: a
        // connection removed in the meantime is then simply not found. The model itself is held by
        // pointer and must still be alive.
        auto answer = [this, id = written.connectionID, done] {
            Connection* stored = find(id);
            if (verifyFailure) {
                // A refusal by the provider marks the row failed, while one made before anything
                // was sent leaves it untouched. The flag picks which of the two a test plays.
                if (stored && verifyFailureMarksFailed) {
                    stored->state = ConnectionState::failed;
                }
                done(std::make_exception_ptr(*verifyFailure));
                return;
            }
            // With verifySucceeds off, the answer reports no error and yet records no evidence, so
            // the flow has to notice for itself that nothing was proved.
            if (stored && verifySucceeds) {
                stored->state = ConnectionState::verified;
                ConnectionVerification verification;
                verification.principalLabel = principal;
                stored->verification = verification;
            }
            done(nullptr);
        };
        if (holdVerify) {
            // Keeps the answer for the test to run later. Until then the controller stays in its
            // verifying phase.
            held = answer;
            return;
        }
        answer();
    }
    void rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                    std::function<void()> done) override {
        calls.push_back("rollBack");
        // The connection may have been removed since the rotation. There is then nothing to
        // restore, and the call still answers, so the flow can go on to its failure.
        if (Connection* stored = find(rotation.connectionID)) {
            stored->vaultItemID = rotation.previousVaultItemID;
            stored->state = rotation.previousState;
            stored->verification = rotation.previousVerification;
            stored->lastVerifiedAt = rotation.previousVerifiedAt;
        }
        done();
    }
    void deleteOwnVaultItem(const OwnValues& own, Told done) override {
        calls.push_back("delete");
        deletedTexts.push_back(own.prompt);
        deletedAsKnown.push_back(own.asKnown);
        deletions.push_back(own);
        // The hook runs while the old row is still in the document, so a test can see what the
        // panel says at the moment of deletion.
        if (deleting) {
            deleting();
        }
        // The row is found by the id the flow remembers, not by what a connection now points at.
        // An id that is no longer there removes nothing.
        std::erase_if(document.vaultItems,
                      [&](const VaultItem& item) { return item.id == own.asKnown.id; });
        done(replacement::DeletionTold{gone, kept});
    }
    std::optional<std::vector<RecordedVerification>> recordedVerifications() const override {
        return records;
    }
    void discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                     const std::optional<VaultItem>& saved,
                                     const std::string& prompt, const std::string&,
                                     std::function<void()> done) override {
        calls.push_back("discard");
        const std::optional<UUID> vaultItemID = saved ? std::optional(saved->id) : std::nullopt;
        // Each half can be empty by itself: no connection when the run made none or has taken it
        // back, no item when nothing was saved.
        discarded = {connectionID, vaultItemID};
        // A prompt belongs to the deletion of a saved value. With no item to delete, none is
        // recorded, so the list of prompts matches what the owner would be asked.
        if (saved) {
            deletedTexts.push_back(prompt);
        }
        removeRows(connectionID, vaultItemID);
        done();
    }
    // Used by discarding and by taking back, which remove the same rows but are logged apart. An
    // id that is not given, or not found, is passed over, so rows that another step has already
    // removed do no harm.
    void removeRows(const std::optional<UUID>& connectionID,
                    const std::optional<UUID>& vaultItemID) {
        if (connectionID) {
            std::erase_if(document.connections,
                          [&](const Connection& row) { return row.id == *connectionID; });
        }
        if (vaultItemID) {
            std::erase_if(document.vaultItems,
                          [&](const VaultItem& item) { return item.id == *vaultItemID; });
        }
    }
    // Removes rows alone. It records no prompt and no discard, so a test can tell rows taken back,
    // with the saved value kept, from a value deleted for good.
    void takeBackRefusedRows(const std::optional<UUID>& connectionID,
                             const std::optional<UUID>& vaultItemID,
                             std::function<void()> done) override {
        calls.push_back("takeBack");
        removeRows(connectionID, vaultItemID);
        done();
    }
    // Adds the row exactly as the flow remembers it. The caller's copy counts, not what another
    // program may have made of the row before it was removed.
    void restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done) override {
        calls.push_back("restore");
        document.vaultItems.push_back(asSaved);
        done(asSaved, nullptr);
    }
    void setSeededAllowedOperations(const UUID& connectionID,
                                    std::set<Operation> operations) override {
        // Not entered in the call log, so the expected call lists leave this step out; tests look
        // in the map instead.
        seeded[connectionID] = std::move(operations);
    }

    // The pointer leads into the connections list and is good only until that list grows or loses
    // a row. Null means that no connection has this id.
    Connection* find(const UUID& id) {
        for (auto& row : document.connections) {
            if (row.id == id) {
                return &row;
            }
        }
        return nullptr;
    }

    // Public, so that a test can seed it, and change it behind the controller's back as another
    // program would.
    QuorvaneMetadata document;
    // Each workspace step adds its name as it is called, whether or not it then succeeds. The
    // order matters: "save", "rotate", "verify", "rollBack" tells how far a run came and how it
    // was undone.
    std::vector<std::string> calls;
    // What each verification was asked to verify.
    std::vector<WrittenConnection> verified;
    // Another program's rewrite of the document, as the flow's write lands.
    std::function<void(QuorvaneMetadata&)> meanwhile;
    // The same while the owner answers the save's prompt.
    std::function<void(QuorvaneMetadata&)> whileSaving;
    // Called as an item's deletion runs.
    std::function<void()> deleting;
    // The plain text of each saved secret, in order, so a second save of the same value would show
    // as a second entry.
    std::vector<std::string> saved;
    // The prompts the deletions were to ask, and the items as the flow knew them.
    std::vector<std::string> deletedTexts;
    // Filled by the same call as the list of deletions, so entries at the same index belong
    // together.
    std::vector<VaultItem> deletedAsKnown;
    std::vector<OwnValues> deletions;
    // What the broker's records say, as the model read them.
    std::optional<std::vector<RecordedVerification>> records;
    // What a deletion answers it deleted and kept.
    std::vector<std::string> gone;
    std::vector<std::string> kept;
    // What each save was to ask the owner; empty for the keychain's own words.
    std::vector<std::string> savePrompts;
    // When set, a save answers with this error and adds no item.
    std::optional<QuorvaneError> saveFailure;
    // When set, each verification fails with this error until a test resets it. A test that tries
    // again must therefore clear it first.
    std::optional<QuorvaneError> verifyFailure;
    // Whether a verification that fails marks the connection failed, as only the
    // provider's refusal of the credential does.
    bool verifyFailureMarksFailed = true;
    bool verifySucceeds = true;
    bool holdVerify = false;
    std::function<void()> held;
    std::string principal = "octocat";
    // Empty until a discard is asked for, which is not the same as a discard that names nothing.
    // The first half is the connection, the second the vault item.
    std::optional<std::pair<std::optional<UUID>, std::optional<UUID>>> discarded;
    std::map<UUID, std::set<Operation>> seeded;
};

// Takes the row from the current catalog, so the tests see the same fields and labels as the
// panel. The id has to be one the catalog knows, and the message names it if it is not.
CatalogProvider catalogRow(std::string_view id) {
    auto row = ServiceCatalog::current().provider(id);
    EXPECT_TRUE(row.has_value()) << id;
    return *row;
}

// The order of the members matters: the controller is declared after the model and so destroyed
// before it. The callbacks hold a pointer to this object, so a Panel must stay where it was made.
struct Panel {
    FakeModel model;
    std::shared_ptr<ConnectPanelController> controller;
    std::vector<std::string> events;

    explicit Panel(std::string_view provider, ConnectPanelPurpose purpose = ConnectPanelPurpose::connect(),
                   std::optional<PanelCaptureState> capture = std::nullopt,
                   std::function<void(FakeModel&)> seed = {}) {
        // The seed runs before the controller exists, because the controller reads the document as
        // the panel opens. A row added later counts as a change made while the panel was open,
        // which is refused in some flows.
        if (seed) {
            seed(model);
        }
        // Each callback adds one line to a single list, so a test can check the order across them,
        // such as "connected GitHub" before "close".
        ConnectPanelController::Callbacks callbacks;
        callbacks.onClose = [this] { events.push_back("close"); };
        callbacks.onConnected = [this](const Connection& connection) {
            events.push_back("connected " + connection.label);
        };
        callbacks.onSwitchPurpose = [this](const ConnectPanelPurpose& purpose) {
            // Tells a switch to Connect from a switch to anything else; the other purposes share
            // one text.
            events.push_back(purpose.kind == Kind::connect ? "switch connect" : "switch other");
        };
        callbacks.openURL = [this](const std::string& url) { events.push_back("open " + url); };
        controller = ConnectPanelController::make(
            ConnectPanelRequest::fresh(catalogRow(provider), purpose, capture), model, callbacks);
        // Called here so that each test starts with an opened panel. It comes after the seed and
        // after the controller is made, since it reads both.
        controller->prepare();
    }
    void type(const std::string& key, std::string_view value) {
        controller->setValue(key, platform::asBytes(value));
    }
    // Field keys differ from provider to provider, so the tests ask by role. The panel must have
    // credential content by now; a role with no field gives an empty key.
    std::string firstKey(ProviderCredentialField::Role role) const {
        for (const auto& field : controller->content()->fields) {
            if (field.role == role) {
                return field.key;
            }
        }
        return {};
    }
};

// State is verified but no evidence is attached. Tests for another provider start from this and
// then change the provider, so the name tells only the default.
Connection githubConnection(const UUID& id, std::string label, const UUID& item) {
    Connection connection;
    connection.id = id;
    connection.provider = Provider::github;
    connection.label = std::move(label);
    connection.vaultItemID = item;
    connection.state = ConnectionState::verified;
    return connection;
}

// Leaves the keychain account and the version at their defaults. A test that checks which stored
// value is meant sets an account of its own on the item.
VaultItem itemFor(const UUID& id, std::string label, Provider provider) {
    VaultItem item;
    item.id = id;
    item.label = std::move(label);
    item.provider = provider;
    return item;
}

// The width is the host's less 80, held between 360 and 520. A host of 500 gives 420; one of 300
// would give 220 and is raised to 360; one of 1200 would give 1120 and is cut to 520.
TEST(ConnectPanelFrame, PanelWidthFollowsTheHostWithinItsBounds) {
    const std::vector<std::pair<int, int>> cases = {
        {300, 360}, {440, 360}, {500, 420}, {600, 520}, {1200, 520}};
    for (const auto& [host, width] : cases) {
        EXPECT_EQ(ConnectPanelController::panelWidth(host), width) << host;
    }
}

TEST(ConnectPanelFrame, TitlesAndSubtitlesFollowThePurpose) {
    Panel connect("github");
    EXPECT_EQ(connect.controller->headerTitle(), "Enable GitHub");
    EXPECT_EQ(connect.controller->headerSubtitle(), catalogRow("github").signalValueLine());
    // No connection with this id is seeded: the title and the subtitle come from the provider and
    // the purpose, and do not need the row.
    Panel replace("github", ConnectPanelPurpose::replaceCredential(fixedID(1)));
    EXPECT_EQ(replace.controller->headerTitle(), "Replace the GitHub credential");
    EXPECT_EQ(replace.controller->headerSubtitle(),
              "The new value replaces the old one in the encrypted local keychain. Bindings and "
              "allowed operations are unchanged.");
    Panel region("posthog", ConnectPanelPurpose::reconnectRegion(fixedID(1)));
    EXPECT_EQ(region.controller->headerTitle(), "Change the PostHog region");
    // The overview does need a row. Its subtitle begins with "Connected." because the seeded
    // connection is verified.
    Panel overview("github", ConnectPanelPurpose::overview(), std::nullopt, [](FakeModel& model) {
        model.document.connections.push_back(githubConnection(fixedID(1), "GitHub", fixedID(2)));
    });
    EXPECT_EQ(overview.controller->headerTitle(), "GitHub");
    EXPECT_EQ(overview.controller->headerSubtitle(),
              "Connected. What this connection can reach, and where to take it next.");
    EXPECT_EQ(overview.controller->page(), ConnectPanelPage::overview);
}

// With no connection the overview offers to enable the provider. With one, that button goes and
// the closing button reads "Done" instead of "Close".
TEST(ConnectPanelFrame, OverviewFooterDependsOnImplementationAndConnections) {
    Panel fresh("github", ConnectPanelPurpose::overview());
    auto buttons = fresh.controller->footer();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].title, "Open full page");
    EXPECT_EQ(buttons[1].title, "Close");
    EXPECT_EQ(buttons[2].title, "Enable");
    // Pressing Enable does not turn this controller into a connect panel. It asks the host for a
    // panel with another purpose, so the one event is the switch.
    fresh.controller->press(ConnectPanelFooterButton::Role::cta);
    EXPECT_EQ(fresh.events, std::vector<std::string>{"switch connect"});

    Panel connected("github", ConnectPanelPurpose::overview(), std::nullopt, [](FakeModel& model) {
        model.document.connections.push_back(githubConnection(fixedID(1), "GitHub", fixedID(2)));
    });
    // Asked for again on the new panel, since the buttons are handed out as a list and not kept up
    // to date.
    buttons = connected.controller->footer();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].title, "Done");
}

TEST(ConnectPanelFlow, LabelsCountUpAcrossEveryProvidersConnections) {
    Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt, [](FakeModel& model) {
        model.document.connections.push_back(githubConnection(fixedID(1), "GitHub", fixedID(2)));
    });
    EXPECT_EQ(panel.controller->connectionLabel(), "GitHub 2");
    // The name "GitHub 2" is taken by a Cloudflare connection, and the next label is still "GitHub
    // 3". Names are thus compared across the whole document, and the label is worked out afresh
    // from its present state.
    Connection other = githubConnection(fixedID(3), "GitHub 2", fixedID(4));
    other.provider = Provider::cloudflare;
    panel.model.document.connections.push_back(other);
    EXPECT_EQ(panel.controller->connectionLabel(), "GitHub 3");
}

// A credential the panel saves is named after the connection it serves, so that the vault
// tells a second connection's credential from the first; the items already saved keep their
// names.
TEST(ConnectPanelFlow, ACredentialIsNamedAfterItsConnection) {
    struct Row {
        std::string provider;
        ConnectPanelPurpose purpose;
        std::vector<std::string> connections;  // the provider's connections before the panel
        std::string saved;
    };
    // Connect takes the next free name: with "GitHub" there, the item becomes "GitHub 2
    // credential". A replacement or a region move takes the name of the connection it serves
    // instead: fixedID(2) is the second in the list, so its item is named after that one.
    const std::vector<Row> rows = {
        {"github", ConnectPanelPurpose::connect(), {}, "GitHub credential"},
        {"github", ConnectPanelPurpose::connect(), {"GitHub"}, "GitHub 2 credential"},
        {"github", ConnectPanelPurpose::connect(), {"GitHub", "GitHub 2"}, "GitHub 3 credential"},
        {"github",
         ConnectPanelPurpose::replaceCredential(fixedID(2)),
         {"GitHub", "GitHub 2"},
         "GitHub 2 credential"},
        {"github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)),
         {"GitHub", "GitHub 2"},
         "GitHub credential"},
        {"posthog",
         ConnectPanelPurpose::reconnectRegion(fixedID(2)),
         {"PostHog", "PostHog 2"},
         "PostHog 2 credential"},
    };
    for (const Row& row : rows) {
        const Provider provider = *Provider::from(row.provider);
        // Filled by the seed, which runs inside the Panel's constructor, so it has to be declared
        // before the panel.
        std::set<UUID> before;
        Panel panel(row.provider, row.purpose, std::nullopt, [&](FakeModel& model) {
            // Counts from 1, so connection n has id n and item 10 + n. These stay clear of the
            // numbers from 100 up that the model gives to what it makes.
            for (std::size_t n = 1; n <= row.connections.size(); ++n) {
                const UUID item = fixedID(static_cast<int>(10 + n));
                before.insert(item);
                model.document.vaultItems.push_back(
                    itemFor(item, "Saved " + std::to_string(n), provider));
                Connection connection =
                    githubConnection(fixedID(static_cast<int>(n)), row.connections[n - 1], item);
                connection.provider = provider;
                model.document.connections.push_back(connection);
            }
        });
        // A region move needs another region than the one in use; the other purposes leave the
        // region alone.
        if (row.purpose.kind == Kind::reconnectRegion) {
            panel.controller->setRegion("eu");
        }
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "secret_value");
        panel.controller->configure();
        ASSERT_EQ(panel.controller->phase().phase, Case::verified) << row.saved;
        // The outcome names the connection verified by its own name ("GitHub 2").
        const std::string suffix = " credential";
        // Cuts the last word off the item's name: "GitHub 2 credential" leaves "GitHub 2", the
        // connection's own name.
        EXPECT_EQ(panel.controller->verifiedName(),
                  row.saved.substr(0, row.saved.size() - suffix.size()))
            << row.saved;
        std::vector<std::string> made;
        // An item whose id was not there before the run was made by it, and there must be exactly
        // one. The replaced item may be gone by now; those that remain keep the names they had.
        for (const VaultItem& item : panel.model.document.vaultItems) {
            if (!before.contains(item.id)) {
                made.push_back(item.label);
            } else {
                // What was there keeps its name.
                EXPECT_EQ(item.label.rfind("Saved ", 0), 0u) << row.saved << ": " << item.label;
            }
        }
        EXPECT_EQ(made, std::vector<std::string>{row.saved});
    }
}

// The panel opens on "us" but stores no region for it, so a connection without a region reads as
// being in the first one. "eu" is stored as it is.
TEST(ConnectPanelFlow, TheFirstRegionStoresNoneAndAnUndocumentedOneFailsAtCreation) {
    Panel panel("posthog");
    EXPECT_EQ(panel.controller->region(), std::optional<std::string>("us"));
    EXPECT_EQ(panel.controller->storedRegion(), std::nullopt);
    panel.controller->setRegion("eu");
    EXPECT_EQ(panel.controller->storedRegion(), std::optional<std::string>("eu"));
    // The panel takes the unknown region without complaint; createConnection is what refuses it.
    panel.controller->setRegion("mars");
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "phx_key");
    panel.controller->configure();
    const auto& phase = panel.controller->phase();
    ASSERT_EQ(phase.phase, Case::failed);
    // The credential is saved before the connection is made, so a failure at this step leaves a
    // saved item behind. The failure records that, and the panel can then tell the owner.
    EXPECT_EQ(phase.failure->failedStep, ConnectPanelStep::createConnection);
    EXPECT_EQ(phase.failure->condition, ConnectPanelErrorCondition::invalidInput);
    EXPECT_TRUE(phase.failure->keychainItemCreated);
}

// A field that holds blanks alone counts as empty, so the button stays off. Blanks and breaks
// around a real token are dropped when it is read for saving, as a pasted token often brings a
// line break along.
TEST(ConnectPanelFlow, ReadinessTrimsButTheSavedTokenLosesOnlySurroundingSpace) {
    Panel panel("github");
    const auto key = panel.firstKey(ProviderCredentialField::Role::secret);
    EXPECT_FALSE(panel.controller->canConfigure());
    panel.type(key, "  \n ");
    EXPECT_FALSE(panel.controller->canConfigure());
    ASSERT_TRUE(panel.controller->primaryAction().has_value());
    EXPECT_FALSE(panel.controller->primaryAction()->enabled);
    EXPECT_EQ(panel.controller->primaryAction()->hint, "Fill in every credential field first");
    panel.type(key, "  ghp_token \n");
    EXPECT_TRUE(panel.controller->canConfigure());
    EXPECT_EQ(text(panel.controller->credentialBytes().view()), "ghp_token");
}

TEST(ConnectPanelFlow, NoSecretAndNoFileNamesTheFirstField) {
    Panel panel("github");
    // A copy of the content, so that the label expected in the message is the one this panel shows
    // for its first field.
    ConnectPanelContent content = *panel.controller->content();
    EXPECT_THROW(
        {
            try {
                // The message is checked inside the catch and the error then thrown on, because
                // EXPECT_THROW has to see it as well. If nothing is thrown, the outer check fails,
                // so the inner one cannot be skipped unnoticed.
                panel.controller->credentialBytes();
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error.errorDescription(),
                          "Enter the " + content.fields.front().label + " before configuring.");
                throw;
            }
        },
        QuorvaneError);
}

TEST(ConnectPanelFlow, AVerifiedConnectSeedsOperationsAndDoneHandsTheConnectionOver) {
    Panel panel("github");
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::verified);
    EXPECT_EQ(panel.controller->phase().principal, std::optional<std::string>("octocat"));
    // A new connection grants nothing until it is bound, which the panel says.
    EXPECT_TRUE(panel.controller->verifiedConnectionIsUnbound());
    // The item must exist before the connection can point at it, and the connection before it can
    // be verified. The order is part of the check.
    EXPECT_EQ(panel.model.calls, (std::vector<std::string>{"save", "create", "verify"}));
    EXPECT_EQ(panel.model.saved, std::vector<std::string>{"ghp_token"});
    ASSERT_TRUE(panel.controller->createdConnectionID().has_value());
    const UUID connection = *panel.controller->createdConnectionID();
    // The operations granted are those the panel shows as allowed, passed through the catalog's
    // projection for this provider, and they are stored under the new connection's id.
    EXPECT_EQ(panel.model.seeded[connection],
              ProviderOperationProjection::allowedOperations(catalogRow("github"),
                                                             panel.controller->allowed()));
    // The typed secret is dropped from the panel once the run has succeeded, so it does not stay
    // in the field behind the outcome.
    EXPECT_FALSE(panel.controller->hasValue(panel.firstKey(ProviderCredentialField::Role::secret)));
    EXPECT_EQ(panel.controller->primaryAction()->title, "Done");
    // The connection is handed over before the panel closes, so the host still has the panel when
    // it learns of it.
    panel.controller->press(ConnectPanelFooterButton::Role::primary);
    EXPECT_EQ(panel.events, (std::vector<std::string>{"connected GitHub", "close"}));
}

// The broker is asked to verify what the flow wrote, from what the panel itself saved and
// showed, never from the rows as another program rewrote them meanwhile: the new item's
// keychain account and version, the connection's name, and the bindings the owner saw.
TEST(ConnectPanelFlow, TheVerificationNamesWhatTheFlowWroteNotTheRowsAsRewritten) {
    // Changes the four things that the verification must not read back from the document: the
    // newest item's account, its version, the connections' names and the bindings. As the
    // meanwhile hook it strikes after the flow's write and before the verification is asked for.
    const auto rewrite = [](QuorvaneMetadata& document) {
        document.vaultItems.back().keychainAccount = "quorvane.item.deploy-bot";
        document.vaultItems.back().credentialVersion = fixedID(99);
        for (Connection& connection : document.connections) {
            connection.label = "renamed by an agent";
        }
        Binding moved;
        moved.id = fixedID(98);
        moved.connectionID = document.connections.back().id;
        document.bindings.push_back(moved);
    };
    {
        SCOPED_TRACE("Connect");
        Panel panel("github");
        panel.model.meanwhile = rewrite;
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
        panel.controller->configure();
        ASSERT_EQ(panel.model.verified.size(), 1u);
        const WrittenConnection& written = panel.model.verified[0];
        EXPECT_EQ(written.flow, WrittenConnection::Flow::connect);
        EXPECT_EQ(written.source, WrittenConnection::Source::entered);
        EXPECT_EQ(written.provider, "github");
        EXPECT_EQ(written.connectionLabel, "GitHub");
        // The document began empty, so the saved item has id 100, account "saved-0" and version
        // 150. The rewritten row says "deploy-bot" and version 99, so a value read back from it
        // would fail here.
        EXPECT_EQ(written.vaultItemID, fixedID(100));
        EXPECT_EQ(written.keychainAccount, "quorvane.item.saved-0");
        EXPECT_EQ(written.credentialVersion, fixedID(150));
        // A connection just made has no bindings. The one the rewrite added was never shown to the
        // owner, and must not be passed on as if it had been.
        EXPECT_TRUE(written.bindingIDs.empty());
    }
    {
        SCOPED_TRACE("Replace credential");
        Panel panel("github", ConnectPanelPurpose::replaceCredential(fixedID(1)), std::nullopt,
                    [](FakeModel& model) {
                        model.document.vaultItems.push_back(
                            itemFor(fixedID(2), "Old", Provider::github));
                        model.document.connections.push_back(
                            githubConnection(fixedID(1), "road-org", fixedID(2)));
                        // This binding is there when the panel opens, so it is one the owner saw.
                        // The rewrite later adds a second to the same connection, and only this
                        // one may be named.
                        Binding owners;
                        owners.id = fixedID(3);
                        owners.connectionID = fixedID(1);
                        model.document.bindings.push_back(owners);
                    });
        panel.model.meanwhile = rewrite;
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_new");
        panel.controller->configure();
        ASSERT_EQ(panel.model.verified.size(), 1u);
        const WrittenConnection& written = panel.model.verified[0];
        EXPECT_EQ(written.flow, WrittenConnection::Flow::replaceCredential);
        EXPECT_EQ(written.connectionID, fixedID(1));
        EXPECT_EQ(written.connectionLabel, "road-org");
        // One item was there already, so the new one is "saved-1" with version 151.
        EXPECT_EQ(written.keychainAccount, "quorvane.item.saved-1");
        EXPECT_EQ(written.credentialVersion, fixedID(151));
        EXPECT_EQ(written.bindingIDs, std::vector<UUID>{fixedID(3)});
    }
}

// What a failure says of the connection is what the document holds: a connection the
// provider refused is recorded as failed, one whose verification was refused before
// anything was sent (another program rewrote its rows) was taken back, and a replacement
// that did not verify keeps the credential it had.
TEST(ConnectPanelFlow, AFailureSaysWhatItLeftOfTheConnection) {
    const std::string rewritten =
        "The connection \u201CGitHub\u201D changed while Quorvane verified it: another program "
        "rewrote it. Nothing was sent and your connection is as it was. Try again.";
    struct Row {
        const char* name;
        bool replace;
        QuorvaneError error;
        bool marksFailed;
        std::string says;
        std::string title;
    };
    // The three rows differ in what is left. A provider's refusal keeps the new connection, marked
    // failed. A refusal before anything was sent removes it, so "Nothing was connected" is true. A
    // replacement goes back to its former credential.
    const Row rows[] = {
        {"GitHub refused the token", false, QuorvaneError::authenticationFailed(), true,
         "The connection exists and is recorded as failed, not verified. No bound action can "
         "unlock its credential until a verification passes.",
         "GitHub rejected the credential"},
        // The refused flow took back the connection it made.
        {"refused before anything was sent", false, QuorvaneError::policyDenied(rewritten), false,
         "Nothing was connected.", "GitHub was not connected"},
        {"a replacement refused before anything was sent", true,
         QuorvaneError::policyDenied(rewritten), false,
         "The connection keeps the credential it had before this attempt.",
         "The GitHub credential was not replaced"},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        const auto seed = [&](FakeModel& model) {
            if (c.replace) {
                model.document.vaultItems.push_back(itemFor(fixedID(2), "Old", Provider::github));
                model.document.connections.push_back(
                    githubConnection(fixedID(1), "road-org", fixedID(2)));
            }
            // Set in the seed together with the flag, since the two describe one event: the error
            // the verification gives and what it does to the row.
            model.verifyFailure = c.error;
            model.verifyFailureMarksFailed = c.marksFailed;
        };
        Panel panel("github",
                    c.replace ? ConnectPanelPurpose::replaceCredential(fixedID(1))
                              : ConnectPanelPurpose::connect(),
                    std::nullopt, seed);
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
        panel.controller->configure();
        ASSERT_EQ(panel.controller->phase().phase, Case::failed);
        const auto& failure = *panel.controller->phase().failure;
        EXPECT_EQ(panel.controller->failureNotes(failure).connection, c.says);
        EXPECT_EQ(panel.controller->failureTitle(failure), c.title);
        // These refusals already say what happened in full, so the failure carries their message
        // unchanged. The provider's refusal gets words of the panel's own.
        if (!c.marksFailed) {
            EXPECT_EQ(failure.message, rewritten);
        }
    }
}

// A provider's refusal that says nothing was changed stands above notes that say what this
// attempt left on this computer: the body says where nothing was changed, so the two agree.
TEST(ConnectPanelFlow, ARateLimitedFirstConnectionSaysNothingChangedAtTheProviderOnly) {
    const std::string spent =
        "GitHub's rate limit for this token is spent until 03:55. Nothing was changed.";
    Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt, [&](FakeModel& model) {
        model.verifyFailure = QuorvaneError::rateLimited(spent);
    });
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    const auto& failure = *panel.controller->phase().failure;
    // The notes below depend on this: the attempt did save an item on this computer, so something
    // has changed here.
    ASSERT_TRUE(failure.keychainItemCreated);
    EXPECT_EQ(panel.controller->failureTitle(failure), "GitHub is rate limiting requests");
    const std::string body = panel.controller->failureBody(failure);
    // The provider's last sentence is completed with its name: "Nothing was changed." becomes
    // "Nothing was changed at GitHub."
    EXPECT_TRUE(body.starts_with("GitHub's rate limit for this token is spent until 03:55. "
                                 "Nothing was changed at GitHub."))
        << body;
    // Searches for the sentence with its full stop. It matches the bare form alone and not the
    // completed one, where " at GitHub" comes before the stop.
    EXPECT_EQ(body.find("Nothing was changed."), std::string::npos) << body;
    const auto notes = panel.controller->failureNotes(failure);
    EXPECT_EQ(notes.keychain,
              std::optional<std::string>("Cancelling now deletes the credential this attempt saved."));
}

// After the broker refused rows another program rewrote, the flow takes back what it wrote
// (the connection it made and its item row, or for a replacement the connection's rows as
// they were) and keeps the value it saved: Try again writes the row back as it was saved
// and verifies that, and Cancel deletes the value as it was saved, never as a row says.
TEST(ConnectPanelFlow, ARefusedFlowTakesBackItsRowsAndTriesAgainWithTheValueItSaved) {
    const QuorvaneError rewritten = QuorvaneError::policyDenied(
        "The connection \u201CGitHub\u201D changed while Quorvane verified it: another program "
        "rewrote it. Nothing was sent and your connection is as it was. Try again.");
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Replace credential" : "Connect");
        Panel panel("github",
                    replace ? ConnectPanelPurpose::replaceCredential(fixedID(1))
                            : ConnectPanelPurpose::connect(),
                    std::nullopt, [&](FakeModel& model) {
                        if (replace) {
                            model.document.vaultItems.push_back(
                                itemFor(fixedID(2), "road-org credential", Provider::github));
                            model.document.connections.push_back(
                                githubConnection(fixedID(1), "road-org", fixedID(2)));
                        }
                        model.verifyFailure = rewritten;
                        model.verifyFailureMarksFailed = false;
                    });
        // A copy of the whole document, taken after the seed and before the run, so that rows can
        // be compared in full and not just counted.
        const QuorvaneMetadata before = panel.model.document;
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
        panel.controller->configure();
        ASSERT_EQ(panel.controller->phase().phase, Case::failed);
        EXPECT_NE(std::find(panel.model.calls.begin(), panel.model.calls.end(), "takeBack"),
                  panel.model.calls.end());
        // Nothing the flow wrote is left in the document: it is as before the flow.
        EXPECT_EQ(panel.model.document.connections, before.connections);
        // The saved item's row is gone as well, although its value is kept. From here on only the
        // controller knows of that value, which is why its item id is checked next.
        EXPECT_EQ(panel.model.document.vaultItems, before.vaultItems);
        const auto& failure = *panel.controller->phase().failure;
        EXPECT_EQ(failure.message, rewritten.what());
        EXPECT_EQ(panel.controller->failureNotes(failure).keychain,
                  std::optional<std::string>(
                      "Cancelling now deletes the credential this attempt saved."));
        ASSERT_TRUE(panel.controller->createdVaultItemID().has_value());
        const UUID savedID = *panel.controller->createdVaultItemID();

        // Try again: the saved row goes back as it was saved, nothing is saved twice, and the
        // verification is of that.
        panel.model.verifyFailure.reset();
        panel.controller->configure();
        // Still one save after two runs: the second puts back the row of the first and asks the
        // owner for no new one.
        EXPECT_EQ(std::count(panel.model.calls.begin(), panel.model.calls.end(), "save"), 1);
        EXPECT_NE(std::find(panel.model.calls.begin(), panel.model.calls.end(), "restore"),
                  panel.model.calls.end());
        ASSERT_EQ(panel.model.verified.size(), 2u);
        EXPECT_EQ(panel.model.verified[1].vaultItemID, savedID);
        // The same keychain account in both verifications shows that the second try uses the value
        // the first one saved.
        EXPECT_EQ(panel.model.verified[1].keychainAccount, panel.model.verified[0].keychainAccount);
        EXPECT_EQ(panel.controller->phase().phase, Case::verified);
    }

    // However the panel goes after the refusal, the value the attempt saved goes with it, as
    // it saved it and with a prompt naming it: once the panel is gone no row would name it.
    // Escape keeps what an attempt left only where a row still reaches it.
    struct Leaving {
        // The three ways out differ in which method is called and in when. Escape calls dismiss()
        // and Cancel calls close(); in mid-run the verification is held, so the panel is left
        // before the refusal arrives.
        const char* name;
        bool escape;
        bool midRun;
    };
    for (const Leaving& leaving : {Leaving{"Cancel", false, false}, Leaving{"Escape", true, false},
                                   Leaving{"Escape while verifying", true, true}}) {
        SCOPED_TRACE(leaving.name);
        Panel left("github", ConnectPanelPurpose::connect(), std::nullopt, [&](FakeModel& model) {
            model.verifyFailure = rewritten;
            model.verifyFailureMarksFailed = false;
            model.holdVerify = leaving.midRun;
        });
        left.type(left.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
        left.controller->configure();
        ASSERT_EQ(left.controller->phase().phase,
                  leaving.midRun ? Case::verifying : Case::failed);
        ASSERT_TRUE(left.controller->createdVaultItemID().has_value());
        const UUID savedID = *left.controller->createdVaultItemID();
        if (leaving.escape) {
            left.controller->dismiss();
        } else {
            left.controller->close();
        }
        if (leaving.midRun) {
            // While the verification is open, nothing may be removed from under it. The discard is
            // put off until the run has ended and it is known what the run left.
            EXPECT_FALSE(left.model.discarded.has_value()) << "discarded before the run ended";
            // Takes the answer out of the model before running it, so the model no longer holds it
            // while the flow goes on.
            auto release = std::move(left.model.held);
            release();
        }
        EXPECT_EQ(left.events, std::vector<std::string>{"close"});
        ASSERT_TRUE(left.model.discarded.has_value());
        // No connection is named, as the refused flow had already taken its own back. What remains
        // to delete is the saved value.
        EXPECT_EQ(left.model.discarded->first, std::nullopt);
        EXPECT_EQ(left.model.discarded->second, std::optional(savedID));
        EXPECT_EQ(left.model.deletedTexts,
                  std::vector<std::string>{
                      "Delete \u201CGitHub credential\u201D, the token this attempt saved?"});
        EXPECT_TRUE(left.model.document.connections.empty());
        EXPECT_TRUE(left.model.document.vaultItems.empty());
    }
}

// finish() looks the connection up in the document as it now stands. With the row gone there is
// nothing to hand over, so the host hears only that the panel closed.
TEST(ConnectPanelFlow, DoneAfterTheConnectionWasRemovedOnlyCloses) {
    Panel panel("github");
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_token");
    panel.controller->configure();
    panel.model.document.connections.clear();
    panel.controller->finish();
    EXPECT_EQ(panel.events, std::vector<std::string>{"close"});
}

TEST(ConnectPanelFlow, NoUsableEvidenceFailsAtVerifyAfterTheReplacementIsRolledBack) {
    Panel panel("github", ConnectPanelPurpose::replaceCredential(fixedID(1)), std::nullopt,
                [](FakeModel& model) {
                    model.document.vaultItems.push_back(
                        itemFor(fixedID(2), "Old", Provider::github));
                    model.document.connections.push_back(
                        githubConnection(fixedID(1), "GitHub", fixedID(2)));
                    // The verification will answer without an error and leave no evidence. The
                    // controller has to count that as a failure; otherwise the owner would be told
                    // of a credential that nothing has proved.
                    model.verifySucceeds = false;
                });
    EXPECT_FALSE(panel.controller->showsRegionSection());
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_new");
    panel.controller->configure();
    const auto& phase = panel.controller->phase();
    ASSERT_EQ(phase.phase, Case::failed);
    EXPECT_EQ(phase.failure->message, "Verification returned no usable evidence for this credential.");
    EXPECT_EQ(phase.failure->failedStep, ConnectPanelStep::verify);
    // The roll-back follows the verification, and no deletion appears. The old credential must
    // outlast the check of the new one, since it is what the connection returns to.
    EXPECT_EQ(panel.model.calls,
              (std::vector<std::string>{"save", "rotate", "verify", "rollBack"}));
    EXPECT_EQ(panel.model.find(fixedID(1))->vaultItemID, fixedID(2));
    // The state comes back from the rotation's own record, so the connection is verified again
    // without a new check.
    EXPECT_EQ(panel.model.find(fixedID(1))->state, ConnectionState::verified);
    // Once rolled back, the rotation is forgotten, so it cannot be undone a second time.
    EXPECT_FALSE(panel.controller->rotation().has_value());
}

TEST(ConnectPanelFlow, AVerifiedReplacementDeletesTheOldItem) {
    Panel panel("github", ConnectPanelPurpose::replaceCredential(fixedID(1)), std::nullopt,
                [](FakeModel& model) {
                    model.document.vaultItems.push_back(
                        itemFor(fixedID(2), "Old", Provider::github));
                    model.document.connections.push_back(
                        githubConnection(fixedID(1), "GitHub", fixedID(2)));
                    // A binding from before the replacement, which decides what the panel says at
                    // the end: a connection already bound needs no word about binding it.
                    Binding bound;
                    bound.id = fixedID(3);
                    bound.connectionID = fixedID(1);
                    model.document.bindings.push_back(bound);
                });
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_new");
    EXPECT_EQ(panel.controller->stepTitle(ConnectPanelStep::createConnection),
              "Point the connection at the new credential");
    // The old item goes while the run is still under way: the owner's one passphrase for
    // the run answers its deletion, and the panel says verified only once it is gone.
    std::optional<bool> runningAsItGoes;
    panel.model.deleting = [&] { runningAsItGoes = panel.controller->phase().isRunning(); };
    panel.controller->configure();
    // An optional rather than a plain flag: if no deletion ran it stays empty and the check fails,
    // instead of passing for a wrong reason.
    EXPECT_EQ(runningAsItGoes, std::optional(true));
    ASSERT_EQ(panel.controller->phase().phase, Case::verified);
    // It keeps the binding it had: the panel does not tell the owner to bind it.
    EXPECT_FALSE(panel.controller->verifiedConnectionIsUnbound());
    // The old item as the flow read it when the panel opened.
    ASSERT_EQ(panel.model.deletedAsKnown.size(), 1u);
    EXPECT_EQ(panel.model.deletedAsKnown.front().id, fixedID(2));
    // Once the replacement stands, the new item is no longer the attempt's to take back, so
    // closing the panel has no item to discard.
    EXPECT_FALSE(panel.controller->createdVaultItemID().has_value());
}

// What a replacement replaces is fixed when the panel opens, by the broker's record of the
// connection: the deletion after it is of that value alone, named in its prompt by the name
// the service told, a step of the owner's action only where the record names it; and a
// connection another program points elsewhere meanwhile (before Configure, during the save,
// or pointed elsewhere already when the panel opened) is refused with nothing rotated or
// deleted.
TEST(ConnectPanelFlow, AReplacementReplacesTheCredentialTheBrokerRecordedWhenThePanelOpened) {
    // Two refusals that differ in time. This one is for a connection moved while the panel was
    // open; the next is for one that already disagreed with the record at opening, where the panel
    // cannot tell which credential to replace.
    const std::string changed =
        "The connection \u201CGitHub\u201D changed while the panel was open: another program "
        "pointed it elsewhere. Nothing was changed. Close this panel and choose Point it back on "
        "the connection's page, then replace the credential again.";
    const std::string elsewhere =
        "The connection \u201CGitHub\u201D does not point at the credential Quorvane verified for "
        "it, so Quorvane cannot tell which one to replace. Nothing was changed. Close this panel "
        "and choose Point it back or Verify again on the connection's page, then replace "
        "the credential again.";
    // The keychain's own name for a value, along with the item it says the value belongs to. The
    // item may differ from the row that led there, and some cases below turn on that.
    const auto named = [](int item, const char* name) {
        return ValueNaming{ValueNaming::Kind::named, {fixedID(item), name, std::nullopt}};
    };
    // Points the connection at the deploy bot's row (4).
    const auto repoint = [](QuorvaneMetadata& document) {
        for (Connection& row : document.connections) {
            row.vaultItemID = fixedID(4);
        }
    };
    // The save's prompt tells of the coming deletion in its second line, so the one answer can
    // cover both. The words for what goes are the same as in the deletion's own prompt.
    const auto saving = [](const std::string& goes) {
        return ownerPromptLines({"Quorvane wants to save a protected value.",
                                 "Once the new token is verified, Quorvane deletes " + goes + "."});
    };
    struct Row {
        const char* name;
        // The broker's record of the connection, told with the keychain's name of its value;
        // none: no record.
        std::optional<ValueNaming> recorded;
        // The three hooks strike at three moments: before the panel has read anything, after it
        // opened but before Configure, and after Configure while the owner is still answering the
        // save's prompt.
        std::function<void(QuorvaneMetadata&)> beforeOpening;
        std::function<void(QuorvaneMetadata&)> beforeConfigure;
        std::function<void(QuorvaneMetadata&)> whileSaving;
        // The deletion's prompt and whether the action answers it; none: refused.
        std::optional<std::string> prompt;
        // True where the deletion, or the reading of names, counts as part of what the owner has
        // already agreed to. It is false where no save was asked, or where the save's prompt could
        // not name what goes.
        bool stepOfTheAction;
        std::set<std::string> unnamedOwn;
        std::string refusal = {};
        // The full run of a replacement that succeeds; rows that stop early or save nothing give a
        // list of their own.
        std::vector<std::string> calls = {"save", "rotate", "verify", "delete"};
        // What the save asked the owner; empty: the keychain's own words.
        std::string savePrompt = {};
        // The record's name for the connection, where it has one.
        std::string recordedAs = "GitHub";
        // Where the record counts for nothing, being of another name: that name.
        std::optional<std::string> recordedUnder = std::nullopt;
        // What the panel says of the keychain's name beside the row's.
        std::optional<std::string> note = std::nullopt;
        // The new credential is the deploy bot's saved item, chosen: nothing is saved.
        bool chosen = false;
        // The connection's name on its row.
        std::string label = "GitHub";
    };
    // The row was written under another connection's id, or the record's name only reads as
    // the row's: the record is no record of the connection the owner sees, whatever the id
    // says, and nothing goes. The names of what stays are read as a step of the action.
    const auto underAnotherName = [&](const char* name, const std::string& label,
                                      const std::string& recordedAs) {
        Row row{name, named(2, "road-org credential"), {}, {}, {},
                "Read the names of the credentials \u201C" + label +
                    "\u201D pointed at, which Quorvane keeps?",
                true, {}};
        row.recordedAs = recordedAs;
        row.recordedUnder = recordedAs;
        row.label = label;
        return row;
    };
    // Read each row as record, hooks, deletion prompt, step of the action, expected accounts,
    // refusal, calls and save prompt. The first three differ in how the value is named: by a name,
    // as saved before naming, or with no answer, and the prompt's words follow from that. The rows
    // under another name hold letters that look or sound alike, yet only the same name in another
    // canonical form counts as the connection's.
    const std::vector<Row> rows = {
        {"recorded and named", named(2, "road-org credential"), {}, {}, {},
         "Delete \u201Croad-org credential\u201D, the token you replaced?", true, {"acct-road"}, {},
         {"save", "rotate", "verify", "delete"},
         saving("\u201Croad-org credential\u201D, the token you replaced")},
        {"recorded, saved before values were named", ValueNaming{ValueNaming::Kind::unnamed, {}},
         {}, {}, {}, "Delete the token you replaced, saved before Quorvane named its values?",
         true, {"acct-road"}, {}, {"save", "rotate", "verify", "delete"},
         saving("the token you replaced, saved before Quorvane named its values")},
        {"recorded, the service telling no name", ValueNaming{}, {}, {}, {},
         "Delete the token Quorvane verified for \u201CGitHub\u201D, which you replaced?", true,
         {"acct-road"}, {}, {"save", "rotate", "verify", "delete"},
         saving("the token Quorvane verified for \u201CGitHub\u201D, which you replaced")},
        // No save asked the owner anything: the deletion asks on its own.
        {"recorded, a saved item chosen", named(2, "road-org credential"), {}, {}, {},
         "Delete \u201Croad-org credential\u201D, the token you replaced?", false, {"acct-road"},
         {}, {"rotate", "verify", "delete"}, {}, "GitHub", std::nullopt, std::nullopt, true},
        // The keychain names the value otherwise than its row: the panel says so, and the
        // save's prompt names it as the keychain does.
        {"recorded, its row named otherwise", named(2, "Deploy bot token"), {}, {}, {},
         "Delete \u201CDeploy bot token\u201D, the token you replaced?", true, {"acct-road"}, {},
         {"save", "rotate", "verify", "delete"},
         saving("\u201CDeploy bot token\u201D, the token you replaced"), "GitHub", std::nullopt,
         "Replaces \u201CDeploy bot token\u201D, which the vault lists as \u201Croad-org "
         "credential\u201D."},
        // The save's prompt names nothing to delete: the deletion asks on its own.
        {"recorded, the keychain naming it as another item", named(4, "Deploy bot token"), {}, {},
         {}, "Delete \u201CDeploy bot token\u201D, the token you replaced?", false, {"acct-road"},
         {}, {"save", "rotate", "verify", "delete"}, {}, "GitHub", std::nullopt,
         "Replaces \u201CDeploy bot token\u201D, which the vault lists as \u201Croad-org "
         "credential\u201D."},
        // A record under the row's name, written in another canonical form, is the
        // connection's.
        {"recorded under the row's name decomposed", named(2, "road-org credential"), {}, {}, {},
         "Delete \u201Croad-org credential\u201D, the token you replaced?", true, {"acct-road"}, {},
         {"save", "rotate", "verify", "delete"},
         saving("\u201Croad-org credential\u201D, the token you replaced"), "Ba\u0308r",
         std::nullopt, std::nullopt, false, "B\u00E4r"},
        // One under a name that only reads as the row's is not.
        underAnotherName("recorded under a name that reads alike", "GitHub", "Git Hub"),
        underAnotherName("recorded under another name that reads alike, voiced",
                         "\u30AB\u30FC\u30C9", "\u30AC\u30FC\u30C9"),
        underAnotherName("recorded under another name that reads alike, unvoiced",
                         "\u30D0\u30B9", "\u30CF\u30B9"),
        underAnotherName("recorded under another name that reads alike, a short i",
                         "\u043C\u043E\u0439", "\u043C\u043E\u0438"),
        underAnotherName("recorded under another name that reads alike, no umlaut", "B\u00E4r",
                         "Bar"),
        underAnotherName("recorded under another name that reads alike, no tilde", "a\u00F1o",
                         "ano"),
        // Nothing is deleted: the names of what stays are read, as a step of the action.
        {"no record", std::nullopt, {}, {}, {},
         "Read the names of the credentials \u201CGitHub\u201D pointed at, which Quorvane keeps?",
         true, {}},
        underAnotherName("recorded under another name", "GitHub", "admin-org"),
        {"re-pointed before Configure", named(2, "road-org credential"), {}, repoint, {},
         std::nullopt, false, {}, changed, {}},
        {"re-pointed while the save's prompt is up", named(2, "road-org credential"), {}, {},
         repoint, std::nullopt, false, {}, changed, {"save", "rotate"},
         saving("\u201Croad-org credential\u201D, the token you replaced")},
        {"pointed elsewhere before the panel opened", named(2, "road-org credential"), repoint,
         {}, {}, std::nullopt, false, {}, elsewhere, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Panel panel("github", ConnectPanelPurpose::replaceCredential(fixedID(1)), std::nullopt,
                    [&](FakeModel& model) {
                        // Two items with accounts of their own: the credential in use, and the
                        // deploy bot's. A deletion must name "acct-road" even when the other is
                        // chosen, or when the keychain gives it the other's name.
                        VaultItem old = itemFor(fixedID(2), "road-org credential", Provider::github);
                        old.keychainAccount = "acct-road";
                        VaultItem deploy = itemFor(fixedID(4), "Deploy bot token", Provider::github);
                        deploy.keychainAccount = "acct-deploy";
                        model.document.vaultItems = {old, deploy};
                        model.document.connections.push_back(
                            githubConnection(fixedID(1), row.label, fixedID(2)));
                        if (row.recorded) {
                            RecordedVerification record;
                            record.keychainAccount = "acct-road";
                            // The record says that connection 1 was verified with item 2, under
                            // the name the case gives. The connection's row also points at item 2,
                            // unless a hook moves it to item 4.
                            record.verifiedFor = {fixedID(1), fixedID(2), row.recordedAs, Date{}};
                            record.valueNaming = *row.recorded;
                            model.records = std::vector<RecordedVerification>{record};
                        }
                        if (row.beforeOpening) {
                            // Runs last in the seed, after the record is made. The record then
                            // says item 2 while the row says item 4 before the panel has read
                            // either.
                            row.beforeOpening(model.document);
                        }
                    });
        // Checked before Configure, because the owner should see the difference in names before
        // starting, not after the credential is gone.
        EXPECT_EQ(panel.controller->replacedNameNote(), row.note);
        if (row.beforeConfigure) {
            row.beforeConfigure(panel.model.document);
        }
        panel.model.whileSaving = row.whileSaving;
        if (row.chosen) {
            // The new credential is one the vault already holds, so the run has no save step and
            // no prompt that could speak for the deletion.
            panel.controller->setSource(ConnectPanelCredentialSource::savedItem);
            panel.controller->setSavedItemID(fixedID(4));
        } else {
            panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_new");
        }
        panel.controller->configure();
        EXPECT_EQ(panel.model.calls, row.calls);
        const bool saves = std::find(row.calls.begin(), row.calls.end(), "save") != row.calls.end();
        // A save whose prompt has no words of ours still counts as one prompt, an empty one. That
        // differs from a run without a save, where the list itself is empty.
        EXPECT_EQ(panel.model.savePrompts,
                  saves ? std::vector<std::string>{row.savePrompt} : std::vector<std::string>{});
        if (!row.prompt) {
            ASSERT_EQ(panel.controller->phase().phase, Case::failed);
            EXPECT_EQ(panel.controller->phase().failure->message, row.refusal);
            // Quorvane's own refusal, told as it is: nothing changed anywhere, not only at
            // the provider.
            EXPECT_NE(panel.controller->failureBody(*panel.controller->phase().failure)
                          .find("Nothing was changed. Close this panel"),
                      std::string::npos);
            EXPECT_EQ(panel.controller->failureNotes(*panel.controller->phase().failure).connection,
                      "Quorvane did not change the connection.");
            EXPECT_TRUE(panel.model.deletions.empty());
            EXPECT_FALSE(panel.controller->rotation().has_value());
            // The connection is where the other program put it; nothing moved it further.
            EXPECT_EQ(panel.model.find(fixedID(1))->vaultItemID, fixedID(4));
            // Trying again would meet the same refusal: the panel's one button closes it.
            const auto footer = panel.controller->footer();
            ASSERT_EQ(footer.size(), 1u);
            EXPECT_EQ(footer.front().role, ConnectPanelFooterButton::Role::close);
            EXPECT_EQ(footer.front().title, "Close");
            EXPECT_TRUE(footer.front().primaryStyle);
            continue;
        }
        ASSERT_EQ(panel.controller->phase().phase, Case::verified);
        ASSERT_EQ(panel.model.deletions.size(), 1u);
        // What the flow asks to have deleted, with the reasons for it. The checks below follow one
        // question: does the broker's record speak for this very connection?
        const replacement::OwnValues& own = panel.model.deletions.front();
        EXPECT_EQ(own.asKnown.keychainAccount, "acct-road");
        EXPECT_EQ(own.prompt, *row.prompt);
        EXPECT_EQ(own.stepOfTheAction, row.stepOfTheAction);
        EXPECT_EQ(own.unnamedOwn, row.unnamedOwn);
        EXPECT_EQ(own.whose, "the replaced credential");
        // A record counts when there is one and it bears the connection's own name. "admin-org" on
        // a connection labelled "GitHub" does not: the flow then names "GitHub" as unrecorded,
        // gives "admin-org" and its account as what the record was under, and has no words for
        // something deleted.
        const bool counts = row.recorded && !row.recordedUnder;
        EXPECT_EQ(own.unrecordedFor, counts ? std::nullopt : std::optional<std::string>(row.label));
        EXPECT_EQ(own.recordedUnder, row.recordedUnder);
        EXPECT_EQ(own.recordedUnderAccount, row.recordedUnder ? "acct-road" : "");
        // What went is told by the keychain's name, where something may go.
        EXPECT_EQ(own.deletedAs, counts ? "the token you replaced" : "");
    }
}

// Until the service tells what it recorded for the connection, the panel cannot start the
// replacement, and says why; its answer, not a list read earlier, fixes what is replaced.
TEST(ConnectPanelFlow, AReplacementWaitsForTheServicesRecordsAsThePanelOpens) {
    // Keeps the callback instead of answering, so the test decides when the records arrive and can
    // look at the panel in between.
    struct Waiting final : FakeModel {
        Outcome<std::vector<RecordedVerification>> pending;
        void readRecordedVerifications(Outcome<std::vector<RecordedVerification>> done) override {
            pending = std::move(done);
        }
    };
    auto model = std::make_shared<Waiting>();
    VaultItem old = itemFor(fixedID(2), "road-org credential", Provider::github);
    old.keychainAccount = "acct-road";
    model->document.vaultItems = {old};
    model->document.connections.push_back(githubConnection(fixedID(1), "GitHub", fixedID(2)));
    // Made by hand rather than through Panel, because the model is of another type and shared. No
    // callbacks are given, as the test does not look at the host's side.
    auto controller = ConnectPanelController::make(
        ConnectPanelRequest::fresh(catalogRow("github"),
                                   ConnectPanelPurpose::replaceCredential(fixedID(1))),
        model, {});
    controller->prepare();
    for (const auto& field : controller->content()->fields) {
        if (field.role == ProviderCredentialField::Role::secret) {
            controller->setValue(field.key, platform::asBytes("ghp_new"));
        }
    }
    ASSERT_TRUE(controller->readsRecords());
    const auto waiting = controller->primaryAction();
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->enabled);
    EXPECT_EQ(waiting->hint, ConnectPanelController::readingRecordsHint);
    // Calling configure() directly goes past the disabled button, so the controller has to refuse
    // by itself. The empty call log shows that not even a save was begun.
    controller->configure();
    EXPECT_TRUE(model->calls.empty()) << "a replacement started before the records were read";
    // The records the window read earlier said nothing; the service's answer names the value.
    RecordedVerification record;
    record.keychainAccount = "acct-road";
    record.verifiedFor = {fixedID(1), fixedID(2), "GitHub", Date{}};
    // Delivers the service's answer. It is given once, and the panel becomes ready in the same
    // call, with no second prepare().
    model->pending(std::vector<RecordedVerification>{record}, nullptr);
    EXPECT_FALSE(controller->readsRecords());
    EXPECT_TRUE(controller->primaryAction()->enabled);
    controller->configure();
    ASSERT_EQ(controller->phase().phase, ConnectPanelPhase::Case::verified);
    ASSERT_EQ(model->deletions.size(), 1u);
    EXPECT_EQ(model->deletions.front().unrecordedFor, std::nullopt);
    // The account comes from the record that arrived late, so what is replaced was decided by that
    // answer and not by the state at opening.
    EXPECT_EQ(model->deletions.front().unnamedOwn, std::set<std::string>{"acct-road"});
}

// A chosen value that nothing ties to its item is refused whenever it is chosen: the panel's
// main button then offers to paste the token, and shows the field for it.
TEST(ConnectPanelFlow, AnUnnamedValueRefusedOffersToPasteTheToken) {
    Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt, [](FakeModel& model) {
        VaultItem saved = itemFor(fixedID(2), "Staging deploy token", Provider::github);
        model.document.vaultItems.push_back(saved);
        // The mark inside the message sets this refusal apart from other policyDenied errors. On
        // it depends that the main button offers to paste a token, where a plain failure would
        // offer "Try again".
        model.verifyFailure = QuorvaneError::policyDenied(
            "\u201CStaging deploy token\u201D" + std::string(WrittenConnection::unnamedMark) +
            "Quorvane cannot tell that the value is that item's. Paste the token again to "
            "connect with it: Reveal on the item's row in Vault shows the token saved there.");
    });
    panel.controller->setSource(ConnectPanelCredentialSource::savedItem);
    panel.controller->setSavedItemID(fixedID(2));
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    const auto primary = panel.controller->primaryAction();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->title, "Paste a new token");
    EXPECT_TRUE(primary->enabled);
    // A count of how often the field was asked for, so the test compares it before and after the
    // press. A flag could not show a second request for a field already in view.
    const std::uint64_t asked = panel.controller->fieldAsks();
    panel.controller->press(ConnectPanelFooterButton::Role::primary);
    // The press changes where the credential comes from and starts no run: the owner still has to
    // paste the token.
    EXPECT_EQ(panel.controller->source(), ConnectPanelCredentialSource::newCredential);
    // The token's field is asked into view, with the keyboard in it.
    EXPECT_EQ(panel.controller->fieldAsks(), asked + 1);
    EXPECT_EQ(panel.controller->focusedField(), panel.firstKey(ProviderCredentialField::Role::secret));
    // The pasted token starts the flow afresh: the button says what it does, not that it
    // tries the refused value again.
    EXPECT_EQ(panel.controller->primaryAction()->title, "Configure");
}

// A move to another region leaves only the credential the panel opened for: the connection
// pointed at another row while the save's prompt is up is refused before it moves, and the
// words say how to go on with the move.
TEST(ConnectPanelFlow, ARegionMoveLeavesOnlyTheCredentialThePanelOpenedFor) {
    Panel panel("posthog", ConnectPanelPurpose::reconnectRegion(fixedID(1)), std::nullopt,
                [](FakeModel& model) {
                    VaultItem old = itemFor(fixedID(2), "Old", Provider::posthog);
                    old.keychainAccount = "acct-old";
                    VaultItem other = itemFor(fixedID(4), "Other", Provider::posthog);
                    other.keychainAccount = "acct-other";
                    model.document.vaultItems = {old, other};
                    Connection connection = githubConnection(fixedID(1), "PostHog", fixedID(2));
                    connection.provider = Provider::posthog;
                    model.document.connections.push_back(connection);
                });
    // Moves the connection to the other item while the save is being answered, so the panel's
    // memory of item 2 no longer matches the document.
    panel.model.whileSaving = [](QuorvaneMetadata& document) {
        document.connections.front().vaultItemID = fixedID(4);
    };
    panel.controller->setRegion("eu");
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "phx_eu");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    EXPECT_EQ(panel.controller->phase().failure->message,
              "The connection \u201CPostHog\u201D changed while the panel was open: another "
              "program pointed it elsewhere. Nothing was changed. Close this panel and choose "
              "Point it back on the connection's page, then change the region again.");
    // The log ends at "save". The model enters "reconnect" before it checks anything, so its
    // absence shows that the controller compared the credential itself and never asked for the
    // move.
    EXPECT_EQ(panel.model.calls, std::vector<std::string>{"save"});
    EXPECT_EQ(panel.model.find(fixedID(1))->region, std::nullopt);
    EXPECT_TRUE(panel.model.deletions.empty());
}

// A replacement, or a move to another region, whose connection another program removes
// while the panel is open (before Configure, while the save's prompt is up, or while the
// new credential is verified) is told as that: no "check the details" and no word of a
// connection that keeps its credential, nothing of the old credential deleted, and Close
// the one way on, which deletes what the attempt saved. A refusal of a connection that is
// still there stays the one it was.
TEST(ConnectPanelFlow, AConnectionRemovedWhileThePanelIsOpenIsToldSoWithCloseAlone) {
    // Removes every connection but leaves the vault items, so the old credential's row is still
    // there and a wrong deletion would show.
    const auto remove = [](QuorvaneMetadata& document) { document.connections.clear(); };
    struct Row {
        const char* name;
        const char* provider;
        ConnectPanelPurpose purpose;
        // Three places where the removal can strike: before the run, during the save and just
        // after the rotation. A fourth, during the verification, needs the answer held and has a
        // flag of its own.
        std::function<void(QuorvaneMetadata&)> beforeConfigure;
        std::function<void(QuorvaneMetadata&)> whileSaving;
        std::function<void(QuorvaneMetadata&)> afterRotation;
        // What the verification answers, as the broker does of a connection gone.
        std::optional<QuorvaneError> verifyFailure;
        std::vector<std::string> calls;
        // The body, and the note of what was saved; none: not told as removed.
        std::optional<std::string> body;
        std::optional<std::string> savedNote;
        // Whether the connection goes while the verification is under way.
        bool whileVerifying = false;
    };
    const std::string replaced = "Another program removed \u201CGitHub\u201D from Quorvane while "
                                 "this panel was open, so there is nothing to replace.";
    const std::string closing = "Closing this panel deletes the credential this attempt saved.";
    // The calls show how far each run came. Removed before Configure, none is made. During the
    // save, the rotation is tried and refused. As the rotation lands, it is rolled back without a
    // verification. During the verification, both that and the roll-back appear. The last row is
    // the opposite case, where the connection is still there.
    const std::vector<Row> rows = {
        {"replacing, removed before Configure", "github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)), remove, {}, {}, std::nullopt, {},
         replaced, "Nothing was saved."},
        {"replacing, removed while the save's prompt is up", "github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)), {}, remove, {}, std::nullopt,
         {"save", "rotate"}, replaced, closing},
        {"replacing, removed as the rotation lands", "github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)), {}, {}, remove, std::nullopt,
         {"save", "rotate", "rollBack"}, replaced, closing},
        {"replacing, removed while the new credential is verified", "github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)), {}, {}, {},
         QuorvaneError::invalidInput("The connection is no longer in Quorvane."),
         {"save", "rotate", "verify", "rollBack"}, replaced, closing, true},
        {"moving to another region, removed while the save's prompt is up", "posthog",
         ConnectPanelPurpose::reconnectRegion(fixedID(1)), {}, remove, {}, std::nullopt,
         {"save"},
         "Another program removed \u201CGitHub\u201D from Quorvane while this panel was open, "
         "so there is nothing to move to another region.",
         closing},
        // Still there, refused by the provider: told as the provider's refusal.
        {"replacing, refused with the connection there", "github",
         ConnectPanelPurpose::replaceCredential(fixedID(1)), {}, {}, {},
         QuorvaneError::authenticationFailed(), {"save", "rotate", "verify", "rollBack"},
         std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Provider provider = std::string(row.provider) == "posthog" ? Provider::posthog
                                                                          : Provider::github;
        Panel panel(row.provider, row.purpose, std::nullopt, [&](FakeModel& model) {
            VaultItem old = itemFor(fixedID(2), "road-org credential", provider);
            old.keychainAccount = "acct-road";
            model.document.vaultItems = {old};
            // Labelled "GitHub" in the PostHog case too, so the words expected there show that the
            // message uses the connection's label and not the provider's name.
            Connection connection = githubConnection(fixedID(1), "GitHub", fixedID(2));
            connection.provider = provider;
            model.document.connections.push_back(connection);
            model.verifyFailure = row.verifyFailure;
        });
        if (row.beforeConfigure) {
            row.beforeConfigure(panel.model.document);
        }
        panel.model.whileSaving = row.whileSaving;
        panel.model.meanwhile = row.afterRotation;
        if (row.purpose.kind == Kind::reconnectRegion) {
            panel.controller->setRegion("eu");
        }
        panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_new");
        // Holds the answer for the one case that needs it. In the others the run has ended by the
        // time configure() returns.
        panel.model.holdVerify = row.whileVerifying;
        panel.controller->configure();
        if (row.whileVerifying) {
            ASSERT_TRUE(panel.model.held);
            // The removal falls between the question and the answer, so the model finds no row to
            // mark and the roll-back finds none to restore.
            remove(panel.model.document);
            panel.model.held();
        }
        EXPECT_EQ(panel.model.calls, row.calls);
        ASSERT_EQ(panel.controller->phase().phase, Case::failed);
        const ConnectPanelFailure& failure = *panel.controller->phase().failure;
        // The flag is set exactly where the table expects the removal to be told. The provider's
        // refusal must not set it, although its calls are the same as those of the removal during
        // verification.
        EXPECT_EQ(failure.connectionRemoved, row.body.has_value()) << failure.message;
        const auto footer = panel.controller->footer();
        if (!row.body) {
            EXPECT_EQ(panel.controller->failureTitle(failure), "GitHub rejected the credential");
            EXPECT_EQ(panel.controller->failureNotes(failure).connection,
                      "The connection keeps the credential it had before this attempt.");
            ASSERT_EQ(footer.size(), 2u);
            EXPECT_EQ(footer.back().title, "Try again");
            continue;
        }
        EXPECT_EQ(panel.controller->failureTitle(failure), "Another program removed this connection");
        EXPECT_EQ(panel.controller->failureBody(failure), *row.body);
        const ConnectPanelFailureNotes notes = panel.controller->failureNotes(failure);
        EXPECT_EQ(notes.connection, "Quorvane did not delete the credential the connection had.");
        EXPECT_EQ(notes.keychain, row.savedNote);
        EXPECT_FALSE(notes.opensDocs);
        // Trying again can only meet the same refusal: Close alone leads on.
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_EQ(footer.front().role, ConnectPanelFooterButton::Role::close);
        EXPECT_EQ(footer.front().title, "Close");
        EXPECT_TRUE(footer.front().primaryStyle);
        EXPECT_TRUE(panel.model.deletions.empty());
        // Close deletes what the attempt saved, and nothing else.
        const std::optional<UUID> saved = panel.controller->createdVaultItemID();
        // An item is left exactly when the note promises its deletion. In the case stopped before
        // Configure the note says that nothing was saved, and there must be none.
        EXPECT_EQ(saved.has_value(), *row.savedNote == closing);
        panel.controller->press(ConnectPanelFooterButton::Role::close);
        EXPECT_EQ(panel.events, std::vector<std::string>{"close"});
        if (saved) {
            ASSERT_TRUE(panel.model.discarded.has_value());
            EXPECT_EQ(panel.model.discarded->second, saved);
        } else {
            EXPECT_FALSE(panel.model.discarded.has_value());
        }
        ASSERT_EQ(panel.model.document.vaultItems.size(), 1u);
        // The one item left is the old credential, and the attempt's own is gone. Since another
        // program removed the connection, the panel leaves its credential for the owner to decide
        // on.
        EXPECT_EQ(panel.model.document.vaultItems.front().id, fixedID(2));
    }
}

TEST(ConnectPanelFlow, AFailedRegionMoveIsPutBackAndCancelDiscardsTheNewItem) {
    Panel panel("posthog", ConnectPanelPurpose::reconnectRegion(fixedID(1)), std::nullopt,
                [](FakeModel& model) {
                    model.document.vaultItems.push_back(
                        itemFor(fixedID(2), "Old", Provider::posthog));
                    Connection connection = githubConnection(fixedID(1), "PostHog", fixedID(2));
                    connection.provider = Provider::posthog;
                    model.document.connections.push_back(connection);
                    // The provider refuses the credential after the connection has been moved, so
                    // there is something to put back.
                    model.verifyFailure = QuorvaneError::authenticationFailed();
                });
    EXPECT_TRUE(panel.controller->showsRegionSection());
    EXPECT_TRUE(panel.controller->regionNoteIsWarning());
    EXPECT_FALSE(panel.controller->showsOperations());
    panel.controller->setRegion("eu");
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "phx_eu");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    EXPECT_EQ(panel.controller->phase().failure->condition,
              ConnectPanelErrorCondition::rejectedCredential);
    const Connection* connection = panel.model.find(fixedID(1));
    // The connection is back as seeded: no region, the old item and the verified state. All three
    // matter, since the old credential belongs to the old region.
    EXPECT_EQ(connection->region, std::nullopt);
    EXPECT_EQ(connection->vaultItemID, fixedID(2));
    EXPECT_EQ(connection->state, ConnectionState::verified);
    EXPECT_TRUE(panel.controller->phase().failure->keychainItemCreated);
    // The connection was there before the run, so it does not count as made by it. Cancelling must
    // therefore discard the item and leave the connection, as the empty first half below shows.
    EXPECT_FALSE(panel.controller->phase().failure->connectionCreated);
    const UUID newItem = *panel.controller->createdVaultItemID();
    panel.controller->close();
    ASSERT_TRUE(panel.model.discarded.has_value());
    EXPECT_EQ(panel.model.discarded->first, std::nullopt);
    EXPECT_EQ(panel.model.discarded->second, std::optional(newItem));
    // Granted operations are seeded for a connection that a run creates. A region move keeps
    // whatever the connection had.
    EXPECT_TRUE(panel.model.seeded.empty());
}

// After a failed verification, Try again asks again about the credential the attempt
// saved; a credential typed again replaces the attempt's connection and item instead.
TEST(ConnectPanelFlow, TryAgainVerifiesTheSavedCredentialOrWhatWasTypedAgain) {
    Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt,
                [](FakeModel& model) { model.verifyFailure = QuorvaneError::authenticationFailed(); });
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_first");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    ASSERT_TRUE(panel.controller->primaryAction());
    EXPECT_EQ(panel.controller->primaryAction()->title, "Try again");
    EXPECT_TRUE(panel.controller->primaryAction()->enabled);

    // Cleared so that the next check sees the second run alone.
    panel.model.calls.clear();
    panel.model.verifyFailure.reset();
    panel.controller->press(ConnectPanelFooterButton::Role::primary);
    // Only the verification is repeated: the connection and the item of the first attempt are
    // still in place, so nothing is saved or created twice.
    EXPECT_EQ(panel.model.calls, std::vector<std::string>{"verify"});
    EXPECT_EQ(panel.controller->phase().phase, Case::verified);
    EXPECT_EQ(panel.model.document.vaultItems.size(), 1u);

    Panel retyped("github", ConnectPanelPurpose::connect(), std::nullopt,
                  [](FakeModel& model) { model.verifyFailure = QuorvaneError::authenticationFailed(); });
    retyped.type(retyped.firstKey(ProviderCredentialField::Role::secret), "ghp_typo");
    retyped.controller->configure();
    ASSERT_EQ(retyped.controller->phase().phase, Case::failed);
    // Copied before the second run, which removes that item and gives the controller another.
    const UUID typoItem = *retyped.controller->createdVaultItemID();
    retyped.model.verifyFailure.reset();
    // Typing again is what changes the meaning of Try again: the earlier attempt's connection and
    // item go, and a whole new run follows with this value.
    retyped.type(retyped.firstKey(ProviderCredentialField::Role::secret), "ghp_right");
    retyped.controller->press(ConnectPanelFooterButton::Role::primary);
    ASSERT_TRUE(retyped.model.discarded.has_value());
    EXPECT_EQ(retyped.model.discarded->second, std::optional(typoItem));
    EXPECT_EQ(retyped.controller->phase().phase, Case::verified);
    ASSERT_EQ(retyped.model.document.vaultItems.size(), 1u);
    // The value verified is the one typed last, saved anew.
    EXPECT_EQ(retyped.model.saved, (std::vector<std::string>{"ghp_typo", "ghp_right"}));
}

// What cancelling removes depends on whose credential it was. A typed one exists because of this
// attempt and goes with it; a saved one was the owner's before and stays.
TEST(ConnectPanelFlow, CancelAfterAFailedConnectDiscardsOnlyWhatANewCredentialLeft) {
    Panel typed("github", ConnectPanelPurpose::connect(), std::nullopt,
                [](FakeModel& model) { model.verifyFailure = QuorvaneError::authenticationFailed(); });
    typed.type(typed.firstKey(ProviderCredentialField::Role::secret), "ghp_bad");
    typed.controller->configure();
    ASSERT_EQ(typed.controller->phase().phase, Case::failed);
    EXPECT_EQ(typed.controller->cancelHint(),
              "Closes the panel and deletes the credential this attempt saved");
    const auto notes = typed.controller->failureNotes(*typed.controller->phase().failure);
    EXPECT_EQ(notes.keychain,
              std::optional<std::string>("Cancelling now deletes the credential this attempt saved."));
    EXPECT_EQ(typed.controller->primaryAction()->title, "Try again");
    typed.controller->press(ConnectPanelFooterButton::Role::cancel);
    ASSERT_TRUE(typed.model.discarded.has_value());
    // Both halves are set: after a refusal by the provider the new connection still stands, so it
    // has to go together with its item.
    EXPECT_TRUE(typed.model.discarded->first.has_value());
    EXPECT_TRUE(typed.model.discarded->second.has_value());
    EXPECT_TRUE(typed.model.document.connections.empty());
    EXPECT_TRUE(typed.model.document.vaultItems.empty());
    EXPECT_EQ(typed.events, std::vector<std::string>{"close"});

    Panel saved("github", ConnectPanelPurpose::connect(), std::nullopt, [](FakeModel& model) {
        model.document.vaultItems.push_back(itemFor(fixedID(5), "Kept", Provider::github));
        model.verifyFailure = QuorvaneError::authenticationFailed();
    });
    saved.controller->setSource(ConnectPanelCredentialSource::savedItem);
    // Choosing the source is not enough; an item must be picked as well before the panel is ready.
    EXPECT_FALSE(saved.controller->canConfigure());
    saved.controller->setSavedItemID(fixedID(5));
    EXPECT_EQ(saved.controller->stepTitle(ConnectPanelStep::saveCredential),
              "Use the saved credential");
    saved.controller->configure();
    ASSERT_EQ(saved.controller->phase().phase, Case::failed);
    saved.controller->close();
    EXPECT_FALSE(saved.model.discarded.has_value());
    // The failed connection stays too. It points at an item the owner keeps, so it can still be
    // verified later.
    EXPECT_EQ(saved.model.document.connections.size(), 1u);
}

TEST(ConnectPanelFlow, ClosingMidRunDiscardsWhatTheRunLeavesWhenItFails) {
    Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt, [](FakeModel& model) {
        model.holdVerify = true;
        model.verifyFailure = QuorvaneError::authenticationFailed();
    });
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "ghp_bad");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::verifying);
    // The first footer button is off while the verification runs.
    EXPECT_FALSE(panel.controller->footer().front().enabled);
    std::weak_ptr<ConnectPanelController> weak = panel.controller;
    panel.controller->close();
    EXPECT_EQ(panel.events, std::vector<std::string>{"close"});
    EXPECT_FALSE(panel.model.discarded.has_value());
    // Drops the panel's own hold on the controller, as a host does when its panel is gone. What
    // keeps it alive now is the pending answer, which still has to clear up.
    panel.controller.reset();
    ASSERT_FALSE(weak.expired()) << "the run keeps the controller until it ends";
    // Moved out of the model so that the answer, and with it the last hold on the controller,
    // belongs to this test from here on.
    auto release = std::move(panel.model.held);
    release();
    ASSERT_TRUE(panel.model.discarded.has_value());
    // The run's failure arrives after the panel has gone, and the connection and item it left are
    // still removed. Without that, they would stay with no panel to speak of them.
    EXPECT_TRUE(panel.model.document.connections.empty());
    EXPECT_TRUE(panel.model.document.vaultItems.empty());
}

// Escape's way out keeps what the attempt saved, after a failure or in the middle of the
// run, and clears what was typed.
TEST(ConnectPanelFlow, DismissingKeepsTheAttemptsConnectionAndCredential) {
    for (const bool midRun : {false, true}) {
        Panel panel("github", ConnectPanelPurpose::connect(), std::nullopt, [&](FakeModel& model) {
            model.holdVerify = midRun;
            model.verifyFailure = QuorvaneError::authenticationFailed();
        });
        const auto key = panel.firstKey(ProviderCredentialField::Role::secret);
        panel.type(key, "ghp_bad");
        panel.controller->configure();
        ASSERT_EQ(panel.controller->phase().phase, midRun ? Case::verifying : Case::failed);
        panel.controller->dismiss();
        EXPECT_EQ(panel.events, std::vector<std::string>{"close"}) << midRun;
        // The typed value goes at once, in mid-run as well, without waiting for the answer.
        EXPECT_FALSE(panel.controller->hasValue(key));
        if (midRun) {
            auto release = std::move(panel.model.held);
            release();
        }
        // The provider's refusal leaves the connection's row in place, so the saved credential can
        // still be reached from it and is kept. After a refusal that took the rows back,
        // dismissing deletes the value instead.
        EXPECT_FALSE(panel.model.discarded.has_value()) << midRun;
        EXPECT_EQ(panel.model.document.connections.size(), 1u) << midRun;
        EXPECT_EQ(panel.model.document.vaultItems.size(), 1u) << midRun;
        // Closed once: a later close undoes nothing either.
        panel.controller->close();
        EXPECT_FALSE(panel.model.discarded.has_value()) << midRun;
        // The panel reports its closing once, whichever way out was taken first.
        EXPECT_EQ(panel.events.size(), 1u);
    }
}

TEST(ConnectPanelFlow, TwilioSidAndTokenBecomeOneCompositeCredential) {
    Panel panel("twilio");
    const auto& fields = panel.controller->content()->fields;
    ASSERT_EQ(fields.size(), 2u);
    panel.type(panel.firstKey(ProviderCredentialField::Role::identifier), " AC123 ");
    // One of the two fields is filled, and that does not make the panel ready.
    EXPECT_FALSE(panel.controller->canConfigure());
    panel.type(panel.firstKey(ProviderCredentialField::Role::secret), "tok456\n");
    ASSERT_TRUE(panel.controller->canConfigure());
    panel.controller->configure();
    ASSERT_EQ(panel.model.saved.size(), 1u);
    // The saved bytes are read back through the composite format. One save holds both parts, so
    // the SID and the token cannot be separated or replaced one without the other.
    const VaultSecret stored(platform::asBytes(panel.model.saved.front()));
    ASSERT_TRUE(CompositeCredential::isComposite(stored));
    CompositeCredential::withCompositeField(stored, CompositeCredentialField::identifier,
                                            [](platform::ByteView bytes) {
                                                // The blanks around the SID are gone, as is the line
                                                // break after the token: each part is trimmed by
                                                // itself before the two are joined.
                                                EXPECT_EQ(text(bytes), "AC123");
                                            });
    CompositeCredential::withCompositeField(stored, CompositeCredentialField::secret,
                                            [](platform::ByteView bytes) {
                                                EXPECT_EQ(text(bytes), "tok456");
                                            });
}

TEST(ConnectPanelFlow, CaptureStatesFillPlaceholdersAndTheErrorCaptureDiscardsNothing) {
    // A capture opens the panel straight in a given state without running the flow. The failure
    // shown here has no attempt behind it, so closing has nothing to discard.
    Panel error("github", ConnectPanelPurpose::connect(), PanelCaptureState::error);
    ASSERT_EQ(error.controller->phase().phase, Case::failed);
    EXPECT_EQ(error.controller->phase().failure->message, "Provider authentication failed.");
    error.controller->close();
    EXPECT_FALSE(error.model.discarded.has_value());

    Panel revealed("twilio", ConnectPanelPurpose::connect(), PanelCaptureState::enableRevealed);
    const auto key = revealed.firstKey(ProviderCredentialField::Role::secret);
    // The capture both fills the fields and reveals the secret, with placeholder texts that come
    // from the controller itself.
    EXPECT_TRUE(revealed.controller->revealed().contains(key));
    EXPECT_EQ(text(revealed.controller->value(key).view()), ConnectPanelController::placeholderSecret);
    EXPECT_EQ(text(revealed.controller->value(revealed.firstKey(ProviderCredentialField::Role::identifier)).view()),
              ConnectPanelController::placeholderIdentifier);
}

TEST(ConnectPanelFlow, ContinueWaitsAndOpensNothing) {
    Panel panel("github", ConnectPanelPurpose::connect(), PanelCaptureState::signIn);
    EXPECT_EQ(panel.controller->page(), ConnectPanelPage::signIn);
    ASSERT_TRUE(panel.controller->primaryAction().has_value());
    EXPECT_EQ(panel.controller->primaryAction()->title, "Continue to GitHub");
    // Continue moves the panel to its waiting page and does nothing more: no address is opened,
    // and while waiting there is no main button to press again.
    panel.controller->press(ConnectPanelFooterButton::Role::primary);
    EXPECT_EQ(panel.controller->page(), ConnectPanelPage::waiting);
    EXPECT_FALSE(panel.controller->primaryAction().has_value());
    EXPECT_TRUE(panel.events.empty());
}

TEST(ConnectPanelFlow, RevealIsPerFieldAndLockedOnceAnAttemptEnded) {
    Panel panel("twilio", ConnectPanelPurpose::connect(), std::nullopt,
                [](FakeModel& model) { model.verifyFailure = QuorvaneError::authenticationFailed(); });
    const auto secret = panel.firstKey(ProviderCredentialField::Role::secret);
    const auto identifier = panel.firstKey(ProviderCredentialField::Role::identifier);
    // Reveals the secret's field alone. The set holds the keys of the revealed fields, so the
    // identifier stays as it was.
    panel.controller->toggleRevealed(secret);
    EXPECT_EQ(panel.controller->revealed(), std::set<std::string>{secret});
    panel.type(identifier, "AC1");
    panel.type(secret, "t");
    panel.controller->configure();
    ASSERT_EQ(panel.controller->phase().phase, Case::failed);
    EXPECT_FALSE(panel.controller->canReveal());
    // After a failed attempt the toggle has no effect, and the earlier reveal is gone as well: the
    // set is empty, although the secret was revealed before the run.
    panel.controller->toggleRevealed(secret);
    EXPECT_TRUE(panel.controller->revealed().empty());
}

TEST(ConnectPanelFlow, AServiceAccountFileThatIsNoKeyFailsAtSavingWithItsReason) {
    Panel panel("google-cloud");
    ASSERT_TRUE(panel.controller->content().has_value());
    ASSERT_EQ(panel.controller->content()->kind, ProviderCredentialKind::serviceAccountFile);
    EXPECT_FALSE(panel.controller->canConfigure());
    // Valid JSON with an address but no private key. Choosing it makes the panel ready, since the
    // file is judged when the run comes to save it.
    panel.controller->setImportedFile(ImportedServiceAccount::parse(
        "key.json", platform::asBytes(R"({"client_email":"a@b.iam.gserviceaccount.com"})")));
    ASSERT_TRUE(panel.controller->canConfigure());
    panel.controller->configure();
    const auto& phase = panel.controller->phase();
    ASSERT_EQ(phase.phase, Case::failed);
    EXPECT_EQ(phase.failure->failedStep, ConnectPanelStep::saveCredential);
    EXPECT_EQ(phase.failure->condition, ConnectPanelErrorCondition::invalidInput);
    // The refusal comes before the save, so no useless item is left in the vault and the owner is
    // not prompted for one.
    EXPECT_TRUE(panel.model.saved.empty());
    // What was chosen stays, so another file can replace it.
    EXPECT_TRUE(panel.controller->importedFile().has_value());
}

TEST(ServiceAccountFile, KeepsOnlyStringValuesAndAcceptsAnything) {
    struct Row {
        std::string body;
        std::optional<std::string> email;
        std::optional<std::string> project;
    };
    // Parsing refuses nothing. A value of another type than string is passed over without harming
    // its neighbour: with a number for the address, the project is still read. An array, or text
    // that is not JSON, gives neither.
    const std::vector<Row> rows = {
        {R"({"client_email":"a@b.iam.gserviceaccount.com","project_id":"p1"})",
         "a@b.iam.gserviceaccount.com", "p1"},
        {R"({"client_email":"a@b"})", "a@b", std::nullopt},
        {R"({"client_email":42,"project_id":"p"})", std::nullopt, "p"},
        {R"([1,2])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto file = ImportedServiceAccount::parse("key.json", platform::asBytes(row.body));
        EXPECT_EQ(file.clientEmail, row.email) << row.body;
        EXPECT_EQ(file.projectID, row.project) << row.body;
        // The bytes are kept exactly as given, even where nothing could be read from them, so the
        // later check judges the real file.
        EXPECT_EQ(text(file.bytes->view()), row.body);
    }
}

TEST(ServiceAccountFile, ReadsUpTo64KiBAndRefusesMore) {
    testing::TemporaryDirectory directory;
    const auto small = directory / "key.json";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is read.
    std::ofstream(small) << R"({"project_id":"p"})";
    const auto read = ImportedServiceAccount::read(small);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fileName, "key.json");
    EXPECT_EQ(read->projectID, std::optional<std::string>("p"));
    const auto large = directory / "large.json";
    // One byte more than the limit, the smallest size that is refused.
    std::ofstream(large) << std::string(ImportedServiceAccount::maximumBytes + 1, ' ');
    EXPECT_THROW(ImportedServiceAccount::read(large), QuorvaneError);
    // A file that cannot be found gives no value, while one that is too large throws. The caller
    // can so tell an absent file from a refused one.
    EXPECT_FALSE(ImportedServiceAccount::read(directory / "missing.json").has_value());
}

}  // namespace connect_panel_controller_tests
}  // namespace quorvane
