#include "QuorvaneWindow/workspace/WorkspaceConnectPanelModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

// Replace credential and Use a saved item as the window runs them: the connect panel's
// controller over the window's workspace model and its panel model, the broker composed in
// this process as the service composes it, and a keychain of real files under the owner's
// passphrase, with the document on disk beside it. Only the provider is a stand-in: it
// accepts any token and keeps which it was shown. Another program of the owner's rewrites
// the document at the moments the cases name.
namespace quorvane {
namespace workspace_connect_panel_model_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::fixedID;
using testing::MetadataDocumentBuilder;

const std::string passphrase = "owner passphrase";
const std::string roadToken = "ghp_roadROAD0123456789abcdefROAD000000";
const std::string deployToken = "ghp_deployDEPLOY0123456789abcdefDEPLOY";
const std::string stagingToken = "ghp_stagingSTAGING0123456789abcdefSTAG";
const std::string pastedToken = "ghp_pastedPASTED0123456789abcdefPASTED";
const std::string adminToken = "ghp_adminADMIN0123456789abcdefADMIN000";

const UUID roadItem = fixedID(60);
const UUID deployItem = fixedID(62);
const UUID adminItem = fixedID(64);
const UUID roadOrg = fixedID(66);
const UUID adminOrg = fixedID(67);

// The owner at the keychain's prompt: always there, always typing the passphrase.
class Owner final : public platform::OwnerPrompt {
  public:
    bool isAvailable() const override { return true; }
    Answer askPassphrase(const std::string&) override {
        return {Outcome::entered, platform::SecureBytes(platform::asBytes(passphrase))};
    }
};

// The provider: every token works, and each one it was shown is kept, by whose it is.
class StandIn final : public ConnectionVerifier {
  public:
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override {
        std::string whose = "another value";
        for (const auto& [token, name] : {std::pair{&pastedToken, "the pasted token"},
                                          std::pair{&roadToken, "road-org's token"},
                                          std::pair{&deployToken, "the deploy bot's token"},
                                          std::pair{&stagingToken, "the staging token"}}) {
            if (credential.matches(*token)) {
                whose = name;
            }
        }
        {
            std::lock_guard guard(mutex_);
            shown_.push_back(whose);
        }
        return brokertest::gitHubVerification(
            connection, item, platform::SystemClock::shared().now() - std::chrono::seconds(1));
    }
    std::vector<std::string> shown() const {
        std::lock_guard guard(mutex_);
        return shown_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

// The keychain vault as the window and the broker share it here, and the moments another
// program may act at: while the owner answers a save's prompt, and while the broker reads a
// value for its prompt. Everything else is the keychain's own.
class WatchedVault final : public SecretVault {
  public:
    explicit WatchedVault(std::shared_ptr<KeychainVault> inner) : inner_(std::move(inner)) {}

    std::function<void()> whileSaving;
    std::function<void()> whileReading;
    // What each save would ask the owner in the window, where it gave words of its own.
    std::vector<std::string> savesAsked;

    void save(platform::ByteView value, const std::string& account) override {
        turn(whileSaving);
        inner_->save(value, account);
    }
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication) override {
        turn(whileSaving);
        inner_->save(value, account, authentication);
    }
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication,
              const SavedValueName& as) override {
        if (authentication && authentication->carrier() && authentication->carrier()->context()) {
            savesAsked.push_back(authentication->carrier()->context()->localizedReason());
        }
        turn(whileSaving);
        inner_->save(value, account, authentication, as);
    }
    ValueNaming naming(const std::string& account) override { return inner_->naming(account); }
    bool name(const std::string& account, const SavedValueName& as) override {
        return inner_->name(account, as);
    }
    ValueNaming naming(const std::string& account,
                       const std::optional<OwnerAuthentication>& authentication) override {
        return inner_->naming(account, authentication);
    }
    bool rename(const std::string& account, const ValueNaming& was, const SavedValueName& as,
                const std::optional<OwnerAuthentication>& authentication) override {
        return inner_->rename(account, was, as, authentication);
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        turn(whileReading);
        return inner_->read(account, prompt);
    }
    VaultSecret read(const std::string& account, const std::string& prompt,
                     const std::optional<OwnerAuthentication>& authentication) override {
        turn(whileReading);
        return inner_->read(account, prompt, authentication);
    }
    void delete_(const std::string& account) override { inner_->delete_(account); }
    void delete_(const std::string& account,
                 const std::optional<OwnerAuthentication>& authentication) override {
        inner_->delete_(account, authentication);
    }
    std::optional<Date> storedAt(const std::string& account) override {
        return inner_->storedAt(account);
    }

