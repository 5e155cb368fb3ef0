/*
 * Checks the form that turns a choice of project, environment, connection and operations into a
 * request for a binding. The Document fixture supplies the records, and its chosen() gives a form
 * to which a test adds ticks and typed texts. A call of create() ends in one of three ways: with a
 * request, with an error, or with neither when a chosen record can't be found. It also changes the
 * form, so the tests look at what is left in it as well as at the outcome.
 */
#include "QuorvanePresentation/content/services/ProviderBindingForm.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"

#include <gtest/gtest.h>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"

namespace quorvane {
namespace provider_binding_form_tests {

// Two projects with an environment each and a Cloudflare connection.
struct Document {
    // Holds copies of the records below, so a later change to alpha or connection does not reach
    // it; tests that need other data change the state itself.
    QuorvaneMetadata state;
    Project alpha;
    Project beta;
    Environment alphaDev;
    Environment betaProd;
    Connection connection;

    Document() {
        alpha.id = UUID::random();
        alpha.name = "Alpha";
        beta.id = UUID::random();
        beta.name = "Beta";
        alphaDev.id = UUID::random();
        alphaDev.projectID = alpha.id;
        alphaDev.name = "dev";
        betaProd.id = UUID::random();
        betaProd.projectID = beta.id;
        betaProd.name = "prod";
        connection.id = UUID::random();
        connection.provider = Provider::cloudflare;
        connection.label = "CF";
        connection.vaultItemID = UUID::random();
        state.projects = {alpha, beta};
        state.environments = {alphaDev, betaProd};
        state.connections = {connection};
    }

