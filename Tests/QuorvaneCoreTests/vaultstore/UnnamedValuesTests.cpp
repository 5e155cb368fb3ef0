#include "QuorvaneCore/vaultstore/UnnamedValues.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCoreTests/vaultstore/KeychainThroughTheEndpoint.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/TemporaryDirectory.hpp"

// Values saved before Quorvane named its values, named by the window at a passphrase the owner
// gives: through the service's keychain endpoint, over a real socket, to a keychain of files in
// a temporary directory, the owner asked by a scripted prompt.
namespace quorvane {
namespace unnamed_values_tests {

using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;

class UnnamedValuesTest : public testing::KeychainThroughTheEndpoint {
  protected:
    // A row of one protected value under `account`, saved unnamed as an earlier release did.
    VaultItem savedUnnamed(const std::string& label, const std::string& account) {
        VaultItem item;
        item.id = UUID::random();
        item.label = label;
        item.keychainAccount = account;
        item.credentialVersion = UUID::random();
        item.setType(VaultItemType::apiKey);
        item.fields = {
            VaultItem::defaultField(item.id, item.storedType, account, item.credentialVersion)};
        files->remove({group, std::string(KeychainVault::service), account});
        service.save(platform::asBytes("value of " + account), account);
        return item;
    }
};

// Each value is named by its one row, as a save of this build would have named it, and only
// where nothing else was ever seen to name it: a value two rows name, one no row names, one a
// connection or a record of the broker's reaches through another row, and one another row
// named at an earlier read of the document stay unnamed. A value the keychain names already
// keeps its name, and the owner is asked once for all of it.
TEST_F(UnnamedValuesTest, AValueIsNamedByItsOneRowAndByNothingElse) {
    enum class Named { byItsRow, unnamed, asBefore };
    struct Case {
        const char* name;
        // Changes the document the owner's answer meets (`rows`, the staging row and the
        // deploy bot's, then whatever else), and what was seen of it before.
        std::function<void(QuorvaneMetadata& document, VaultItem& staging, VaultItem& deploy,
                           ValueNamers& before, std::vector<RecordedVerification>& records)>
            arrange;
        Named staging;
        Named deploy;
    };
    const auto withAConnection = [](QuorvaneMetadata& document, const std::string& account,
                                    const UUID& through) {
        Connection connection;
        connection.id = UUID::random();
        connection.provider = Provider::github;
        connection.label = "road-org";
        connection.vaultItemID = through;
        connection.state = ConnectionState::verified;
        ConnectionVerification evidence;
        evidence.keychainAccount = account;
        connection.verification = evidence;
        document.connections.push_back(connection);
    };
    const std::vector<Case> cases = {
        {"one row each", {}, Named::byItsRow, Named::byItsRow},
        {"a connection verified through the value's own row",
         [&](QuorvaneMetadata& document, VaultItem&, VaultItem& deploy, ValueNamers&,
             std::vector<RecordedVerification>& records) {
             withAConnection(document, "acct-deploy", deploy.id);
             RecordedVerification record;
             record.keychainAccount = "acct-deploy";
             record.verifiedFor = {document.connections.back().id, deploy.id, "road-org", {}};
             records.push_back(record);
         },
         Named::byItsRow, Named::byItsRow},
        {"a value two rows name",
         [](QuorvaneMetadata& document, VaultItem& staging, VaultItem&, ValueNamers&,
            std::vector<RecordedVerification>&) {
             staging.keychainAccount = "acct-deploy";
             staging.fields.front().keychainAccount = "acct-deploy";
             document.vaultItems = {staging, document.vaultItems[1]};
         },
         Named::unnamed, Named::unnamed},
        {"a value no row names",
         [](QuorvaneMetadata& document, VaultItem&, VaultItem&, ValueNamers&,
            std::vector<RecordedVerification>&) { document.vaultItems.pop_back(); },
         Named::byItsRow, Named::unnamed},
        {"a value a connection reaches through another row",
         [&](QuorvaneMetadata& document, VaultItem& staging, VaultItem&, ValueNamers&,
             std::vector<RecordedVerification>&) {
             withAConnection(document, "acct-deploy", staging.id);
         },
         Named::byItsRow, Named::unnamed},
        {"a value the service recorded through another row",
         [](QuorvaneMetadata&, VaultItem&, VaultItem&, ValueNamers&,
            std::vector<RecordedVerification>& records) {
             RecordedVerification record;
             record.keychainAccount = "acct-deploy";
             record.verifiedFor = {UUID::random(), UUID::random(), "admin-org", {}};
             records.push_back(record);
         },
         Named::byItsRow, Named::unnamed},
        // The row taken out of the document while the owner was asked, and the staging row
        // pointed at its value: what was seen before still says whose the value is.
        {"another row named the value at an earlier read",
         [](QuorvaneMetadata& document, VaultItem& staging, VaultItem& deploy, ValueNamers& before,
            std::vector<RecordedVerification>&) {
             before.add(document);
             staging.keychainAccount = "acct-deploy";
             staging.fields.front().keychainAccount = "acct-deploy";
             (void)deploy;
             document.vaultItems = {staging};
         },
         Named::unnamed, Named::unnamed},
        {"a value named already",
         [&](QuorvaneMetadata&, VaultItem&, VaultItem& deploy, ValueNamers&,
             std::vector<RecordedVerification>&) {
             files->remove({group, std::string(KeychainVault::service), "acct-deploy"});
             service.save(platform::asBytes("value of acct-deploy"), "acct-deploy", std::nullopt,
                          SavedValueName{UUID::random(), "Deploy bot token", std::nullopt});
             (void)deploy;
         },
         Named::byItsRow, Named::asBefore},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        VaultItem staging = savedUnnamed("Staging deploy token", "acct-staging");
        VaultItem deploy = savedUnnamed("Deploy bot token", "acct-deploy");
        QuorvaneMetadata document;
        document.vaultItems = {staging, deploy};
        ValueNamers namers;
        std::vector<RecordedVerification> records;
        if (each.arrange) {
            each.arrange(document, staging, deploy, namers, records);
        }
        const ValueNaming deployBefore = service.naming("acct-deploy");
        namers.add(document);
        namers.add(records);
        const std::size_t asked = prompt->promptCount();
        prompt->enqueuePassphrase(passphrase);
        const std::optional<OwnerAuthentication> authentication =
            OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
        const std::map<std::string, ValueNaming> read =
            UnnamedValues::name(window, namers, document, authentication);
        authentication->invalidate();
        EXPECT_LE(prompt->promptCount(), asked + 1) << "the owner is asked once at the most";

        const auto expect = [&](const std::string& account, const VaultItem& row, Named named,
                                const ValueNaming& before) {
            SCOPED_TRACE(account);
            const ValueNaming now = service.naming(account);
            switch (named) {
                case Named::byItsRow:
                    EXPECT_EQ(now, (ValueNaming{ValueNaming::Kind::named,
                                                {row.id, row.label, row.fields.front().id()}}));
                    EXPECT_EQ(read.at(account), now) << "told as the keychain names it now";
                    break;
                case Named::unnamed:
                    EXPECT_EQ(now.kind, ValueNaming::Kind::unnamed);
                    break;
                case Named::asBefore:
                    EXPECT_EQ(now, before);
                    break;
            }
        };
        expect("acct-staging", staging, each.staging, {});
        expect("acct-deploy", deploy, each.deploy, deployBefore);
        prompt->enqueuePassphrase(passphrase);
        EXPECT_EQ(
            window.read("acct-deploy", "Read the token.").withBytes([](platform::ByteView bytes) {
                return platform::toString(bytes);
            }),
            "value of acct-deploy")
            << "a name keeps the value";
    }
}

// What the naming is given to leave, it leaves, and where the owner refuses nothing is named.
TEST_F(UnnamedValuesTest, WhatIsLeftAndARefusalNameNothing) {
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "the owner cancels" : "one left");
        const VaultItem staging = savedUnnamed("Staging deploy token", "acct-staging");
        const VaultItem deploy = savedUnnamed("Deploy bot token", "acct-deploy");
        QuorvaneMetadata document;
        document.vaultItems = {staging, deploy};
        ValueNamers namers;
        namers.add(document);
        if (refuses) {
            prompt->enqueueCancel();
        } else {
            prompt->enqueuePassphrase(passphrase);
        }
        const std::optional<OwnerAuthentication> authentication =
            OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
        UnnamedValues::name(window, namers, document, authentication, {"acct-staging"});
        authentication->invalidate();
        EXPECT_EQ(service.naming("acct-staging").kind, ValueNaming::Kind::unnamed);
        EXPECT_EQ(service.naming("acct-deploy").kind,
                  refuses ? ValueNaming::Kind::unnamed : ValueNaming::Kind::named);
    }
}