  private:
    // Each moment is taken once.
    static void turn(std::function<void()>& moment) {
        if (auto taken = std::exchange(moment, nullptr)) {
            taken();
        }
    }
    std::shared_ptr<KeychainVault> inner_;
};

// Which of the owner's values are in the world.
enum class Release { current, earlier };

// The owner's document and keychain: road-org, verified by the broker through "road-org
// credential", and the deploy bot's token, never verified, both saved by this build as
// their items (or, of an earlier release, with no names), and a staging token of an earlier
// release whose row is gone; where `withAdminOrg`, admin-org besides, another GitHub
// account's connection, verified by the broker through "admin-org credential".
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<KeychainVault> keychain;
    std::shared_ptr<WatchedVault> vault;
    std::shared_ptr<StandIn> provider = std::make_shared<StandIn>();
    std::shared_ptr<brokertest::ScriptedAuthenticator> authenticator =
        std::make_shared<brokertest::ScriptedAuthenticator>(
            std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
    desktop::Background background{2};
    std::unique_ptr<WorkspaceModel> model;
    std::shared_ptr<WorkspaceConnectPanelModel> panelModel;

    explicit World(Release release, bool withAdminOrg = false) {
        offscreenApplication();
        auto keyring = std::make_shared<platform::OwnerKeyring>(
            directory / "keychain", std::make_shared<Owner>(),
            platform::PasswordHashLimits::minimum());
        EXPECT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
                  platform::KeychainStatus::success);
        keychain = std::make_shared<KeychainVault>(
            KeychainAccessGroup::LaunchDecision::implicitFallback(),
            std::make_shared<platform::Keychain>(directory / "keychain", keyring));
        vault = std::make_shared<WatchedVault>(keychain);
        const Date now = platform::SystemClock::shared().now();
        const VaultItem road = MetadataDocumentBuilder::credentialItem(
            roadItem, "road-org credential", Provider::github, "acct-road", fixedID(61), now);
        const VaultItem deploy = MetadataDocumentBuilder::credentialItem(
            deployItem, "Deploy bot token", Provider::github, "acct-deploy", fixedID(63), now);
        const VaultItem admin = MetadataDocumentBuilder::credentialItem(
            adminItem, "admin-org credential", Provider::github, "acct-admin", fixedID(65), now);
        for (const auto& [item, token] :
             {std::pair{&road, &roadToken}, std::pair{&deploy, &deployToken},
              std::pair{&admin, &adminToken}}) {
            if (item == &admin && !withAdminOrg) {
                continue;
            }
            if (release == Release::earlier) {
                keychain->save(platform::asBytes(*token), item->keychainAccount);
            } else {
                keychain->save(platform::asBytes(*token), item->keychainAccount, std::nullopt,
                               SavedValueName{item->id, item->label, item->fields.front().id()});
            }
        }
        keychain->save(platform::asBytes(stagingToken), "acct-staging");
        store->update([&](QuorvaneMetadata& document) {
            document.vaults = {Vault::personal(now)};
            document.vaultItems = {road, deploy};
            Connection connection;
            connection.id = roadOrg;
            connection.provider = Provider::github;
            connection.label = "road-org";
            connection.vaultItemID = roadItem;
            connection.state = ConnectionState::unverified;
            document.connections = {connection};
            if (withAdminOrg) {
                document.vaultItems.push_back(admin);
                connection.id = adminOrg;
                connection.label = "admin-org";
                connection.vaultItemID = adminItem;
                document.connections.push_back(connection);
            }
        });
        openTheWindow();
        // The owner verified road-org (and admin-org): the broker's records of them are what
        // the window reads.
        for (const UUID& id : {roadOrg, adminOrg}) {
            verify(id);
        }
        EXPECT_TRUE(model->recordedVerifications() && !model->recordedVerifications()->empty());
    }
    // Verify again, as the owner presses it on the connection's page.
    void verify(const UUID& connectionID) {
        // A copy: the verification refreshes the state it is read from.
        const std::vector<Connection> connections = model->state().connections;
        for (const Connection& connection : connections) {
            if (connection.id != connectionID) {
                continue;
            }
            bool verified = false;
            model->verifyConnection(connection, [&](std::exception_ptr failure) {
                EXPECT_FALSE(failure);
                verified = true;
            });
            EXPECT_TRUE(serveUntil([&] { return verified; }));
        }
    }
    ~World() {
        model.reset();
        background.waitForIdle();
    }