    // Sets the three choices and leaves the operations unticked. A form used as it comes from here
    // is therefore refused for lack of operations.
    ProviderBindingForm chosen() const {
        ProviderBindingForm form;
        form.projectID = alpha.id;
        form.environmentID = alphaDev.id;
        form.connectionID = connection.id;
        return form;
    }
};

TEST(ProviderBindingForm, EmptyOperationsAreRefusedAndTheFormIsCleared) {
    Document document;
    ProviderBindingForm form = document.chosen();
    form.cloudflareAccountID = "typed";
    const ProviderBindingForm::Outcome outcome = form.create(document.state, document.state.connections);
    EXPECT_FALSE(outcome.request);
    EXPECT_EQ(outcome.error, std::string(ProviderBindingForm::noOperations));
    // The refusal wipes the typed text but not the choice of project, so the owner can go on
    // without picking the records again.
    EXPECT_EQ(form.cloudflareAccountID, "");
    EXPECT_EQ(form.projectID, document.alpha.id);
}

TEST(ProviderBindingForm, TheAccountIDIsExactlyThirtyTwoLowercaseHexCharacters) {
    Document document;
    const std::string good(32, 'a');
    struct Case {
        std::string accountID;
        bool accepted;
    };
    // One good id and four near misses. The capitals and the two with a space are 32 characters
    // long, so length alone can't reject them, and a space at either end is not trimmed away. The
    // last is 31 characters of the right kind.
    const std::vector<Case> cases{{good, true},
                                  {std::string(32, 'A'), false},
                                  {" " + good.substr(1), false},
                                  {good.substr(1) + " ", false},
                                  {good.substr(1), false}};
    for (const Case& c : cases) {
        // A new form for each row, because create() empties the ticks and texts and a second call
        // on the same form would stop at the missing operations.
        ProviderBindingForm form = document.chosen();
        form.cloudflareClass = CloudflareDestinationClass::staging;
        form.selected = {Operation::cloudflareWorkerSecretPut};
        form.cloudflareAccountID = c.accountID;
        form.cloudflareWorker = "worker";
        const ProviderBindingForm::Outcome outcome = form.create(document.state, document.state.connections);
        EXPECT_EQ(outcome.request.has_value(), c.accepted) << c.accountID;
        if (c.accepted) {
            // Ends the test when there is no destination, because the next two lines read through
            // it.
            ASSERT_TRUE(outcome.request->destination);
            EXPECT_EQ(outcome.request->destination->scriptName, "worker");
            EXPECT_EQ(outcome.request->destination->destinationClass, CloudflareDestinationClass::staging);
        } else {
            EXPECT_EQ(outcome.error, std::string(ProviderBindingForm::badAccountID));
        }
        // The class survives, the typed texts and the ticks do not.
        EXPECT_EQ(form.cloudflareClass, CloudflareDestinationClass::staging);
        // Holds for the accepted row as well as the refused ones: success and error clear the form
        // alike.
        EXPECT_TRUE(form.cloudflareAccountID.empty());
        EXPECT_TRUE(form.cloudflareWorker.empty());
        EXPECT_TRUE(form.selected.empty());
    }
}

TEST(ProviderBindingForm, AMissingChoiceOrRecordStopsWithoutClearing) {
    Document document;
    ProviderBindingForm form = document.chosen();
    form.selected = {Operation::cloudflareWorkerSecretPut};
    // An id that is set but matches no connection in the document. The outcome then carries
    // neither request nor error, and the ticks stay, so the choice can be corrected without
    // starting again.
    form.connectionID = UUID::random();
    const ProviderBindingForm::Outcome outcome = form.create(document.state, document.state.connections);
    EXPECT_FALSE(outcome.request);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(form.selected.empty());
}

TEST(ProviderBindingForm, AnEnvironmentOfAnotherProjectIsLeftForTheModelToRefuse) {
    Document document;
    ProviderBindingForm form = document.chosen();
    // The environment still belongs to the other project. The form looks up each record but does
    // not compare the two, so a request comes out with the mismatched pair, and whoever takes it
    // has to check that they belong together.
    form.projectID = document.beta.id;
    form.selected = {Operation::allCases().front()};
    const ProviderBindingForm::Outcome outcome = form.create(document.state, document.state.connections);
    ASSERT_TRUE(outcome.request);
    EXPECT_EQ(outcome.request->environment.id, document.alphaDev.id);
}

TEST(ProviderBindingForm, TheRuntimeSourceGoesOnlyWithADeliveryOperation) {
    Document document;
    std::optional<Operation> read;
    // Looks for a read operation by its kind rather than by name, so the test holds when the list
    // of Cloudflare operations changes. The assertion after the loop stops it if there is none.
    for (const Operation operation : ProviderBindingForm::operations(Provider::cloudflare)) {
        if (operation.taxonomy().kind == OperationKind::read) {
            read = operation;
            break;
        }
    }
    ASSERT_TRUE(read);
    ProviderBindingForm form = document.chosen();
    form.selected = {*read};
    // A source is chosen although the ticked operation delivers nothing. The request must leave it
    // out, so a choice made earlier can't go along unnoticed, and the form drops it too.
    form.runtimeSourceID = UUID::random();
    EXPECT_FALSE(form.allowsDelivery());
    const ProviderBindingForm::Outcome outcome = form.create(document.state, document.state.connections);
    ASSERT_TRUE(outcome.request);
    EXPECT_FALSE(outcome.request->runtimeSource);
    EXPECT_FALSE(form.runtimeSourceID);
}

TEST(ProviderBindingForm, ListsFollowTheDocument) {
    Document document;
    // Without a project, the environments of both projects are listed; with one, just its own.
    EXPECT_EQ(ProviderBindingForm::environments(document.state, std::nullopt).size(), 2U);
    EXPECT_EQ(ProviderBindingForm::environments(document.state, document.beta.id).size(), 1U);
    for (const Operation operation : ProviderBindingForm::operations(Provider::github)) {
        EXPECT_EQ(operation.provider(), Provider::github);
    }

    Binding mine;
    mine.id = UUID::random();
    mine.projectID = document.alpha.id;
    // An id that no environment carries, so the scope label below has a known project beside an
    // unknown environment.
    mine.environmentID = UUID::random();
    mine.connectionID = document.connection.id;
    Binding theirs = mine;
    theirs.id = UUID::random();
    theirs.connectionID = UUID::random();
    document.state.bindings = {mine, theirs};
    // The second binding names a connection that is not in the list passed in, so one of the two
    // remains.
    const auto existing = ProviderBindingForm::existingBindings(document.state, document.state.connections);
    ASSERT_EQ(existing.size(), 1U);
    EXPECT_EQ(ProviderBindingForm::scopeLabel(existing[0], document.state), "Alpha / Unknown environment");
    // Changes the local binding, not the copy in the state. The label is worked out from the
    // binding passed in, and the state is used to look up names.
    mine.projectID = UUID::random();
    EXPECT_EQ(ProviderBindingForm::scopeLabel(mine, document.state), "Unknown project / Unknown environment");
}

TEST(ProviderBindingForm, SummaryLabelsAreSorted) {
    const std::vector<Operation> operations = ProviderBindingForm::operations(Provider::github);
    // Guards the two indexes below against a list that is too short.
    ASSERT_GE(operations.size(), 2U);
    const std::string forwards = ProviderBindingForm::operationLabels({operations[0], operations[1]});
    const std::string backwards = ProviderBindingForm::operationLabels({operations[1], operations[0]});
    EXPECT_EQ(forwards, backwards);
    // A separator in the text shows that both labels are there; two equal texts alone could also
    // be two empty ones.
    EXPECT_NE(forwards.find(", "), std::string::npos);
}

TEST(ProviderBindingForm, ASeedReplacesTheTicksAndNoSeedLeavesThem) {
    ProviderBindingForm form;
    form.selected = {Operation::cloudflareWorkerSecretPut};
    form.applySeed(std::nullopt);
    EXPECT_EQ(form.selected.size(), 1U);
    // An empty seed is still a seed and clears the ticks, whereas an absent one leaves them. Code
    // that treats the two alike would either wipe or keep the wrong choice.
    form.applySeed(std::set<Operation>{});
    EXPECT_TRUE(form.selected.empty());
}

}  // namespace provider_binding_form_tests
}  // namespace quorvane
