#include "QuorvanePresentation/content/delivery/BindingBuilderContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace binding_builder_content_tests {

using testing::MetadataDocumentBuilder;
namespace B = BindingBuilderContent;

const std::string kAccount = "0123456789abcdef0123456789abcdef";

// Project "Shop" with "Preview" and a production "Live"; a Cloudflare connection on its own
// token and an unverified GitHub one; besides the tokens, one value and one plain note.
struct World {
    UUID project = UUID::random();
    UUID preview = UUID::random();
    UUID live = UUID::random();
    UUID cloudflare = UUID::random();
    UUID github = UUID::random();
    UUID cloudflareToken = UUID::random();
    UUID githubToken = UUID::random();
    UUID upstream = UUID::random();
    UUID note = UUID::random();
    QuorvaneMetadata document;
    Project shop;

    static VaultItem item(const UUID& id, const char* label) {
        return MetadataDocumentBuilder::credentialItem(id, label, std::nullopt,
                                                       "account-" + id.toString(), UUID::random(),
                                                       Date());
    }
    static Connection connection(const UUID& id, Provider provider, const char* label,
                                 const UUID& item, ConnectionState state) {
        Connection row;
        row.id = id;
        row.provider = provider;
        row.label = label;
        row.vaultItemID = item;
        row.state = state;
        return row;
    }

    World() {
        VaultItem plain = item(note, "Plain note");
        plain.fields.front().isSecret = false;
        document = MetadataDocumentBuilder()
                       .project(project, "Shop")
                       .environment(preview, project, "Preview")
                       .environment(live, project, "Live", EnvironmentSensitivity::production)
                       .item(item(cloudflareToken, "Cloudflare token"))
                       .item(item(githubToken, "GitHub token"))
                       .item(item(upstream, "Upstream key"))
                       .item(plain)
                       .connection(connection(cloudflare, Provider::cloudflare, "edge",
                                              cloudflareToken, ConnectionState::verified))
                       .connection(connection(github, Provider::github, "octo",
                                              githubToken, ConnectionState::unverified))
                       .build();
        shop = document.projects.front();
    }

    B::State opened() const {
        B::State state;
        B::open(state, document, shop);
        return state;
    }
};

TEST(BindingBuilderContent, MissingPrerequisitesBlockTheFormWithTheirOwnCards) {
    World world;
    Project empty{UUID::random(), "Empty", std::nullopt, Date()};
    world.document.projects.push_back(empty);
    B::State state;
    B::open(state, world.document, empty);
    B::View view = B::build(state, world.document, empty);
    EXPECT_EQ(view.body, B::Body::noEnvironment);
    EXPECT_EQ(view.blockedTitle, "Empty has no environment");
    EXPECT_EQ(view.blockedMessage,
              "A binding names one project *and* one environment. Add an environment to Empty "
              "first.");
    EXPECT_FALSE(view.canCreate);

    world.document.connections.clear();
    state = world.opened();
    view = B::build(state, world.document, world.shop);
    EXPECT_EQ(view.body, B::Body::noConnection);
    EXPECT_EQ(view.blockedTitle, "No service is connected");
    EXPECT_EQ(view.blockedMessage,
              "A binding names one connection. Connect GitHub, OpenAI or Cloudflare from "
              "Services, then come back.");
    EXPECT_FALSE(view.canCreate);
}

