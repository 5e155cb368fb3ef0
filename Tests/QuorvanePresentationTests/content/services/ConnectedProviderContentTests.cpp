/*
 * Checks the words and choices shown for a connected provider: the tab that opens, the connection
 * and binding that are picked, what is said about verification, and what a disconnect removes. The
 * functions under test get plain records built in each test and return text, rows or a choice to
 * compare. Where a text speaks of elapsed time, the test reads the clock once and passes that time
 * in, so the record's age and the expected words agree. Many tests start from the connection()
 * helper and change the one field they are about.
 */
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane {
namespace connected_provider_content_tests {

namespace content = ConnectedProviderContent;
using namespace std::chrono_literals;

// Leaves the state, the last verification time and the verification record at their defaults, and
// several tests count on that: the fresh connection reads as "never verified" and its label as
// "Verification required". Each call draws new ids, so two connections made here match no binding
// or event of one another.
Connection connection(std::string label = "Main") {
    Connection made;
    made.id = UUID::random();
    made.provider = Provider::github;
    made.label = std::move(label);
    made.vaultItemID = UUID::random();
    return made;
}

// The match is case-sensitive: "resources" is not a title, so it opens documentation, just as an
// empty or absent name does.
TEST(ConnectedProviderContent, OnlyTheExactTitleOfATabOpensIt) {
    EXPECT_EQ(content::initialTab(std::string("Resources")), content::Tab::resources);
    EXPECT_EQ(content::initialTab(std::string("resources")), content::Tab::documentation);
    EXPECT_EQ(content::initialTab(std::string("")), content::Tab::documentation);
    EXPECT_EQ(content::initialTab(std::nullopt), content::Tab::documentation);
    // A round trip over the whole list: the title of a tab is also the raw value it is parsed
    // from. Two tabs with the same title, or a title changed without its parser, would fail here.
    for (const content::Tab tab : content::allTabs) {
        EXPECT_EQ(content::tabFromRawValue(content::title(tab)), tab);
    }
}

TEST(ConnectedProviderContent, ThePickedConnectionShowsWhileItExists) {
    const Connection first = connection("one");
    const Connection second = connection("two");
    EXPECT_EQ(content::shownConnection({first, second}, std::nullopt)->label, "one");
    EXPECT_EQ(content::shownConnection({first, second}, second.id)->label, "two");
    // The picked id belongs to a connection that is no longer in the list, so the first one left
    // is shown rather than nothing.
    EXPECT_EQ(content::shownConnection({first}, second.id)->label, "one");
    // With an empty list there is no first connection to fall back to, so the result is empty and
    // callers must test it before use.
    EXPECT_FALSE(content::shownConnection({}, std::nullopt));
}

TEST(ConnectedProviderContent, TheConnectionLineSaysWhenItWasVerified) {
    Connection made = connection("Deploy");
    // One reading of the clock serves both for the stored time and for the time passed in. Two
    // readings would put a few moments more between them than the 2 or 25 hours meant here.
    const Date now = platform::SystemClock::shared().now();
    EXPECT_EQ(content::connectedRelative(made, now), "Deploy \u00B7 never verified");
    made.lastVerifiedAt = now - 2h;
    EXPECT_EQ(content::connectedRelative(made, now), "Deploy \u00B7 verified 2 hours ago");
    // 25 hours is past the point where hours are counted, so the text turns to "yesterday" instead
    // of "25 hours ago".
    made.lastVerifiedAt = now - 25h;
    EXPECT_EQ(content::connectedRelative(made, now), "Deploy \u00B7 verified yesterday");
}

// A check that fails after one that passed keeps the time of the one that passed, and the
// owner is told what the failure kept and what it stops.
TEST(ConnectedProviderContent, AFailedCheckKeepsTheLastSuccessfulVerificationInView) {
    Connection made = connection("GitHub 2");
    const Date now = platform::SystemClock::shared().now();
    // The failed state together with a stored time selects the longer wording: "last verified" in
    // place of "verified", with the failed check named after it.
    made.state = ConnectionState::failed;
    made.lastVerifiedAt = now - 4min;
    EXPECT_EQ(content::connectedRelative(made, now),
              "GitHub 2 \u00B7 last verified 4 minutes ago; the latest check failed");
    // The provider's sentence here already ends in a full stop and gets no second one; "Bad
    // credentials" further down has none and gets one. The last argument is the time of the last
    // verification that passed.
    EXPECT_EQ(content::verificationFailure("The provider is temporarily unavailable.", made, now,
                                           made.lastVerifiedAt),
              "The provider is temporarily unavailable. Nothing was removed: the credential, its "
              "bindings and the record of its last successful verification, 4 minutes ago, are "
              "kept. Until a verification passes again, agents' requests through GitHub 2 are "
              "refused.");
    // Without a time that passed, the failed state adds nothing to this line: it reads the same as
    // for a connection that was never checked.
    made.lastVerifiedAt.reset();
    EXPECT_EQ(content::connectedRelative(made, now), "GitHub 2 \u00B7 never verified");
    // With no earlier success there is no record of one to keep, so that clause drops out and the
    // list shrinks to the credential and its bindings.
    EXPECT_EQ(content::verificationFailure("Bad credentials", made, now, std::nullopt),
              "Bad credentials. Nothing was removed: the credential and its bindings are kept. "
              "Until a verification passes again, agents' requests through GitHub 2 are refused.");
}

// After a verification that did not pass, the box tells what the attempt left: a
// connection the provider's refusal failed, what the failure kept and stops; any other
// ending, that it changed nothing, and a cancel or a passphrase not accepted, that nothing
// was sent. A cancel of a connection failed before says nothing was removed no more than
// any other cancel does.
TEST(ConnectedProviderContent, TheBoxAfterAVerificationSaysWhatItLeft) {
    const Date now = platform::SystemClock::shared().now();
    // One ended verification: the sentence it ended with, whether it stopped for want of approval,
    // the connection's state afterwards, and the whole text expected in the box.
    struct Case {
        const char* sentence;
        bool notApproved;
        ConnectionState state;
        std::string told;
    };
    // Begins with a space because it is appended to a sentence that has been closed with a full
    // stop. The 4 minutes match the last argument of the call below.
    const std::string kept =
        " Nothing was removed: the credential, its bindings and the record of its last "
        "successful verification, 4 minutes ago, are kept. Until a verification passes again, "
        "agents' requests through road-org are refused.";
    // The approval flag outranks the state: the second row has a failed connection, yet gets the
    // same text as the verified one in the first row. With the flag off, the failed rows get the
    // kept text and the others are told that the connection was left as it was. Endings such as
    // "Nothing was sent." and "Nothing was changed." are folded into that statement, so neither is
    // said twice.
    const Case cases[] = {
        {"The action was not approved.", true, ConnectionState::verified,
         "The action was not approved. Nothing was sent, and this verification left road-org "
         "as it was."},
        {"The action was not approved.", true, ConnectionState::failed,
         "The action was not approved. Nothing was sent, and this verification left road-org "
         "as it was."},
        // A refusal that says nothing was sent says it once, of this verification.
        {"Nobody answered Quorvane's passphrase prompt in time. Nothing was sent.", true,
         ConnectionState::verified,
         "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent, and this "
         "verification left road-org as it was."},
        {"The provider is temporarily unavailable.", false, ConnectionState::verified,
         "The provider is temporarily unavailable. This verification left road-org as it was."},
        {"The connection or credential changed while verification was in progress.", false,
         ConnectionState::unverified,
         "The connection or credential changed while verification was in progress. This "
         "verification left road-org as it was."},
        // A spent rate limit is no verdict: the box says once that nothing changed.
        {"GitHub's rate limit for this token is spent until 20:41. Nothing was changed.", false,
         ConnectionState::verified,
         "GitHub's rate limit for this token is spent until 20:41. This verification left "
         "road-org as it was."},
        {"Provider authentication failed.", false, ConnectionState::failed,
         "Provider authentication failed." + kept},
        // A connection the provider failed before stays failed whatever stopped this one.
        {"The provider is temporarily unavailable", false, ConnectionState::failed,
         "The provider is temporarily unavailable." + kept},
    };
    for (const Case& c : cases) {
        // Puts the expected text into a failure message, since the rows share the same assertions
        // and would otherwise be hard to tell apart.
        SCOPED_TRACE(c.told);
        Connection made = connection("road-org");
        made.state = c.state;
        // Set to 2 minutes on purpose, while the call passes 4 minutes. The expected text says 4,
        // so the time has to come from the argument and not from the connection as it stands after
        // the attempt.
        made.lastVerifiedAt = now - 2min;
        const std::string told =
            content::verificationEnded(c.sentence, c.notApproved, made, now, now - 4min);
        EXPECT_EQ(told, c.told);
        // Asked apart from the exact comparison, so that someone who rewords the expected texts
        // can't bring talk of removal into an attempt that was not approved.
        if (c.notApproved) {
            EXPECT_EQ(told.find("removed"), std::string::npos);
        }
    }
}

TEST(ConnectedProviderContent, StateChipsAndTheCardLabel) {
    EXPECT_EQ(content::stateChip(ConnectionState::unverified).text, "Verification required");
    EXPECT_EQ(content::stateChip(ConnectionState::unverified).symbol, "questionmark.circle.fill");
    EXPECT_EQ(content::stateChip(ConnectionState::failed).tint, content::Tint::danger);
    // Built by hand instead of read from the catalog, so the label depends on nothing but the name
    // and adapter set here.
    CatalogProvider provider;
    provider.name = "GitHub";
    provider.implemented = Provider::github;
    const Connection made = connection("Main");
    // The repeated words are expected: for a connection in its default state, two parts of the
    // label come out the same.
    EXPECT_EQ(content::cardLabel(provider, made),
              "GitHub connection Main. Verification required. Verification required");
}

TEST(ConnectedProviderContent, UnprovedReadsAreCountedAndSorted) {
    // Dereferenced without a test, so the current catalog must hold a provider with the id
    // "github".
    const CatalogProvider github = *ServiceCatalog::current().provider("github");
    Connection made = connection();
    // A connection with no verification record gets no chip, whatever its provider can read:
    // nothing has been tried yet that could have left reads unproved.
    EXPECT_FALSE(content::notProvedChip(github, made));
    // An empty record means that a verification took place and proved no capability, so the reads
    // it left out are listed.
    made.verification = ConnectionVerification{};
    const auto reads = content::unexercisedReads(github, made);
    const auto chip = content::notProvedChip(github, made);
    // How many reads there are depends on the catalog. With none, the right result is no chip, and
    // the count below would have nothing to compare.
    if (reads.empty()) {
        EXPECT_FALSE(chip);
        return;
    }
    // An assertion that ends the test, because the lines below dereference the chip.
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text, std::to_string(reads.size()) + " not yet proved");
    EXPECT_TRUE(chip->help.ends_with("."));
    EXPECT_EQ(chip->help, chip->accessibleName + ".");
    // Adds exactly the reads that were reported as unproved. That brings the count to zero, and
    // the chip disappears instead of reading "0 not yet proved".
    made.verification->capabilities.insert(reads.begin(), reads.end());
    EXPECT_FALSE(content::notProvedChip(github, made));
}

TEST(ConnectedProviderContent, TheCredentialPromiseFollowsRetrievability) {
    CatalogProvider provider;
    provider.name = "Acme";
    // With no research on the provider the line is just the basic promise. The texts below must
    // begin with it, so research adds to the promise and never replaces it.
    const std::string first = content::neverDoesLine(provider);
    ResearchManifest research;
    research.valueRetrievable = SecretValueRetrievability::mixed;
    provider.research = research;
    const std::string mixed = content::neverDoesLine(provider);
    // Goes through the provider because the manifest was copied into it; a change to the local one
    // would not be seen. "Yes" and "mixed" must give the same line, since either way some values
    // can be returned.
    provider.research->valueRetrievable = SecretValueRetrievability::yes;
    EXPECT_EQ(content::neverDoesLine(provider), mixed);
    EXPECT_TRUE(mixed.starts_with(first + " Acme can return stored values"));
    provider.research->valueRetrievable = SecretValueRetrievability::metadataOnly;
    EXPECT_EQ(content::neverDoesLine(provider),
              first + " Acme never returns the value itself, only metadata about it.");
}

TEST(ConnectedProviderContent, TheSelectedBindingFallsBackToTheFirst) {
    QuorvaneMetadata state;
    const Connection made = connection();
    Binding one;
    one.id = UUID::random();
    one.connectionID = made.id;
    // A copy keeps the connection id, so both bindings belong to the same connection; just the
    // binding's own id is drawn anew.
    Binding two = one;
    two.id = UUID::random();
    Binding other = one;
    other.id = UUID::random();
    other.connectionID = UUID::random();
    // The foreign binding is put first on purpose. A fallback that took the first binding of the
    // document, not the first of this connection, would pick it and fail below.
    state.bindings = {other, one, two};
    const auto bindings = content::connectionBindings(state, made.id);
    ASSERT_EQ(bindings.size(), 2U);
    EXPECT_EQ(content::selectedBinding(bindings, std::nullopt)->id, one.id);
    EXPECT_EQ(content::selectedBinding(bindings, two.id)->id, two.id);
    // The id exists in the document but not among this connection's bindings, so it counts as no
    // selection and the first is taken.
    EXPECT_EQ(content::selectedBinding(bindings, other.id)->id, one.id);
    // The document holds no projects and no environments, so both names fall back to their unknown
    // form instead of leaving the line blank.
    EXPECT_EQ(content::policyLine(one, state),
              "These switches change the policy on Unknown project / Unknown environment.");
    EXPECT_FALSE(content::isUnbound(state, made));
    // The second connection is new, with an id that no binding carries.
    EXPECT_TRUE(content::isUnbound(state, connection()));
}

TEST(ConnectedProviderContent, DopplerNamesItsVerifiedTokenKind) {
    CatalogProvider doppler;
    // The adapter is the one field set, so the chip and the note can't depend on the provider's
    // name or catalog id.
    doppler.implemented = Provider::doppler;
    EXPECT_EQ(content::tokenKindChip(doppler), "Token kind: Service account token");
    EXPECT_TRUE(content::tokenKindNote(doppler));
    CatalogProvider github;
    github.implemented = Provider::github;
    EXPECT_FALSE(content::tokenKindChip(github));
    EXPECT_FALSE(content::tokenKindNote(github));
}

TEST(ConnectedProviderContent, ActivityIsNewestAppendedFirstAndOnlyThisConnections) {
    QuorvaneMetadata state;
    const Connection made = connection();
    // Appended in this order: one of this connection, one of another, one more of this connection,
    // and one with no connection at all. The filter has to drop both the foreign one and the one
    // without an id.
    for (const char* operation : {"first", "other", "second", "none"}) {
        AuditEvent event;
        event.id = UUID::random();
        event.operation = operation;
        // Converted to a string first, because comparing two character pointers would compare
        // addresses and not the words.
        if (std::string(operation) == "other") {
            event.connectionID = UUID::random();
        } else if (std::string(operation) != "none") {
            event.connectionID = made.id;
        }
        state.audit.push_back(event);
    }
    // Of the four events two remain, and the one appended later comes first. The test sets no time
    // on them, so their place in the audit list is what it goes by.
    const auto events = content::events(state, made.id);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].operation, "second");
    EXPECT_EQ(events[1].operation, "first");
    EXPECT_EQ(content::noActivityText(),
              "Nothing has been requested through this connection yet. What an agent asks for "
              "through it, and what you decide, is recorded here.");
}