// However many rows and accounts the document holds, what is kept of them is bounded, and past
// the bound nothing counts as any row's alone.
TEST(ValueNamers, PastTheBoundNothingIsAnyRowsAlone) {
    QuorvaneMetadata document;
    for (std::size_t index = 0; index <= ValueNamers::mostAccounts; ++index) {
        VaultItem item;
        item.id = UUID::random();
        item.keychainAccount = "acct-" + std::to_string(index);
        item.setType(VaultItemType::apiKey);
        item.fields = {VaultItem::defaultField(item.id, item.storedType, item.keychainAccount,
                                               UUID::random())};
        document.vaultItems.push_back(item);
    }
    ValueNamers namers;
    namers.add(document);
    EXPECT_EQ(namers.soleRow("acct-0"), std::nullopt);
    EXPECT_TRUE(namers.namedBesides("acct-0", document.vaultItems.front().id));

    ValueNamers few;
    document.vaultItems.resize(3);
    few.add(document);
    EXPECT_EQ(few.soleRow("acct-1"), document.vaultItems[1].id);
    EXPECT_FALSE(few.namedBesides("acct-1", document.vaultItems[1].id));
    EXPECT_TRUE(few.namedBesides("acct-1", document.vaultItems[2].id));
}

}  // namespace unnamed_values_tests
}  // namespace quorvane