TEST(BindingBuilderContent, OpeningChoosesTheFirstRecordsAndAConnectionChangeClearsTheTicks) {
    World world;
    B::State state = world.opened();
    EXPECT_EQ(state.environmentID, world.preview);
    EXPECT_EQ(state.connectionID, world.cloudflare);
    B::View view = B::build(state, world.document, world.shop);
    EXPECT_EQ(view.body, B::Body::form);
    EXPECT_EQ(view.connections.front().title, "Cloudflare \u00B7 edge");
    EXPECT_EQ(view.effect, B::effectMissing);
    EXPECT_FALSE(view.canCreate);
    for (const auto& row : view.operations) {
        EXPECT_EQ(row.operation.provider(), Provider::cloudflare);
        EXPECT_FALSE(row.on);
        EXPECT_EQ(row.warns, row.operation == Operation::cloudflareWorkerSecretPut);
    }

    B::toggle(state, Operation::cloudflareVerifyToken, true);
    B::toggle(state, Operation::cloudflareWorkerSecretPut, true);
    state.runtimeSourceID = world.upstream;
    state.environmentID = world.live;
    EXPECT_EQ(state.operations.size(), 2u);
    EXPECT_EQ(state.runtimeSourceID, world.upstream);

    B::chooseConnection(state, world.github);
    EXPECT_TRUE(state.operations.empty());
    EXPECT_FALSE(state.runtimeSourceID.has_value());
    EXPECT_EQ(state.environmentID, world.live);
}

// The connect panel's set for a connection not yet bound is ticked on opening and on
// choosing that connection; an environment asked for opens chosen when the project has it.
TEST(BindingBuilderContent, TheConnectPanelsSetSeedsTheFirstBindingOfItsConnection) {
    World world;
    const std::set<Operation> seed{Operation::cloudflareVerifyToken};
    const B::Seeded seeded = [&](const UUID& connection) -> std::optional<std::set<Operation>> {
        if (connection == world.cloudflare) {
            return seed;
        }
        return std::nullopt;
    };
    B::State state;
    B::open(state, world.document, world.shop, seeded, world.live);
    EXPECT_EQ(state.connectionID, world.cloudflare);
    EXPECT_EQ(state.environmentID, world.live);
    EXPECT_EQ(state.operations, seed);
    const B::View view = B::build(state, world.document, world.shop);
    for (const auto& row : view.operations) {
        EXPECT_EQ(row.on, row.operation == Operation::cloudflareVerifyToken);
    }
    // Another connection clears the ticks, and coming back seeds them again.
    B::chooseConnection(state, world.github, seeded(world.github));
    EXPECT_TRUE(state.operations.empty());
    B::chooseConnection(state, world.cloudflare, seeded(world.cloudflare));
    EXPECT_EQ(state.operations, seed);
    // An environment of another project is not chosen.
    B::State elsewhere;
    B::open(elsewhere, world.document, world.shop, {}, UUID::random());
    EXPECT_EQ(elsewhere.environmentID, world.preview);
    EXPECT_TRUE(elsewhere.operations.empty());
}

TEST(BindingBuilderContent, TheWorkerAccountIdIsTrimmedAndMustBeCanonical) {
    World world;
    struct Case {
        std::string account;
        std::string script;
        bool creates;
        bool hints;
    };
    const std::vector<Case> cases = {
        {"  " + kAccount + "\n", "api", true, false},
        {kAccount.substr(1), "api", false, true},
        {kAccount + "0", "api", false, true},
        {"0123456789ABCDEF0123456789abcdef", "api", false, true},
        {kAccount, "   ", false, false},
        {"", "api", false, false},
        {"  \n", "api", false, false},
    };
    for (const Case& c : cases) {
        B::State state = world.opened();
        B::toggle(state, Operation::cloudflareWorkerSecretPut, true);
        state.workerAccountID = c.account;
        state.workerScript = c.script;
        const B::View view = B::build(state, world.document, world.shop);
        EXPECT_TRUE(view.showsWorkerDestination);
        EXPECT_EQ(view.canCreate, c.creates) << c.account;
        EXPECT_EQ(view.workerAccountHint.has_value(), c.hints) << c.account;
        if (c.hints) {
            EXPECT_EQ(*view.workerAccountHint,
                      "A Cloudflare account id is 32 lowercase hexadecimal characters, exactly "
                      "as the dashboard shows it.");
        }
    }

    B::State state = world.opened();
    B::toggle(state, Operation::cloudflareWorkerSecretPut, true);
    state.workerAccountID = "  " + kAccount + "\n";
    state.workerScript = " api ";
    state.destinationClass = CloudflareDestinationClass::staging;
    const auto request = B::request(state, world.document, world.shop);
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(request->destination.has_value());
    EXPECT_EQ(request->destination->accountID, kAccount);
    EXPECT_EQ(request->destination->scriptName, "api");
    EXPECT_EQ(request->destination->destinationClass, CloudflareDestinationClass::staging);

    // Unticked, the typed destination stays in the sheet but is not sent.
    B::toggle(state, Operation::cloudflareWorkerSecretPut, false);
    B::toggle(state, Operation::cloudflareVerifyToken, true);
    EXPECT_FALSE(B::build(state, world.document, world.shop).showsWorkerDestination);
    EXPECT_EQ(state.workerScript, " api ");
    EXPECT_FALSE(B::request(state, world.document, world.shop)->destination.has_value());
}