TEST(ConnectedProviderContent, TheConnectionTabsLinesAndCounts) {
    CatalogProvider provider;
    provider.name = "Acme";
    Connection made = connection();
    // Three steps of knowledge about the account: no verification, a verification without an
    // identifier, and below, an identifier that is present but empty. The last is shown as it is,
    // not taken as missing.
    EXPECT_EQ(content::principalLine(provider, made), "Not verified yet");
    made.verification = ConnectionVerification{};
    EXPECT_EQ(content::principalLine(provider, made), "Acme documents no account identifier for this check");
    made.verification->principalID = "";
    EXPECT_EQ(content::principalLine(provider, made), "");
    // The counts choose the word forms: 1 gives "binding" and "authorization", while 0 and 2 give
    // the plurals. Without a name for the protected value, the sentence about what stays in the
    // keychain is left out.
    EXPECT_EQ(content::effectSentence(1, 1, std::nullopt),
              "Disconnecting removes this local connection record, 1 binding and 1 runtime source "
              "authorization.");
    EXPECT_EQ(content::effectSentence(0, 2, std::string("Key")),
              "Disconnecting removes this local connection record, 0 bindings and 2 runtime source "
              "authorizations. The protected value \"Key\" stays in the encrypted local keychain "
              "and can be reused.");
    EXPECT_FALSE(content::regionWarning(provider));
    // An empty document, so the connection's vault item id leads nowhere. That is why the item
    // reads "Missing" and its saving date "Unknown", though the connection does carry an id.
    const QuorvaneMetadata state;
    const auto rows = content::connectionRows(provider, made, state);
    // These rows are checked by position, so a row put in ahead of them shifts the indexes 2 to 4.
    // The bindings row is found as the last one.
    EXPECT_EQ(rows[2], (content::Row{"Protected item", "Missing"}));
    EXPECT_EQ(rows[3], (content::Row{"Credential saved", "Unknown"}));
    EXPECT_EQ(rows[4], (content::Row{"Last verified", "Never"}));
    EXPECT_EQ(rows.back(), (content::Row{"Bindings", "0"}));
}

