/*
 * Checks the connect panel's content, its progress states and its error texts without contacting a
 * provider. A catalog provider is built by small helpers, ConnectPanelContent::make turns it into
 * the panel's titles, fields and notes, and ConnectPanelPhase answers which rows and buttons apply
 * at each point of an attempt. When an attempt fails, the error is first reduced to a condition,
 * and the condition, the provider and optional retry text then decide title, body and actions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

// What the connect panel shows before, during and after an attempt, and what it tells
// the owner when the attempt fails.
namespace quorvane {
namespace connect_panel_tests {

using Condition = ConnectPanelErrorCondition;
using Action = ConnectPanelErrorAction;
using Step = ConnectPanelStep;
using State = ConnectPanelStepState;

// The implemented provider has to be set, because ConnectPanelContent::make gives nullopt without
// one. Which one it is does not show in the texts, which use the name "Acme".
CatalogProvider acme(std::vector<std::string> authModes) {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme";
    provider.availability = CatalogAvailability::available;
    provider.implemented = Provider::twilio;
    provider.authModes = std::move(authModes);
    return provider;
}

// Works on its own copy and returns it, so the provider passed in stays without research. The
// research brings both the documentation link and the retrievability that the content later turns
// into text.
CatalogProvider researched(CatalogProvider provider, SecretValueRetrievability retrievable) {
    ResearchManifest research;
    research.valueRetrievable = retrievable;
    research.docs = {{"API keys", catalogURL("https://docs.acme.example/keys")}};
    provider.research = research;
    return provider;
}

TEST(ConnectPanelContent, TitleFieldsAndCatalogValues) {
    // One auth mode text names both a SID and a token, and that leads to the sidAndToken kind
    // expected below.
    CatalogProvider provider = researched(acme({"Account SID / Auth Token / Region"}),
                                          SecretValueRetrievability::metadataOnly);
    provider.providerCallout = "Use a subaccount.";
    provider.minimumPermission = "Read-only API key";
    provider.rateLimitNote = "100 requests a second.";
    provider.connectionSteps = {{"Open the console", std::nullopt}};
    // The token lifetime note is left unset while the other notes are filled in, so the checks
    // below show that present values are carried over and an absent one stays nullopt.
    const std::optional<ConnectPanelContent> content = ConnectPanelContent::make(provider);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Enable Acme");
    EXPECT_EQ(content->kind, ProviderCredentialKind::sidAndToken);
    EXPECT_EQ(content->subtitle,
              "Once connected, you can bind this connection to project environments.");
    // Fields and operations are compared with the functions that produce them, so this checks that
    // the panel uses those results and not what they contain.
    EXPECT_EQ(content->fields, credentialFields(provider));
    EXPECT_EQ(content->operations, ProviderOperationProjection::rows(provider));
    EXPECT_EQ(content->docs, provider.research->docs);
    EXPECT_EQ(content->valueSemantics, "Metadata only; value never returned");
    EXPECT_EQ(content->providerCallout, "Use a subaccount.");
    EXPECT_EQ(content->minimumPermission, "Read-only API key");
    EXPECT_EQ(content->rateLimitNote, "100 requests a second.");
    EXPECT_EQ(content->tokenLifetimeNote, std::nullopt);
    EXPECT_EQ(content->connectionSteps, provider.connectionSteps);

    // OAuth alone asks for no typed credential, so there are no fields and the title says
    // "Connect" where the other says "Enable". This provider also has no research, which leaves
    // the docs empty and the value semantics nullopt.
    const std::optional<ConnectPanelContent> oauth = ConnectPanelContent::make(acme({"OAuth 2.0"}));
    ASSERT_TRUE(oauth);
    EXPECT_EQ(oauth->title, "Connect Acme");
    EXPECT_TRUE(oauth->fields.empty());
    EXPECT_TRUE(oauth->docs.empty());
    EXPECT_EQ(oauth->valueSemantics, std::nullopt);

    CatalogProvider planned = acme({"Password"});
    // Removing the implementation is the only change that matters here: the provider still offers
    // a password mode, but no panel is made for it.
    planned.implemented.reset();
    EXPECT_EQ(ConnectPanelContent::make(planned), std::nullopt);

    const std::vector<std::pair<SecretValueRetrievability, std::string>> semantics = {
        {SecretValueRetrievability::yes, "Value readable by authorized callers"},
        {SecretValueRetrievability::oneTime, "Shown once by the provider"},
        {SecretValueRetrievability::mixed, "Mixed by endpoint"}};
    // The auth mode stays the same in each round, so the sentence can depend only on the
    // retrievability.
    for (const auto& [retrievable, text] : semantics) {
        EXPECT_EQ(ConnectPanelContent::make(researched(acme({"API key"}), retrievable))
                      ->valueSemantics,
                  text);
    }
}

TEST(ConnectPanelContent, NoBrowserHandOffIsPromisedWhereNoneIsOffered) {
    // Dereferenced directly because acme() sets an implemented provider, which is enough for
    // make() to give content.
    const ConnectPanelContent content = *ConnectPanelContent::make(acme({"OAuth 2.0"}));
    // The list of capable providers is empty, so even a provider whose only mode is OAuth reports
    // no support and gets the unavailable message, with its name filled in.
    EXPECT_TRUE(ConnectPanelContent::oauthCapableProviders().empty());
    EXPECT_FALSE(content.supportsOAuth());
    EXPECT_EQ(content.oauthUnavailableMessage(), "OAuth for Acme is not available in this version.");
    // Each row holds an icon name, a title and a detail. The provider's name appears in the last
    // detail, so the rows are built for each provider and are not fixed text.
    const std::vector<ConnectPanelReassurance> expected = {
        {"lock.shield", "Private and secure",
         "The credential stays on this computer in the encrypted local keychain, and Quorvane uses "
         "it only for the operations you allow."},
        {"hand.raised", "You're in control",
         "You can revoke this connection at any time from its Connection tab, and at Acme."}};
    EXPECT_EQ(content.reassuranceRows(), expected);
    // Keeps the rows from speaking of an authorization page while no browser sign-in is offered,
    // even if the expected list above is edited later.
    for (const ConnectPanelReassurance& row : content.reassuranceRows()) {
        EXPECT_EQ(row.detail.find("authorization page"), std::string::npos);
        EXPECT_EQ(row.detail.find("Data Protection"), std::string::npos);
    }
}

TEST(ConnectPanelPhase, FlagsAndStepStatesOfEveryPhase) {
    // The four flags follow the order of the checks below: running, keeps entered fields, cancel
    // deletes the keychain item, shows progress rows.
    struct Case {
        const char* name;
        ConnectPanelPhase phase;
        bool running, keeps, deletes, rows;
        std::vector<State> states;
    };
    // Varies only the failed step and whether a keychain item exists; the message and condition
    // stay fixed because the flags and rows checked here do not turn on them.
    const auto failedAt = [](Step step, bool keychainItem) {
        return ConnectPanelPhase::failed({"boom", Condition::unavailable, step, false, keychainItem});
    };
    // A failure marks its own step as failed, the earlier ones as done and the later ones as
    // pending, so a failed create reads done, failed, pending. Cancelling deletes a keychain item
    // only when the failure says one exists, which is false for the failed save. Waiting for the
    // provider looks just like idle.
    const std::vector<Case> cases = {
        {"idle", ConnectPanelPhase::idle(), false, false, false, false,
         {State::pending, State::pending, State::pending}},
        {"waiting", ConnectPanelPhase::waitingForProvider(), false, false, false, false,
         {State::pending, State::pending, State::pending}},
        {"saving", ConnectPanelPhase::savingCredential(), true, false, false, true,
         {State::running, State::pending, State::pending}},
        {"creating", ConnectPanelPhase::creatingConnection(), true, false, false, true,
         {State::done, State::running, State::pending}},
        {"verifying", ConnectPanelPhase::verifying(), true, false, false, true,
         {State::done, State::done, State::running}},
        {"verified", ConnectPanelPhase::verified(std::nullopt), false, false, false, true,
         {State::done, State::done, State::done}},
        {"failed save", failedAt(Step::saveCredential, false), false, true, false, true,
         {State::failed, State::pending, State::pending}},
        {"failed create", failedAt(Step::createConnection, true), false, true, true, true,
         {State::done, State::failed, State::pending}},
        {"failed verify", failedAt(Step::verify, true), false, true, true, true,
         {State::done, State::done, State::failed}},
    };
    for (const Case& c : cases) {
        // Adds the phase name to each failure inside this round, since the checks below would
        // otherwise not say which row they belong to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.phase.isRunning(), c.running);
        EXPECT_EQ(c.phase.keepsEnteredFields(), c.keeps);
        EXPECT_EQ(c.phase.cancelDeletesKeychainItem(), c.deletes);
        EXPECT_EQ(c.phase.showsProgressRows(), c.rows);
        // States are collected in the order of allConnectPanelSteps, so the expected lists read
        // save, create, verify. Comparing whole vectors also catches a step added to that list
        // without an expectation here.
        std::vector<State> states;
        for (Step step : allConnectPanelSteps) {
            states.push_back(c.phase.state(step));
        }
        EXPECT_EQ(states, c.states);
    }
    // Equality includes what a phase carries, both the verified account name and a failure's
    // keychain flag, so two phases of the same kind can still differ.
    EXPECT_EQ(ConnectPanelPhase::verified("octocat"), ConnectPanelPhase::verified("octocat"));
    EXPECT_NE(ConnectPanelPhase::verified("octocat"), ConnectPanelPhase::verified(std::nullopt));
    EXPECT_NE(failedAt(Step::verify, true), failedAt(Step::verify, false));
    // Raw value 2 is the last step. The values 3 and -1 lie just outside the range and must give
    // nullopt, not a cast to a step that does not exist.
    EXPECT_EQ(connectPanelStepFromRawValue(2), Step::verify);
    EXPECT_EQ(connectPanelStepFromRawValue(3), std::nullopt);
    EXPECT_EQ(connectPanelStepFromRawValue(-1), std::nullopt);
}

TEST(ConnectPanelErrors, EveryErrorReducesToItsCondition) {
    struct Case {
        QuorvaneError error;
        Condition condition;
    };
    // Transport errors are told apart by their message. The lower-case phrase "does not match an
    // approved operation template" means the network policy refused the request; the same words
    // capitalised do not match and count as unavailable. Policy, storage and approval errors have
    // no condition of their own and end as unknown.
    const std::vector<Case> cases = {
        {QuorvaneError::invalidInput("Empty."), Condition::invalidInput},
        {QuorvaneError::credentialKindRefused("kind", "Refused."), Condition::invalidInput},
        {QuorvaneError::policyDenied("No."), Condition::unknown},
        {QuorvaneError::unsupported("No."), Condition::unknown},
        {QuorvaneError::storage("Disk."), Condition::unknown},
        {QuorvaneError::approvalDenied(), Condition::unknown},
        {QuorvaneError::transport("The request to api.acme.example does not match an approved "
                                  "operation template."),
         Condition::blockedByNetworkPolicy},
        {QuorvaneError::transport("The request Does Not Match An Approved Operation Template."),
         Condition::unavailable},
        {QuorvaneError::transport("Connection reset."), Condition::unavailable},
        {QuorvaneError::authenticationFailed(), Condition::rejectedCredential},
        {QuorvaneError::permissionMissing(), Condition::insufficientPermission},
        {QuorvaneError::rateLimited(), Condition::rateLimited},
        {QuorvaneError::destinationNotFound(), Condition::unavailable},
        {QuorvaneError::upstreamUnavailable(), Condition::unavailable},
        {QuorvaneError::providerResultInvalid(), Condition::unavailable},
        {QuorvaneError::resultUnknown(), Condition::unavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectPanelErrors::condition(c.error), c.condition) << c.error.what();
    }
    // An exception of a foreign type is accepted too and becomes unknown, so a caller can pass on
    // whatever it caught.
    EXPECT_EQ(ConnectPanelErrors::condition(std::runtime_error("cancelled")), Condition::unknown);
}

TEST(ConnectPanelErrors, StandardTitlesBodiesAndButtons) {
    // The two providers separate the texts that depend on catalog data from the general ones. The
    // bare one has no docs, permission or rate limit note, while the rich one has all three.
    const CatalogProvider bare = acme({"API key"});
    CatalogProvider rich = researched(acme({"API key"}), SecretValueRetrievability::yes);
    rich.minimumPermission = "Read-only key";
    rich.rateLimitNote = "Acme allows 10 requests a minute.";
    using Actions = std::vector<Action>;
    // Supplies nullopt for the retry text and the fallback, so each check below passes only what
    // it is about.
    const auto standard = [](Condition condition, const CatalogProvider& provider,
                             std::optional<std::string> retryAfter = std::nullopt,
                             std::optional<std::string> fallback = std::nullopt) {
        return ConnectPanelErrors::standard(condition, provider, retryAfter, fallback);
    };

    EXPECT_EQ(standard(Condition::rejectedCredential, bare),
              (ConnectPanelStandardError{
                  Condition::rejectedCredential, "Acme rejected the credential",
                  "Check that the token was copied completely and has not been revoked.",
                  Actions{Action::editFields}}));
    // The minimum permission is placed in both title and body. The docs button comes first and
    // appears because this provider has a documentation link; the bare provider below gets only
    // the edit button.
    EXPECT_EQ(standard(Condition::insufficientPermission, rich),
              (ConnectPanelStandardError{Condition::insufficientPermission,
                                         "The credential lacks Read-only key",
                                         "Acme accepted the credential but refused the request. "
                                         "The narrowest credential that works is: Read-only key.",
                                         Actions{Action::openDocs, Action::editFields}}));
    EXPECT_EQ(standard(Condition::insufficientPermission, bare),
              (ConnectPanelStandardError{
                  Condition::insufficientPermission,
                  "The credential lacks the permission this operation needs",
                  "Acme accepted the credential but refused the request. Check the provider's "
                  "permissions page for the narrowest credential that works.",
                  Actions{Action::editFields}}));

    // The body is the retry sentence followed by the provider's note, joined by a space, and
    // either can stand alone. The general advice to wait appears only when both are missing.
    EXPECT_EQ(standard(Condition::rateLimited, bare, "30 seconds").body, "Retry after 30 seconds.");
    EXPECT_EQ(standard(Condition::rateLimited, rich, "30 seconds").body,
              "Retry after 30 seconds. Acme allows 10 requests a minute.");
    EXPECT_EQ(standard(Condition::rateLimited, rich).body, "Acme allows 10 requests a minute.");
    EXPECT_EQ(standard(Condition::rateLimited, bare).body, "Wait a moment and try again.");
    CatalogProvider emptyNote = bare;
    // An empty note counts as no note, so the general advice is used. An empty fallback is treated
    // differently further down.
    emptyNote.rateLimitNote = "";
    EXPECT_EQ(standard(Condition::rateLimited, emptyNote).body, "Wait a moment and try again.");
    EXPECT_EQ(standard(Condition::rateLimited, bare).title, "Acme is rate limiting requests");
    EXPECT_EQ(standard(Condition::rateLimited, bare).actions, Actions{Action::retry});

    // Both optional texts are passed and neither shows up: an unavailable provider gets a fixed
    // body whatever the caller supplies.
    EXPECT_EQ(standard(Condition::unavailable, bare, "30 seconds", "ignored"),
              (ConnectPanelStandardError{
                  Condition::unavailable, "Acme did not respond",
                  "Nothing was saved beyond this computer. Try again in a minute.",
                  Actions{Action::retry}}));
    // Reporting is the only action, because neither a retry nor different field values would
    // change a refusal made by the compiled allowlist.
    EXPECT_EQ(standard(Condition::blockedByNetworkPolicy, bare),
              (ConnectPanelStandardError{
                  Condition::blockedByNetworkPolicy, "Blocked by Quorvane's network policy",
                  "Quorvane refused to contact a host that is not in its compiled allowlist. "
                  "This is never expected in production \u2014 please report it.",
                  Actions{Action::report}}));

    // Only a missing fallback gives the default sentence; an empty one stays empty.
    EXPECT_EQ(standard(Condition::invalidInput, bare).body,
              "One of the fields is empty or is not in the shape this provider documents.");
    EXPECT_EQ(standard(Condition::invalidInput, bare, std::nullopt, "").body, "");
    EXPECT_EQ(standard(Condition::invalidInput, bare, std::nullopt, "SID is empty.").body,
              "SID is empty.");
    // An unknown condition has its own default sentence but follows the same fallback rule as
    // invalid input.
    EXPECT_EQ(standard(Condition::unknown, bare).body, "Nothing was saved beyond this computer.");
    EXPECT_EQ(standard(Condition::unknown, bare, std::nullopt, "").body, "");

    // This overload takes the exception itself, finds its condition and uses its message as the
    // fallback. The foreign error therefore keeps its own words as the body, under the title for
    // an unknown condition.
    const ConnectPanelStandardError foreign =
        ConnectPanelErrors::standard(std::runtime_error("The operation was cancelled."), bare,
                                     std::nullopt);
    EXPECT_EQ(foreign, (ConnectPanelStandardError{Condition::unknown, "Acme was not connected",
                                                  "The operation was cancelled.",
                                                  Actions{Action::retry, Action::editFields}}));
    // The retry text is given but has no effect, since invalid input shows the error's own
    // message.
    EXPECT_EQ(ConnectPanelErrors::standard(QuorvaneError::invalidInput("Paste the whole key."),
                                           bare, "30 seconds")
                  .body,
              "Paste the whole key.");
    // This error brings no sentence of its own, so the body is built from the retry text passed
    // in.
    EXPECT_EQ(ConnectPanelErrors::standard(QuorvaneError::rateLimited(), bare, "30 seconds").body,
              "Retry after 30 seconds.");
    // A spent limit the provider named, as it reads in process and once it crossed the
    // service's connection, which keeps its sentence alone: never "did not respond".
    const std::string spent =
        "Acme's rate limit for this token is spent until 20:41. Nothing was changed.";
    // Both errors carry the same sentence, and the transport one must be recognised by that text.
    // Without this it would count as unavailable, as "Connection reset." does in the table above.
    for (const QuorvaneError& error :
         {QuorvaneError::rateLimited(spent), QuorvaneError::transport(spent)}) {
        const ConnectPanelStandardError told = ConnectPanelErrors::standard(error, rich, std::nullopt);
        EXPECT_EQ(told.condition, Condition::rateLimited);
        EXPECT_EQ(told.title, "Acme is rate limiting requests");
        // The provider's sentence takes the place of "Retry after", and the catalog note still
        // follows it after a space.
        EXPECT_EQ(told.body, spent + " Acme allows 10 requests a minute.");
    }

    // Button titles and raw values are written out here because they are plain texts that a
    // renamed enumerator could change without any other check noticing.
    EXPECT_EQ(title(Action::report), "Report this");
    EXPECT_EQ(title(Action::editFields), "Edit fields");
    EXPECT_EQ(rawValue(Condition::blockedByNetworkPolicy), "blockedByNetworkPolicy");
    EXPECT_EQ(ConnectPanelErrors::noBindingsYet,
              "Bind this connection to an environment to use it.");
}

}  // namespace connect_panel_tests
}  // namespace quorvane