TEST(BindingBuilderContent, TheEffectListsSortedLabelsAndTheNoticeNamesProjectAndEnvironment) {
    World world;
    B::State state = world.opened();
    B::toggle(state, Operation::cloudflareDNSRecordList, true);
    B::toggle(state, Operation::cloudflareVerifyToken, true);
    const B::View view = B::build(state, world.document, world.shop);
    std::vector<std::string> labels = {
        ProviderOperationProjection::verbLabel(Operation::cloudflareDNSRecordList),
        ProviderOperationProjection::verbLabel(Operation::cloudflareVerifyToken)};
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(view.effect, "In Shop / Preview, an approved request may ask Cloudflare (edge) to: " +
                               labels[0] + ", " + labels[1] + ".");
    EXPECT_EQ(view.effectFollowUp, std::string(B::effectFollowUp));
    EXPECT_TRUE(view.canCreate);
    EXPECT_EQ(B::request(state, world.document, world.shop)->notice,
              "Created a binding in Shop / Preview.");
}

TEST(BindingBuilderContent, TheAgentSourceNeverOffersTheConnectionsOwnTokenAndFollowsDelivery) {
    World world;
    B::State state = world.opened();
    B::toggle(state, Operation::cloudflareDNSRecordList, true);
    EXPECT_FALSE(B::build(state, world.document, world.shop).showsAgentSource);

    B::toggle(state, Operation::cloudflareWorkerSecretPut, true);
    state.workerAccountID = kAccount;
    state.workerScript = "api";
    const B::View view = B::build(state, world.document, world.shop);
    EXPECT_TRUE(view.showsAgentSource);
    EXPECT_EQ(view.sourceCandidates, (std::vector<B::Choice>{{world.githubToken, "GitHub token"},
                                                             {world.upstream, "Upstream key"}}));
    state.runtimeSourceID = world.upstream;
    EXPECT_EQ(B::request(state, world.document, world.shop)->runtimeSourceItemID, world.upstream);

    // Unticking the last delivering operation drops the choice.
    B::toggle(state, Operation::cloudflareWorkerSecretPut, false);
    EXPECT_FALSE(state.runtimeSourceID.has_value());
    state.runtimeSourceID = world.upstream;
    EXPECT_FALSE(B::request(state, world.document, world.shop)->runtimeSourceItemID.has_value());
}

TEST(BindingBuilderContent, ProductionAndUnverifiedNoticesWarnWithoutBlocking) {
    World world;
    B::State state = world.opened();
    state.environmentID = world.live;
    B::chooseConnection(state, world.github);
    B::toggle(state, Operation::githubRateLimit, true);
    const B::View view = B::build(state, world.document, world.shop);
    EXPECT_EQ(view.productionNotice,
              "Live is a production environment. Every approval raised through this binding "
              "carries the production warning.");
    EXPECT_EQ(view.verificationNotice,
              "Verification required. A binding can be created now, but nothing can be "
              "unlocked through this connection until a verification passes.");
    EXPECT_TRUE(view.canCreate);

    // A record removed under the sheet disables creation without clearing the choice.
    world.document.connections.pop_back();
    EXPECT_FALSE(B::build(state, world.document, world.shop).canCreate);
    EXPECT_EQ(state.connectionID, world.github);
}

}  // namespace binding_builder_content_tests
}  // namespace quorvane