// Spaces and tabs around the typed label are dropped; case still counts, and a part of the label
// is not enough.
TEST(ConnectedProviderContent, TheTypedConfirmationIgnoresSurroundingSpaceOnly) {
    EXPECT_TRUE(content::confirms(" Label\t", "Label"));
    EXPECT_FALSE(content::confirms("label", "Label"));
    EXPECT_FALSE(content::confirms("Labe", "Label"));
    EXPECT_FALSE(content::confirms("", "Label"));
    // A line break is not among the characters that are dropped, so a label with one after it is
    // refused.
    EXPECT_FALSE(content::confirms("Label\n", "Label"));
    // An "e" followed by a combining accent matches the single accented letter. The comparison is
    // by Unicode equivalence, since the bytes of the two differ.
    EXPECT_TRUE(content::confirms("Cafe\u0301", "Caf\u00E9"));
}

TEST(ConnectedProviderContent, CredentialKindLines) {
    CatalogProvider provider;
    provider.implemented = Provider::github;
    // With no access modes listed, the line falls back to words for the adapter. A listed mode
    // takes their place, and with neither mode nor adapter nothing is recorded.
    EXPECT_EQ(content::credentialKindLine(provider), "API token");
    provider.authModes = {"Fine-grained personal access token"};
    EXPECT_EQ(content::credentialKindLine(provider), "Fine-grained personal access token");
    CatalogProvider none;
    EXPECT_EQ(content::credentialKindLine(none), "Not recorded");
}

}  // namespace connected_provider_content_tests
}  // namespace quorvane