    // The window's model over the document, as the window opens it; again, as a window opened
    // later does. The broker and its records are the one service's, whichever window asks.
    void openTheWindow() {
        if (model) {
            panelModel.reset();
            model.reset();
            background.waitForIdle();
        }
        if (!broker) {
            broker = apptest::inProcessBroker(store, vault, authenticator, provider);
        }
        WorkspaceServices services;
        services.vault = vault;
        services.authenticator = authenticator;
        services.composeBroker = [shared = broker] { return shared; };
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        panelModel = std::make_shared<WorkspaceConnectPanelModel>(*model);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
    }
    std::shared_ptr<BrokerFacade> broker;

    // The connect panel for `purpose`, opened as the window opens it, once it has the
    // service's word on what it recorded.
    std::shared_ptr<ConnectPanelController> open(ConnectPanelPurpose purpose) {
        auto panel = ConnectPanelController::make(
            ConnectPanelRequest::fresh(*ServiceCatalog::current().provider("github"), purpose),
            panelModel, {});
        panel->prepare();
        EXPECT_TRUE(serveUntil([&] { return !panel->readsRecords(); }));
        return panel;
    }
    // Another program of the owner's that speaks to the service as the window does: it
    // removes road-org's row, has the service forget what it verified of it, and writes the
    // row back under its id as `rewrite` makes it. Then the window reads the document again.
    void forgetRoadOrg(const std::function<void(QuorvaneMetadata&)>& rewrite) {
        Connection row;
        store->update([&](QuorvaneMetadata& document) {
            row = document.connections.front();
            document.connections.clear();
        });
        dynamic_cast<DesktopBrokerFacade&>(*broker).forgetConnection(roadOrg);
        store->update([&](QuorvaneMetadata& document) {
            document.connections = {row};
            if (rewrite) {
                rewrite(document);
            }
        });
        refreshed();
    }
    void refreshed() {
        bool read = false;
        model->refresh([&] { read = true; });
        EXPECT_TRUE(serveUntil([&] { return read; }));
    }
    // Configure (or Try again), until the run has ended.
    void run(ConnectPanelController& panel) {
        panel.configure();
        EXPECT_TRUE(serveUntil([&] { return !panel.phase().isRunning(); }));
        background.waitForIdle();
        serveUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    void paste(ConnectPanelController& panel, const std::string& token) {
        for (const auto& field : panel.content()->fields) {
            if (field.role == ProviderCredentialField::Role::secret) {
                panel.setValue(field.key, platform::asBytes(token));
            }
        }
    }
    // Another program of the owner's, writing the document under its lock.
    void agent(const std::function<void(QuorvaneMetadata&)>& rewrite) const { store->update(rewrite); }

    // Whether the value under `account` still opens with the passphrase, and as `token`.
    bool reads(const std::string& account, const std::string& token) const {
        try {
            return keychain->read(account, "Read it back for the test.").matches(token);
        } catch (const std::exception&) {
            return false;
        }
    }
    std::vector<std::string> kept(const ConnectPanelController& panel) const {
        return panel.keptNotices();
    }
};

VaultItem* rowOf(QuorvaneMetadata& document, const UUID& id) {
    for (VaultItem& item : document.vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Points road-org at the deploy bot's row; `swapNames` swaps the two rows' names too, so
// that the row road-org now names reads as its old one.
void repointAtTheDeployBot(QuorvaneMetadata& document, bool swapNames) {
    document.connections.front().vaultItemID = deployItem;
    if (swapNames) {
        std::swap(rowOf(document, roadItem)->label, rowOf(document, deployItem)->label);
    }
}

// The old row's account pointed at the staging token, saved before values were named.
void oldRowToTheStagingToken(QuorvaneMetadata& document) {
    VaultItem& row = *rowOf(document, roadItem);
    row.keychainAccount = "acct-staging";
    for (VaultItemField& field : row.fields) {
        if (field.keychainAccount) {
            field.keychainAccount = "acct-staging";
        }
    }
}

// The row the panel wrote pointed at the deploy bot's token: the verification is refused.
void newRowToTheDeployBot(QuorvaneMetadata& document) {
    for (VaultItem& row : document.vaultItems) {
        if (row.id != roadItem && row.id != deployItem) {
            row.keychainAccount = "acct-deploy";
            for (VaultItemField& field : row.fields) {
                if (field.keychainAccount) {
                    field.keychainAccount = "acct-deploy";
                }
            }
        }
    }
}

// Replace credential on road-org replaces the credential the broker's record named when the
// panel opened, and deletes that alone: the connection pointed elsewhere before the rotation
// (with or without the rows' names swapped), the old row pointed at a value of an earlier
// release before or after it, or the connection pointed elsewhere while a raced refusal
// waits and the owner tries again. Whatever the case, the provider is shown the pasted token
// at most, and every value but road-org's replaced one still opens with the passphrase.
TEST(WorkspaceConnectPanelModel, AReplacementDeletesOnlyTheCredentialTheBrokerRecordedForTheConnection) {
    const std::string changed =
        "The connection \u201Croad-org\u201D changed while the panel was open: another program "
        "pointed it elsewhere. Nothing was changed. Close this panel and choose Point it back on "
        "the connection's page, then replace the credential again.";
    const std::string keptUnnamed =
        "Quorvane kept the credential the vault lists as \u201Croad-org credential\u201D, "
        "saved before Quorvane named its values: another program changed the rows of the "
        "replaced credential.";
    const std::string elsewhere =
        "The connection \u201Croad-org\u201D does not point at the credential Quorvane "
        "verified for it, so Quorvane cannot tell which one to replace. Nothing was changed. "
        "Close this panel and choose Point it back or Verify again on the connection's page, "
        "then replace the credential again.";
    const auto unrecorded = [](const std::string& name) {
        return "Quorvane kept \u201C" + name +
               "\u201D: Quorvane has no record of what \u201Croad-org\u201D was verified "
               "with. Delete it from the vault if you no longer need it.";
    };
    // Another program's rewrite before the owner opens the panel: road-org pointed at the
    // deploy bot's row and every connection written unverified, with no word to the service,
    // in a window opened afterwards, whose reading of the records then waits for a verified
    // connection; or road-org forgotten by the service at another program's word and its row
    // written back, with the window open or opened again.
    const auto writtenUnverified = [](bool swapNames) {
        return [swapNames](World& world) {
            world.agent([&](QuorvaneMetadata& document) {
                repointAtTheDeployBot(document, swapNames);
                for (Connection& connection : document.connections) {
                    connection.state = ConnectionState::unverified;
                }
            });
            world.openTheWindow();
        };
    };
    const auto forgotten = [](bool repointed, bool swapNames, bool reopened) {
        return [=](World& world) {
            world.forgetRoadOrg([&](QuorvaneMetadata& document) {
                if (repointed) {
                    repointAtTheDeployBot(document, swapNames);
                }
            });
            if (reopened) {
                world.openTheWindow();
            }
        };
    };
    struct Case {
        const char* name;
        Release release;
        // Another program's rewrite while the save's prompt is up, and while the broker reads
        // the value for its verification's prompt.
        std::function<void(QuorvaneMetadata&)> whileSaving;
        std::function<void(QuorvaneMetadata&)> whileVerifying;
        // Between a refusal and the owner's Try again.
        std::function<void(QuorvaneMetadata&)> beforeTryingAgain;
        // Whether it ends verified, else refused in these words.
        bool verified;
        std::string refusal;
        std::vector<std::string> kept;
        // What another program does before the owner opens the panel.
        std::function<void(World&)> beforeOpening = {};
        // Whether road-org's token stays though the replacement verified: nothing of the
        // service's says it was road-org's.
        bool keepsRoadOrgsToken = false;
        // Whether admin-org is in the world, and the connection the owner replaces the
        // credential of: the one on road-org's row, whatever its id.
        bool withAdminOrg = false;
        UUID opens = roadOrg;
    };
    const auto keptAs = [](const std::string& value, const std::string& recorded,
                           const std::string& row) {
        return "Quorvane kept \u201C" + value + "\u201D: Quorvane verified it for \u201C" +
               recorded + "\u201D, not \u201C" + row +
               "\u201D. Delete it from the vault if you no longer need it.";
    };
    // With the window closed, another program removes road-org's and admin-org's rows and
    // writes admin-org's back named as road-org's, with road-org's principal in its evidence,
    // pointed at admin-org's item; `swapNames` swaps the two items' names too, so that the
    // row reads as road-org's old one. With `names`, the owner had named the two connections
    // so on their pages before, and verified each under its new name.
    const auto underAdminOrgsID = [](bool swapNames,
                                     std::optional<std::pair<std::string, std::string>> names =
                                         std::nullopt) {
        return [swapNames, names](World& world) {
            const std::string roadName = names ? names->first : "road-org";
            if (names) {
                world.agent([&](QuorvaneMetadata& document) {
                    for (Connection& connection : document.connections) {
                        connection.label = connection.id == roadOrg ? names->first : names->second;
                    }
                });
                world.refreshed();
                world.verify(roadOrg);
                world.verify(adminOrg);
            }
            world.agent([&](QuorvaneMetadata& document) {
                Connection road;
                Connection admin;
                for (const Connection& connection : document.connections) {
                    (connection.id == roadOrg ? road : admin) = connection;
                }
                admin.label = roadName;
                if (admin.verification && road.verification) {
                    admin.verification->principalID = road.verification->principalID;
                    admin.verification->principalLabel = road.verification->principalLabel;
                }
                document.connections = {admin};
                if (swapNames) {
                    std::swap(rowOf(document, roadItem)->label, rowOf(document, adminItem)->label);
                }
            });
            world.openTheWindow();
        };
    };
    // The owner names road-org with an accented letter and verifies it so; another program
    // writes the same name back with the accent as a mark of its own.
    const auto decomposed = [](World& world) {
        world.agent([](QuorvaneMetadata& document) {
            document.connections.front().label = "B\u00E4r";
        });
        world.refreshed();
        world.verify(roadOrg);
        world.agent([](QuorvaneMetadata& document) {
            document.connections.front().label = "Ba\u0308r";
        });
        world.refreshed();
    };
    // The owner renames road-org on its page, and verifies it again under the new name or not.
    const auto renamed = [](bool verifiedSince) {
        return [verifiedSince](World& world) {
            world.agent([](QuorvaneMetadata& document) {
                document.connections.front().label = "road-main";
            });
            world.refreshed();
            if (verifiedSince) {
                world.verify(roadOrg);
            }
        };
    };
    const std::vector<Case> cases = {
        {"unchanged", Release::current, {}, {}, {}, true, {}, {}},
        {"unchanged, every value of an earlier release", Release::earlier, {}, {}, {}, true, {}, {}},
        {"re-pointed at the deploy bot's row while the save's prompt is up", Release::current,
         [](QuorvaneMetadata& document) { repointAtTheDeployBot(document, false); }, {}, {},
         false, changed, {}},
        {"re-pointed so, the two rows' names swapped", Release::current,
         [](QuorvaneMetadata& document) { repointAtTheDeployBot(document, true); }, {}, {}, false,
         changed, {}},
        {"re-pointed so, every value of an earlier release", Release::earlier,
         [](QuorvaneMetadata& document) { repointAtTheDeployBot(document, true); }, {}, {}, false,
         changed, {}},
        {"the old row pointed at a value with no name before the rotation", Release::current,
         oldRowToTheStagingToken, {}, {}, false, changed, {}},
        {"the old row pointed at a value with no name after the rotation", Release::current, {},
         oldRowToTheStagingToken, {}, true, {}, {keptUnnamed}},
        {"re-pointed while a raced refusal waits, then Try again", Release::current, {},
         newRowToTheDeployBot,
         [](QuorvaneMetadata& document) { repointAtTheDeployBot(document, false); }, false,
         changed, {}},
        {"written unverified and re-pointed, the window opened again", Release::current, {}, {},
         {}, false, elsewhere, {}, writtenUnverified(false)},
        {"written unverified and re-pointed, names swapped, the window opened again",
         Release::current, {}, {}, {}, false, elsewhere, {}, writtenUnverified(true)},
        {"forgotten and written back re-pointed, the window open", Release::current, {}, {}, {},
         true, {}, {unrecorded("Deploy bot token")}, forgotten(true, false, false), true},
        {"forgotten and written back re-pointed, the window opened again", Release::current, {},
         {}, {}, true, {}, {unrecorded("Deploy bot token")}, forgotten(true, false, true), true},
        {"forgotten and written back re-pointed, names swapped", Release::current, {}, {}, {},
         true, {}, {unrecorded("Deploy bot token")}, forgotten(true, true, true), true},
        {"forgotten and written back as it was", Release::current, {}, {}, {}, true, {},
         {unrecorded("road-org credential")}, forgotten(false, false, false), true},
        {"forgotten and written back as it was, every value of an earlier release",
         Release::earlier, {}, {}, {}, true, {},
         {"Quorvane kept the credential the vault lists as \u201Croad-org credential\u201D, "
          "saved before Quorvane named its values: Quorvane has no record of what "
          "\u201Croad-org\u201D was verified with. Delete it from the vault if you no longer "
          "need it."},
         forgotten(false, false, true), true},
        // The record of the row's id is admin-org's: nothing of admin-org's goes, and what was
        // kept is told by the keychain's name, whatever the rows are called.
        {"written under admin-org's recorded id", Release::current, {}, {}, {}, true, {},
         {keptAs("admin-org credential", "admin-org", "road-org")}, underAdminOrgsID(false), true,
         true, adminOrg},
        {"written under admin-org's recorded id, the items' names swapped", Release::current, {},
         {}, {}, true, {}, {keptAs("admin-org credential", "admin-org", "road-org")},
         underAdminOrgsID(true), true, true, adminOrg},
        // Two names apart by a voicing mark, each its own connection's: the record of
        // admin-org's id, verified under the voiced one, is no record of the row under the
        // other, however alike the two read.
        {"written under the recorded id of a connection whose name reads alike", Release::current,
         {}, {}, {}, true, {},
         {keptAs("admin-org credential", "\u30AC\u30FC\u30C9", "\u30AB\u30FC\u30C9")},
         underAdminOrgsID(false, std::pair<std::string, std::string>{"\u30AB\u30FC\u30C9",
                                                                     "\u30AC\u30FC\u30C9"}),
         true, true, adminOrg},
        // The owner's own rename, verified under the new name: the record is of that name, and
        // its value goes, told by name. Not verified since: the record is of the old name.
        {"renamed by the owner and verified under the new name", Release::current, {}, {}, {},
         true, {}, {}, renamed(true)},
        {"renamed by the owner, not verified since", Release::current, {}, {}, {}, true, {},
         {keptAs("road-org credential", "road-org", "road-main")}, renamed(false), true},
        // The same name in another canonical form is the name the record has.
        {"its name written back decomposed", Release::current, {}, {}, {}, true, {}, {},
         decomposed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world(c.release, c.withAdminOrg);
        if (c.beforeOpening) {
            c.beforeOpening(world);
        }
        const std::vector<std::string> shownBefore = world.provider->shown();
        auto panel = world.open(ConnectPanelPurpose::replaceCredential(c.opens));
        world.paste(*panel, pastedToken);
        if (c.whileSaving) {
            world.vault->whileSaving = [&] { world.agent(c.whileSaving); };
        }
        if (c.whileVerifying) {
            world.vault->whileReading = [&] { world.agent(c.whileVerifying); };
        }
        world.run(*panel);
        if (c.beforeTryingAgain) {
            ASSERT_EQ(panel->phase().phase, ConnectPanelPhase::Case::failed);
            EXPECT_NE(panel->phase().failure->message.find("changed while Quorvane verified it"),
                      std::string::npos)
                << panel->phase().failure->message;
            world.agent(c.beforeTryingAgain);
            world.run(*panel);
        }
        std::optional<std::string> savedAccount;
        if (panel->createdVaultItemID()) {
            for (const VaultItem& row : world.model->state().vaultItems) {
                if (row.id == *panel->createdVaultItemID()) {
                    savedAccount = row.keychainAccount;
                }
            }
        }
        if (c.verified) {
            EXPECT_EQ(panel->phase().phase, ConnectPanelPhase::Case::verified);
        } else {
            ASSERT_EQ(panel->phase().phase, ConnectPanelPhase::Case::failed);
            EXPECT_EQ(panel->phase().failure->message, c.refusal);
        }
        EXPECT_EQ(panel->keptNotices(), c.kept);
        // What went is told by the keychain's name, and the save's prompt, whose passphrase
        // the window's owner action answers the deletion with, named it so.
        const bool deletes = c.verified && !c.keepsRoadOrgsToken;
        const std::string goes =
            c.release == Release::earlier
                ? "the token you replaced, saved before Quorvane named its values"
                : "\u201Croad-org credential\u201D, the token you replaced";
        EXPECT_EQ(panel->deletedNotices(),
                  deletes ? std::vector<std::string>{"Quorvane deleted " + goes + "."}
                          : std::vector<std::string>{});
        const std::vector<std::string> asked = world.vault->savesAsked;
        const bool named = std::any_of(asked.begin(), asked.end(), [&](const std::string& reason) {
            return reason.find("\nOnce the new token is verified, Quorvane deletes " + goes +
                               ".") != std::string::npos;
        });
        if (c.verified) {
            EXPECT_EQ(named, deletes) << ::testing::PrintToString(asked);
        }
        // The provider saw the pasted token, if anything.
        std::vector<std::string> shown = world.provider->shown();
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shownBefore.size()));
        EXPECT_EQ(shown, c.verified ? std::vector<std::string>{"the pasted token"}
                                    : std::vector<std::string>{});
        // Leaving a refused panel by Cancel deletes what the attempt saved, and only that.
        if (!c.verified) {
            panel->close();
            world.background.waitForIdle();
            serveUntil([] { return false; }, std::chrono::milliseconds(200));
            world.background.waitForIdle();
            if (savedAccount) {
                EXPECT_FALSE(world.reads(*savedAccount, pastedToken));
            }
        }
        EXPECT_EQ(world.reads("acct-road", roadToken), !c.verified || c.keepsRoadOrgsToken)
            << "road-org's replaced token goes only with a replacement that verified, and only "
               "where the service recorded it for road-org";
        EXPECT_TRUE(world.reads("acct-deploy", deployToken));
        EXPECT_TRUE(world.reads("acct-staging", stagingToken));
        if (c.withAdminOrg) {
            EXPECT_TRUE(world.reads("acct-admin", adminToken));
        }
    }
}

// On a keychain and a document of the previous release, whose values have no names: Use a
// saved item whose row another program pointed at another such value is refused before
// anything is asked or sent, in words that say how to go on, and leaves no connection; the
// untouched row of a value the broker verified verifies; and neither that nor a plain Verify
// again names any value from a row.
TEST(WorkspaceConnectPanelModel, AValueOfAnEarlierReleaseIsVerifiedAsAnItemOnlyByTheBrokersRecord) {
    World world(Release::earlier);
    const std::size_t connections = world.model->state().connections.size();
    const std::vector<std::string> shownBefore = world.provider->shown();
    // The deploy bot's row pointed at the staging token: nothing ties that value to the row.
    world.agent([](QuorvaneMetadata& document) {
        VaultItem& row = *rowOf(document, deployItem);
        row.keychainAccount = "acct-staging";
        for (VaultItemField& field : row.fields) {
            if (field.keychainAccount) {
                field.keychainAccount = "acct-staging";
            }
        }
    });
    bool refreshed = false;
    world.model->refresh([&] { refreshed = true; });
    ASSERT_TRUE(serveUntil([&] { return refreshed; }));
    const auto useSaved = [&](const UUID& item) {
        auto panel = world.open(ConnectPanelPurpose::connect());
        panel->setSource(ConnectPanelCredentialSource::savedItem);
        panel->setSavedItemID(item);
        world.run(*panel);
        return panel;
    };
    const auto refused = useSaved(deployItem);
    ASSERT_EQ(refused->phase().phase, ConnectPanelPhase::Case::failed);
    EXPECT_EQ(refused->phase().failure->message,
              "\u201CDeploy bot token\u201D was saved before Quorvane named its values, so "
              "Quorvane cannot tell that the value is that item's. Paste the token again to "
              "connect with it: Reveal on the item's row in Vault shows the token saved there.");
    EXPECT_EQ(world.model->state().connections.size(), connections)
        << "the refused flow left its connection";
    EXPECT_EQ(world.provider->shown(), shownBefore) << "the staging token was sent";
    refused->close();

    // road-org's own item, which the broker verified road-org through, for a new connection.
    const auto chosen = useSaved(roadItem);
    EXPECT_EQ(chosen->phase().phase, ConnectPanelPhase::Case::verified);
    chosen->finish();
    // And a plain Verify again of road-org.
    bool verified = false;
    world.model->verifyConnection(world.model->state().connections.front(),
                                  [&](std::exception_ptr failure) {
                                      EXPECT_FALSE(failure);
                                      verified = true;
                                  });
    ASSERT_TRUE(serveUntil([&] { return verified; }));
    std::vector<std::string> shown = world.provider->shown();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shownBefore.size()));
    EXPECT_EQ(shown, (std::vector<std::string>{"road-org's token", "road-org's token"}));
    for (const char* account : {"acct-road", "acct-deploy", "acct-staging"}) {
        EXPECT_EQ(world.keychain->naming(account).kind, ValueNaming::Kind::unnamed)
            << account << " was named from a row";
    }
}

}  // namespace workspace_connect_panel_model_tests
}  // namespace quorvane
