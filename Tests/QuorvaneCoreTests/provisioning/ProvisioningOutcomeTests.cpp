/*
 * Pins what an agent sees when it asks for provisioning: status codes, exact sentences, JSON shape
 * and the course of a conversation over several calls. The first tests build outcomes directly
 * from the factory functions and need no document. The later ones send requests through the
 * conversation against a shared in-memory document, which the calls themselves change by opening
 * and purging pending rows. Order therefore matters inside those tests: a row must be opened
 * before its identifier can be asked about, and the times passed in decide whether it is still
 * there. Replaced services make redaction and the cached inventory visible in the results.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningConversation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"

namespace quorvane {
namespace provisioning_outcome_tests {

using nlohmann::json;
using Resolution = PendingProvisioning::Resolution;
using provisioningtest::fixedID;
using provisioningtest::kNow;
using provisioningtest::ProvisioningDocument;
using std::chrono::seconds;

// Held apart because the sentence about cached matches is appended to it; without matches it is
// the entire next step.
const std::string kCreationSentence =
    "Quorvane is asking the owner to authorize creating a new scoped Cloudflare API token for "
    "this project and environment. Call quorvane_provision again with this provisioning_id to "
    "learn the result.";

// Stands in for the broker's redaction: cuts to 240 characters and marks that it ran.
ProvisioningAnswerServices services(ProvisioningInventoryLookup lookup = nullptr) {
    // Exception text gets a "public: " prefix, so a test can tell that it passed through this
    // function. Plain messages go through the second function, which cuts them but adds no mark,
    // so a 300-character message shows its passage by coming back with 240.
    return {[](const std::exception& error) { return "public: " + std::string(error.what()); },
            [](std::string_view message) { return std::string(message.substr(0, 240)); },
            std::move(lookup)};
}

// Leaves the parent unset and the bound environments empty, the plainest match; tests that need
// those fields set them afterwards. The index drives both the id and the resource id, so match 2
// carries "zone-2".
ProvisioningInventoryMatch match(std::uint8_t index, std::string name) {
    return {fixedID(0x90, index),
            "cloudflare",
            "cloudflare.zone",
            std::move(name),
            "zone-" + std::to_string(index),
            std::nullopt,
            false,
            {},
            "Cached zone"};
}

// Returns a set so that comparisons ignore the order of keys and report both missing and
// unexpected ones.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

// Ties each status to its text by position, so the list here must keep the order of
// allProvisioningStatuses. Adding a status means adding its code at the same place.
TEST(ProvisioningOutcomeTests, StatusWireCodes) {
    const std::vector<std::string> codes = {"bound",
                                            "connection_required",
                                            "resource_selection_required",
                                            "creation_authorization_required",
                                            "provider_unsupported",
                                            "capability_unsupported",
                                            "request_invalid",
                                            "pending",
                                            "denied",
                                            "expired",
                                            "failed"};
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter and
    // would otherwise run past the shorter one.
    ASSERT_EQ(allProvisioningStatuses.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(rawValue(allProvisioningStatuses[i]), codes[i]);
        EXPECT_EQ(provisioningStatusFromRawValue(codes[i]), allProvisioningStatuses[i]);
        EXPECT_EQ(json(codes[i]).get<ProvisioningStatus>(), allProvisioningStatuses[i]);
    }
    // Decoding is exact: other letter case, a trailing space, camel case and empty text are
    // refused. The optional-returning function reports this as no value, while the JSON path
    // throws.
    for (const char* code : {"PENDING", "Pending", "connectionRequired", "bound ", ""}) {
        EXPECT_FALSE(provisioningStatusFromRawValue(code).has_value()) << code;
        EXPECT_THROW(json(code).get<ProvisioningStatus>(), DecodingError) << code;
    }
}

// Accepted examples use lowercase letters, digits, dots, hyphens and underscores, and a single
// character is enough. The length limit is checked from both sides: 64 characters pass and 65
// fail.
TEST(ProvisioningOutcomeTests, RequestCodesProducersAccept) {
    for (const std::string& code :
         std::vector<std::string>{"cloudflare", "cloudflare.dns.edit", "lemon-squeezy", "a_b", "0",
                                  std::string(64, 'x')}) {
        EXPECT_TRUE(ProvisioningRequest::isWellFormedCode(code)) << code;
    }
    // The newline case guards against a check that overlooks a trailing line break, and the
    // accented letter against one that accepts letters beyond ASCII.
    for (const std::string& code :
         std::vector<std::string>{"", "Cloudflare", "cloudflare dns", "dns/edit", "caf\u00E9",
                                  "edit\n", std::string(65, 'x')}) {
        EXPECT_FALSE(ProvisioningRequest::isWellFormedCode(code)) << code;
    }
}

// The second argument selects the wording for a connection already waiting on the owner. Leaving
// it out must equal passing false, so callers that know nothing of a waiting connection get the
// plain instruction.
TEST(ProvisioningOutcomeTests, ConnectionSentences) {
    EXPECT_EQ(ProvisioningOutcome::connectionRequiredNextStep(Provider::cloudflare),
              "Open Services in Quorvane, connect a scoped Cloudflare API token, and press "
              "Verify. Then call quorvane_provision again.");
    EXPECT_EQ(ProvisioningOutcome::connectionRequiredNextStep(Provider::cloudflare, false),
              ProvisioningOutcome::connectionRequiredNextStep(Provider::cloudflare));
    EXPECT_EQ(ProvisioningOutcome::connectionRequiredNextStep(Provider::cloudflare, true),
              "Cloudflare is waiting for you on your computer or phone: approve it on your phone, or "
              "open Services in Quorvane, connect a scoped Cloudflare API token and press Verify. "
              "Then call quorvane_provision again.");
    EXPECT_EQ(ProvisioningOutcome::remoteConnectWaitingSentence,
              "Connecting is waiting for you on your computer or phone.");
}

// Every fixed and composed next step, by the outcome that carries it.
TEST(ProvisioningOutcomeTests, NextStepSentencesByTable) {
    ProvisioningRequest request{fixedID(0x01), fixedID(0x02), "cloudflare", "cloudflare.dns.edit",
                                std::nullopt};
    // A single row serves the factories that take one, since each case sets its status through the
    // factory and not through the row. That is why the creation cases can use a row whose step is
    // resourceSelection.
    PendingProvisioning row(fixedID(0x70, 1), fixedID(0x01), fixedID(0x02), Provider::cloudflare,
                            ProvisioningCapability::cloudflareDNSEdit, fixedID(0x20, 1),
                            PendingProvisioning::Step::resourceSelection, {}, kNow);
    Binding binding;
    binding.id = fixedID(0x30, 1);
    binding.projectID = fixedID(0x01);
    binding.environmentID = fixedID(0x02);
    const auto dns = ProvisioningCapability::cloudflareDNSEdit;
    std::vector<ProvisioningResourceChoice> twoChoices = {{fixedID(0x10, 1), "A"},
                                                          {fixedID(0x10, 2), "B"}};
    // Pairs a ready outcome with the status and sentence expected of it, so the loop below can
    // apply the same identifier and round-trip checks to each.
    struct Case {
        ProvisioningOutcome outcome;
        ProvisioningStatus status;
        std::string nextStep;
    };
    const std::vector<Case> cases = {
        {ProvisioningOutcome::providerUnsupported(request), ProvisioningStatus::providerUnsupported,
         "Quorvane can provision for Cloudflare today. Request another provider from the Account "
         "page on the website."},
        {ProvisioningOutcome::capabilityUnsupported(request, Provider::cloudflare),
         ProvisioningStatus::capabilityUnsupported,
         "Choose one of the capabilities this provider supports and call quorvane_provision "
         "again."},
        {ProvisioningOutcome::requestInvalid(request, Provider::cloudflare, dns, "Refused."),
         ProvisioningStatus::requestInvalid, "Refused."},
        {ProvisioningOutcome::bound(binding, Provider::cloudflare, dns), ProvisioningStatus::bound,
         "Call quorvane_execute with this binding_id and one of the listed operations. "
         "Credentials are never returned."},
        {ProvisioningOutcome::connectionRequired(request, Provider::cloudflare, dns),
         ProvisioningStatus::connectionRequired,
         "Open Services in Quorvane, connect a scoped Cloudflare API token, and press Verify. "
         "Then call quorvane_provision again."},
        {ProvisioningOutcome::creationAuthorizationRequired(row, {}, {}),
         ProvisioningStatus::creationAuthorizationRequired, kCreationSentence},
        {ProvisioningOutcome::creationAuthorizationRequired(
             row, {},
             {match(1, "example.com"), match(2, "shop.example"), match(3, "docs.example")}),
         ProvisioningStatus::creationAuthorizationRequired,
         kCreationSentence +
             " Before that: 3 cached Cloudflare resources already match this request \u2014 "
             "example.com, shop.example, docs.example. Ask the owner whether they would rather "
             "bind one of those than create a new resource."},
        {ProvisioningOutcome::resourceSelectionRequired(row, twoChoices),
         ProvisioningStatus::resourceSelectionRequired,
         "Quorvane is showing the owner a picker of 2 existing Cloudflare resources for this "
         "environment. Call quorvane_provision again with this provisioning_id to learn what they "
         "chose."},
        {ProvisioningOutcome::expired(row), ProvisioningStatus::expired,
         "This provisioning request expired before the owner answered it. Call "
         "quorvane_provision again without a provisioning_id."},
        {ProvisioningOutcome::unknownProvisioning(request, Provider::cloudflare, dns),
         ProvisioningStatus::expired,
         "That provisioning request is unknown, expired, or belongs to a different project, "
         "environment, provider or capability. Call quorvane_provision again without a "
         "provisioning_id to start over."},
        {ProvisioningOutcome::denied(row), ProvisioningStatus::denied,
         "The owner declined this request in Quorvane. Do not retry automatically; ask them what "
         "they would prefer."},
        {ProvisioningOutcome::failed(row, "Cloudflare refused the token."),
         ProvisioningStatus::failed, "Cloudflare refused the token."},
        {ProvisioningOutcome::bindingGone(row), ProvisioningStatus::failed,
         "The binding created for this request no longer exists. Call quorvane_provision again "
         "without a provisioning_id."},
    };
    // The sentence is streamed into the status and identifier checks because several cases share a
    // status: expired and failed appear more than once, and the text tells which case broke.
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.outcome.status, testCase.status) << testCase.nextStep;
        EXPECT_EQ(testCase.outcome.nextStep, testCase.nextStep);
        // Only the open conversation hands out its identifier.
        bool open = testCase.status == ProvisioningStatus::resourceSelectionRequired ||
                    testCase.status == ProvisioningStatus::creationAuthorizationRequired;
        // An agent that received an identifier with a closed answer could keep asking about a
        // finished request. Expired, denied and failed outcomes therefore omit it, even though
        // they are built from a row that has one.
        EXPECT_EQ(testCase.outcome.provisioningID.has_value(), open) << testCase.nextStep;
        // The bindingGone case counts here too: its status is failed, so it must not carry the id
        // of a binding that no longer exists.
        EXPECT_EQ(testCase.outcome.bindingID.has_value(),
                  testCase.status == ProvisioningStatus::bound)
            << testCase.nextStep;
        // Writing and reading back must lose nothing, including fields that were left out of the
        // JSON because they were unset.
        EXPECT_EQ(ProvisioningOutcome::fromJSON(testCase.outcome.toJSON()), testCase.outcome);
    }
}

// Starts from a connection_required outcome because it has the project and environment set but no
// provisioning or binding id, which shows in one object how present and absent optionals are
// written.
TEST(ProvisioningOutcomeTests, OutcomeJSON) {
    ProvisioningRequest request{fixedID(0x01), fixedID(0x02), "cloudflare", "cloudflare.dns.edit",
                                std::nullopt};
    auto outcome = ProvisioningOutcome::connectionRequired(
        request, Provider::cloudflare, ProvisioningCapability::cloudflareDNSEdit);
    json written = outcome.toJSON();
    // Unset optionals are left out altogether, not written as null, so provisioningID and
    // bindingID do not appear among these keys.
    EXPECT_EQ(keysOf(written),
              (std::set<std::string>{"status", "provider", "capability", "projectID",
                                     "environmentID", "operations", "choices", "supported",
                                     "inventoryMatches", "nextStep"}));
    // Empty lists are still written as empty arrays, because the decoder requires their keys, as
    // the loop below checks.
    for (const char* list : {"operations", "choices", "supported", "inventoryMatches"}) {
        EXPECT_EQ(written[list], json::array()) << list;
    }
    EXPECT_EQ(written["status"], "connection_required");
    EXPECT_EQ(written["projectID"], fixedID(0x01).toString());

    // Removes one required key at a time from a fresh copy, so a failure points at a single key.
    // The two id fields are missing from this list because they may be absent.
    for (const char* key : {"status", "provider", "capability", "operations", "choices",
                            "supported", "inventoryMatches", "nextStep"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ProvisioningOutcome::fromJSON(missing), DecodingError) << key;
    }
    // Optional fields may be absent but not malformed: a bindingID that is a number, or a
    // projectID that is no UUID, is refused and not treated as unset. The choices case shows that
    // list elements are checked as well.
    for (const auto& [key, value] : std::vector<std::pair<const char*, json>>{
             {"status", "PENDING"},
             {"projectID", "not-a-uuid"},
             {"bindingID", 5},
             {"choices", json::array({{{"id", "x"}, {"label", "y"}}})}}) {
        json wrong = written;
        wrong[key] = value;
        EXPECT_THROW(ProvisioningOutcome::fromJSON(wrong), DecodingError) << key;
    }
    // No factory in the sentence table yields this status, so its decoding is checked here by
    // changing the text by hand.
    json pending = written;
    pending["status"] = "pending";
    EXPECT_EQ(ProvisioningOutcome::fromJSON(pending).status, ProvisioningStatus::pending);
    json noOptionals = written;
    noOptionals.erase("projectID");
    noOptionals.erase("environmentID");
    EXPECT_FALSE(ProvisioningOutcome::fromJSON(noOptionals).projectID.has_value());

    // Sets the optional parent and one bound environment so that the full key set and the round
    // trip are covered; the last check then shows that an unset parent is omitted.
    ProvisioningInventoryMatch withParent = match(1, "example.com");
    withParent.parent = "account";
    withParent.boundEnvironmentIDs = {fixedID(0x02)};
    EXPECT_EQ(keysOf(withParent.toJSON()),
              (std::set<std::string>{"id", "provider", "kind", "name", "providerResourceID",
                                     "parent", "isStale", "boundEnvironmentIDs", "detail"}));
    EXPECT_EQ(ProvisioningInventoryMatch::fromJSON(withParent.toJSON()), withParent);
    EXPECT_FALSE(match(2, "x").toJSON().contains("parent"));
}

// --- The conversation ------------------------------------------------------------------

struct ConversationFixture {
    // Shared by all answers within a test and modified by them, so a pending row opened by one
    // call is there for the next. Each test builds its own fixture and starts with no pending
    // rows.
    ProvisioningDocument records;

    ProvisioningRequest request(std::string provider = "cloudflare",
                                std::string capability = "cloudflare.dns.edit",
                                std::optional<UUID> provisioningID = std::nullopt) {
        return {records.projectID, records.environmentID, std::move(provider),
                std::move(capability), provisioningID};
    }
    // Without a lookup the services hold an empty function, which stands for a setup with no
    // inventory.
    ProvisioningOutcome answer(const ProvisioningRequest& request, Date now = kNow,
                               ProvisioningInventoryLookup lookup = nullptr) {
        return ProvisioningConversation::answer(request, records.document, now,
                                                services(std::move(lookup)));
    }
};

// The provider is judged before the project is looked up, so a request wrong in both respects is
// told about the provider. The text comes back as sent, and "Cloudflare" with a capital letter is
// as unsupported as "nope".
TEST(ProvisioningOutcomeTests, UnsupportedProvidersComeFirst) {
    ConversationFixture fixture;
    for (const char* provider : {"github", "nope", "Cloudflare"}) {
        auto request = fixture.request(provider);
        request.projectID = fixedID(0x0E);  // no such project: still provider_unsupported
        auto outcome = fixture.answer(request);
        EXPECT_EQ(outcome.status, ProvisioningStatus::providerUnsupported) << provider;
        EXPECT_EQ(outcome.provider, provider);
        EXPECT_EQ(outcome.capability, "cloudflare.dns.edit");
        EXPECT_EQ(outcome.supported, std::vector<std::string>{"cloudflare"});
        EXPECT_EQ(outcome.projectID, fixedID(0x0E));
        EXPECT_EQ(outcome.nextStep,
                  "Quorvane can provision for Cloudflare today. Request another provider from "
                  "the Account page on the website.");
    }
}

// One letter too many is enough to be refused; there is no prefix matching. The reply repeats the
// unknown text and lists the supported capabilities, so an agent can correct itself without
// another query.
TEST(ProvisioningOutcomeTests, UnsupportedCapabilitiesEchoTheText) {
    ConversationFixture fixture;
    auto outcome = fixture.answer(fixture.request("cloudflare", "cloudflare.dns.edits"));
    EXPECT_EQ(outcome.status, ProvisioningStatus::capabilityUnsupported);
    EXPECT_EQ(outcome.provider, "cloudflare");
    EXPECT_EQ(outcome.capability, "cloudflare.dns.edits");
    EXPECT_EQ(outcome.supported,
              (std::vector<std::string>{"cloudflare.dns.edit", "cloudflare.workers.deploy"}));
}

// The prefix in the expected sentence shows that the exception's text went through the first
// service function and was not copied directly.
TEST(ProvisioningOutcomeTests, InvalidEnvironmentIsAnsweredWithThePublicText) {
    ConversationFixture fixture;
    auto request = fixture.request();
    request.environmentID = fixedID(0x0E);
    // A copy taken before the call, so the comparison at the end shows that a refused request
    // leaves the document untouched, with no pending row opened.
    QuorvaneMetadata before = fixture.records.document;
    auto outcome = fixture.answer(request);
    EXPECT_EQ(outcome.status, ProvisioningStatus::requestInvalid);
    EXPECT_EQ(outcome.nextStep,
              "public: That project and environment do not exist, or the environment is not in "
              "that project.");
    EXPECT_EQ(outcome.environmentID, fixedID(0x0E));
    EXPECT_EQ(fixture.records.document, before);
}

// Neither answer involves a decision by the owner inside a conversation, so neither may leave a
// pending row behind. The first call runs before a connection exists, the second after a
// connection and a suitable binding were added.
TEST(ProvisioningOutcomeTests, ConnectionRequiredAndBound) {
    ConversationFixture fixture;
    auto required = fixture.answer(fixture.request());
    EXPECT_EQ(required.status, ProvisioningStatus::connectionRequired);
    EXPECT_FALSE(required.toJSON().contains("bindingID"));
    EXPECT_FALSE(required.toJSON().contains("provisioningID"));
    EXPECT_TRUE(fixture.records.document.pendingProvisionings.empty());

    UUID connection = fixture.records.addConnection(1);
    UUID binding = fixture.records.addBinding(
        1, connection,
        {Operation::cloudflareVerifyToken, Operation::cloudflareDNSRecordList,
         Operation::cloudflareDNSRecordCreate});
    auto bound = fixture.answer(fixture.request());
    EXPECT_EQ(bound.status, ProvisioningStatus::bound);
    EXPECT_EQ(bound.bindingID, binding);
    // Expected in alphabetical order of their codes, although the binding was given them in
    // another order.
    EXPECT_EQ(bound.operations,
              (std::vector<std::string>{"cloudflare.dns_record.create",
                                        "cloudflare.dns_record.list", "cloudflare.verify_token"}));
    EXPECT_EQ(bound.provider, "cloudflare");
    EXPECT_EQ(bound.capability, "cloudflare.dns.edit");
    EXPECT_TRUE(fixture.records.document.pendingProvisionings.empty());
}

// Follows one row from opening to purge. Two vault items are each authorized as a source for this
// environment, which leads to a choice between them; the connection's own managing token has no
// such authorization and is not offered.
TEST(ProvisioningOutcomeTests, SelectionOpensARowAndIsFoundAgain) {
    ConversationFixture fixture;
    fixture.records.addConnection(1);
    UUID first = fixture.records.addItem(1, "Scoped one");
    UUID second = fixture.records.addItem(2, "Scoped two");
    fixture.records.addSourceAuthorization(1, first);
    fixture.records.addSourceAuthorization(2, second);

    auto opened = fixture.answer(fixture.request());
    EXPECT_EQ(opened.status, ProvisioningStatus::resourceSelectionRequired);
    ASSERT_TRUE(opened.provisioningID.has_value());
    EXPECT_EQ(opened.choices, (std::vector<ProvisioningResourceChoice>{{first, "Scoped one"},
                                                                       {second, "Scoped two"}}));
    EXPECT_TRUE(opened.inventoryMatches.empty());
    ASSERT_EQ(fixture.records.document.pendingProvisionings.size(), 1u);
    // Copied, not referenced, because later calls work on the vector and the last one empties it.
    // The copy also serves as the expected value and supplies the expiry time.
    const PendingProvisioning stored = fixture.records.document.pendingProvisionings[0];
    EXPECT_EQ(stored.id, *opened.provisioningID);
    EXPECT_EQ(stored.step, PendingProvisioning::Step::resourceSelection);
    EXPECT_EQ(stored.connectionID, fixedID(0x20, 1));

    // Asking again without the identifier returns the same open row.
    EXPECT_EQ(fixture.answer(fixture.request(), kNow + seconds(5)).provisioningID,
              opened.provisioningID);

    // With the identifier, while open: the step's status, with current labels.
    fixture.records.item(second).label = "Renamed";
    // Asks by identifier 60 seconds later. The row is unchanged, but the renamed item shows that
    // labels are read from the vault items at answer time and not stored when the row was opened.
    auto again =
        fixture.answer(fixture.request("cloudflare", "cloudflare.dns.edit", opened.provisioningID),
                       kNow + seconds(60));
    EXPECT_EQ(again.status, ProvisioningStatus::resourceSelectionRequired);
    EXPECT_EQ(again.choices[1].label, "Renamed");

    // Another capability or environment names no row: unknown, and the row stays.
    auto foreign = fixture.answer(
        fixture.request("cloudflare", "cloudflare.workers.deploy", opened.provisioningID));
    EXPECT_EQ(foreign.status, ProvisioningStatus::expired);
    EXPECT_EQ(foreign.nextStep, ProvisioningOutcome::unknownProvisioningNextStep);
    EXPECT_EQ(foreign.capability, "cloudflare.workers.deploy");
    // This environment does not exist in the document, yet the reply is the unknown-identifier
    // sentence and not request_invalid. A caller holding a foreign identifier thus learns nothing
    // about which part failed to match.
    auto otherEnvironment =
        fixture.request("cloudflare", "cloudflare.dns.edit", opened.provisioningID);
    otherEnvironment.environmentID = fixedID(0x02, 9);
    EXPECT_EQ(fixture.answer(otherEnvironment).nextStep,
              ProvisioningOutcome::unknownProvisioningNextStep);
    // Compares the entire list, so it would notice both a change to the row and a new row opened
    // by the mismatched requests.
    EXPECT_EQ(fixture.records.document.pendingProvisionings,
              std::vector<PendingProvisioning>{stored});

    // Once expired, the purge drops it and the identifier is unknown.
    auto late =
        fixture.answer(fixture.request("cloudflare", "cloudflare.dns.edit", opened.provisioningID),
                       stored.expiresAt);
    // The time passed is exactly the expiry, which fixes the boundary: a row is open before that
    // moment and gone at it.
    EXPECT_EQ(late.nextStep, ProvisioningOutcome::unknownProvisioningNextStep);
    EXPECT_TRUE(fixture.records.document.pendingProvisionings.empty());
}

// With a verified connection but no authorized source items there is nothing to pick from, so the
// conversation asks for creation. The lookup records its arguments and returns whatever the list
// holds at that moment, which lets the test change the cache between calls.
TEST(ProvisioningOutcomeTests, CreationOffersCachedMatches) {
    ConversationFixture fixture;
    fixture.records.addConnection(1);
    std::set<ProviderResourceScopeKind> askedKinds;
    std::size_t askedLimit = 0;
    std::vector<ProvisioningInventoryMatch> cached;
    auto lookup = [&](Provider provider, const std::set<ProviderResourceScopeKind>& kinds,
                      const UUID& projectID, const UUID& environmentID, const QuorvaneMetadata&,
                      Date now, std::size_t limit) {
        // These checks run inside the callback, so they would pass unnoticed if it were not
        // called; the recorded kinds and limit below prove that the first call reached it.
        EXPECT_EQ(provider, Provider::cloudflare);
        EXPECT_EQ(projectID, fixture.records.projectID);
        EXPECT_EQ(environmentID, fixture.records.environmentID);
        EXPECT_EQ(now, kNow);
        askedKinds = kinds;
        askedLimit = limit;
        return cached;
    };

    auto none = fixture.answer(fixture.request(), kNow, lookup);
    EXPECT_EQ(none.status, ProvisioningStatus::creationAuthorizationRequired);
    EXPECT_EQ(none.nextStep, kCreationSentence);
    EXPECT_TRUE(none.choices.empty());
    EXPECT_EQ(askedKinds,
              std::set<ProviderResourceScopeKind>{ProviderResourceScopeKind::cloudflareZone});
    EXPECT_EQ(askedLimit, 5u);

    // Without an inventory composed in there are no matches at all.
    EXPECT_EQ(fixture.answer(fixture.request()).nextStep, kCreationSentence);

    // Seven matches exceed the requested limit of 5 on purpose, as the lookup ignores the limit it
    // is given. The conversation must cut the list itself, and both the count and the sentence
    // must then speak of the first five.
    for (std::uint8_t i = 1; i <= 7; ++i) {
        cached.push_back(match(i, "zone" + std::to_string(i) + ".example"));
    }
    auto many = fixture.answer(fixture.request(), kNow, lookup);
    EXPECT_EQ(many.inventoryMatches.size(), 5u);
    EXPECT_EQ(many.nextStep, kCreationSentence +
                                 " Before that: 5 cached Cloudflare resources already match "
                                 "this request \u2014 zone1.example, zone2.example, zone3.example, "
                                 "zone4.example, zone5.example. Ask the owner whether they would "
                                 "rather bind one of those than create a new resource.");
}

// Moves a single row through denied, failed and bound by overwriting its resolution, asking with
// the same identifier after each change. Times run forward, since a call made too late would purge
// the row.
TEST(ProvisioningOutcomeTests, ResolvedRows) {
    ConversationFixture fixture;
    UUID connection = fixture.records.addConnection(1);
    auto opened = fixture.answer(fixture.request());
    ASSERT_EQ(opened.status, ProvisioningStatus::creationAuthorizationRequired);
    UUID id = *opened.provisioningID;
    auto later = [&](Date now) {
        return fixture.answer(fixture.request("cloudflare", "cloudflare.dns.edit", id), now);
    };
    // Writes the resolution directly, in place of an owner's answer. The checked access throws if
    // the row has already been purged, instead of writing outside the vector.
    auto resolve = [&](Resolution resolution) {
        fixture.records.document.pendingProvisionings.at(0).resolution = std::move(resolution);
    };

    resolve(Resolution::denied());
    auto denied = later(kNow + seconds(30));
    EXPECT_EQ(denied.status, ProvisioningStatus::denied);
    // A settled request is closed, so its identifier is not handed out again although the row is
    // still stored.
    EXPECT_FALSE(denied.provisioningID.has_value());
    EXPECT_EQ(denied.projectID, fixture.records.projectID);

    // A stored failure reaches the agent only through the redaction.
    resolve(Resolution::failed(std::string(300, 'x')));
    auto failed = later(kNow + seconds(30));
    EXPECT_EQ(failed.status, ProvisioningStatus::failed);
    EXPECT_EQ(failed.nextStep, std::string(240, 'x'));

    // The operations in the reply are those of this binding, here a single one, and not a list
    // derived from the capability.
    UUID binding = fixture.records.addBinding(7, connection, {Operation::cloudflareVerifyToken});
    resolve(Resolution::bound(binding));
    // Answered rows stay readable past their expiry, up to 900 seconds more.
    auto bound = later(kNow + seconds(1799));
    EXPECT_EQ(bound.status, ProvisioningStatus::bound);
    EXPECT_EQ(bound.bindingID, binding);
    EXPECT_EQ(bound.operations, std::vector<std::string>{"cloudflare.verify_token"});

    // The row keeps just the binding's id, so the binding is looked up again on each call. Once it
    // is deleted, the same resolved row gives a failure that explains the loss instead of a stale
    // success.
    fixture.records.document.bindings.clear();
    auto gone = later(kNow + seconds(1799));
    EXPECT_EQ(gone.status, ProvisioningStatus::failed);
    EXPECT_EQ(gone.nextStep, ProvisioningOutcome::bindingGoneNextStep);

    // One second later the answer changes from the lost binding to the unknown identifier, which
    // shows that the row itself is gone. The 900 extra seconds end at 1800, so the row's own
    // expiry lies 900 seconds after it was opened.
    EXPECT_EQ(later(kNow + seconds(1800)).nextStep,
              ProvisioningOutcome::unknownProvisioningNextStep);
}

// Calls the outcome function directly with a row that was not added to the document. Going through
// answer would purge an expired row first and give the unknown-identifier sentence, so this is how
// the separate expired sentence is reached.
TEST(ProvisioningOutcomeTests, KnownRowThatIsNoLongerOpen) {
    ConversationFixture fixture;
    PendingProvisioning row(fixedID(0x70, 1), fixture.records.projectID,
                            fixture.records.environmentID, Provider::cloudflare,
                            ProvisioningCapability::cloudflareWorkersDeploy, fixedID(0x20, 1),
                            PendingProvisioning::Step::creationAuthorization, {}, kNow);
    // Passing the expiry itself as the current time checks the same boundary as the purge: at that
    // moment an unanswered row no longer counts as open.
    auto outcome =
        ProvisioningConversation::outcome(row, fixture.records.document, row.expiresAt, services());
    EXPECT_EQ(outcome.status, ProvisioningStatus::expired);
    EXPECT_EQ(outcome.nextStep, ProvisioningOutcome::expiredNextStep);
    EXPECT_EQ(outcome.capability, "cloudflare.workers.deploy");
    EXPECT_FALSE(outcome.provisioningID.has_value());
}

}  // namespace provisioning_outcome_tests
}  // namespace quorvane
