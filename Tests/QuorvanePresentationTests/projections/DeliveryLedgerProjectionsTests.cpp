/*
 * Pins the wording, order and counts that the ledger projections produce from a metadata document:
 * relative and absolute times, single rows, headlines, the environment card and the connection
 * tab. Tests fill a LedgerProjectionWorld, usually through store, and pass its fixed now to the
 * projections so that every text is repeatable. Some rows are pushed into the document directly to
 * imitate a stale ledger. A recurring distinction is between live entries, which headlines and
 * summaries count, and recorded ones, which still get rows and groups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

namespace quorvane {
namespace {

using namespace deliveryfixtures;
using std::chrono::seconds;
using P = DeliveryLedgerProjections;

// In seconds, the unit of the offsets below.
constexpr long long day = 86400;

// The unit changes at one and a half of the next larger one: minutes from 90 s, hours from 5400 s,
// days from 129600 s. Within a unit the number is rounded to the nearest whole.
TEST(DeliveryLedgerTimes, RelativeTimesRoundAtTheirBounds) {
    const Date now = at(0);
    struct Case {
        long long offset;
        const char* text;
    };
    // Worked through: 90 s is 1.5 min and reads "2 min", 5399 s is 89.98 min and reads "90 min",
    // 5400 s is 1.5 h and reads "2 h", 129599 s is just under 36 h, and 129600 s is 1.5 days and
    // reads "2 days". An offset of zero is worded as the future, "in moments".
    const Case cases[] = {
        {-89, "moments ago"},
        {-90, "2 min ago"},
        {-5399, "90 min ago"},
        {-5400, "2 h ago"},
        {-129599, "36 h ago"},
        {-129600, "2 days ago"},
        {129600, "in 2 days"},
        {0, "in moments"},
        {89, "in moments"},
        {90, "in 2 min"},
        {7200, "in 2 h"},
        {-3 * day, "3 days ago"},
        {-day * 400, "400 days ago"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(P::relative(now + seconds(c.offset), now), c.text) << c.offset;
    }
    // Half a second past the bound still counts as below it.
    EXPECT_EQ(P::relative(now - std::chrono::milliseconds(89500), now), "moments ago");
}

TEST(DeliveryLedgerTimes, AbsoluteTimeIsBritishDayMonthAndClock) {
    const Date moment = *platform::parseISO8601("2026-03-05T14:07:30Z");
    EXPECT_EQ(P::absolute(moment, "UTC"), "5 Mar at 14:07");
    // Tokyo is nine hours ahead of UTC, so 14:07 becomes 23:07 on the same day.
    EXPECT_EQ(P::absolute(moment, "Asia/Tokyo"), "5 Mar at 23:07");
    // September is shortened to four letters, and the hour keeps its leading zero while the day in
    // the line above has none.
    EXPECT_EQ(P::absolute(*platform::parseISO8601("2026-09-30T08:05:00Z"), "UTC"),
              "30 Sept at 08:05");
}

// One document with a project, two environments and a few ledger rows.
struct LedgerProjectionWorld : LedgerWorld {
    // Ten days after at(0), the delivery time used for most rows, so those deliveries lie in the
    // past.
    Date now = at(10 * day);

    // Adds an item with just an id, a label and perhaps a provider, which is enough for the rows
    // to name their source.
    UUID addItem(std::string label, std::optional<Provider> provider = std::nullopt) {
        VaultItem item;
        item.id = UUID::random();
        item.label = std::move(label);
        item.provider = provider;
        document.vaultItems.push_back(item);
        return item.id;
    }

    // Goes through the ledger's own record function, which keeps the entries in ledger order. Rows
    // that must stay exactly where a test puts them are pushed into deployedCredentials instead.
    void store(DeployedCredential entry) {
        DeployedCredentialLedger::record(std::move(entry), document);
    }
};

// The entry is never stored. P::row words the entry it is given and uses the document to look up
// related records, such as the source item's label.
TEST(DeliveryLedgerRows, WordsEveryFieldOfADeliveredEntry) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment("production");
    const UUID item = world.addItem("OpenAI production key", Provider::openAI);
    DeployedCredential entry = world.row(
        environment, vercel("OPENAI_API_KEY", DeliveryTarget::production, "prj_1", "checkout-web"),
        *platform::parseISO8601("2026-03-05T14:07:00Z"), DeployedCredentialStatus::delivered, item);
    // 7200 seconds before now is what becomes "Verified 2 h ago".
    entry.lastVerifiedAt = world.now - seconds(7200);
    entry.sourceField = CompositeCredentialField::secret;

    const DeployedCredentialRow row = P::row(world.document, entry, world.now);
    EXPECT_EQ(row.id, entry.id);
    EXPECT_EQ(row.name, "OPENAI_API_KEY");
    EXPECT_EQ(row.detail, "Environment variable \u00B7 Production \u00B7 checkout-web");
    EXPECT_EQ(row.store, SecretStore::vercelEnvironmentVariable);
    EXPECT_EQ(row.target, DeliveryTarget::production);
    EXPECT_EQ(row.statusLabel, "Delivered");
    EXPECT_EQ(row.sourceLabel, "OpenAI production key");
    EXPECT_EQ(row.sourceFieldLabel, "Auth token");
    EXPECT_FALSE(row.sourceMissingNote);
    // The chip shows the first eight characters of the fingerprint.
    EXPECT_EQ(row.fingerprintChip, entry.fingerprint.substr(0, 8));
    // The expected text is built with absolute and its default time zone, so the check does not
    // depend on the zone of the machine.
    EXPECT_EQ(row.deliveredLabel, "Delivered " + P::absolute(entry.deliveredAt));
    EXPECT_EQ(row.verifiedLabel, "Verified 2 h ago");
    EXPECT_FALSE(row.expiryLabel);
    // The entry has been verified and has no expiry, so neither of the two reasons for warning
    // about a delivered row applies.
    EXPECT_FALSE(row.warning);
    EXPECT_FALSE(row.requesterLabel);

    // Rows that differ in one worded field are different rows.
    DeployedCredentialRow unverified = row;
    unverified.verifiedLabel.reset();
    EXPECT_NE(unverified, row);
    // Unequal values are not promised unequal hashes in general; this checks that verifiedLabel
    // feeds the hash. Leaving a field out of the hash would still be legal but would fail here.
    EXPECT_NE(std::hash<DeployedCredentialRow>{}(unverified),
              std::hash<DeployedCredentialRow>{}(row));
    // A row built a second time from the same entry and time has to hash alike, so nothing in it
    // may depend on the call itself.
    EXPECT_EQ(std::hash<DeployedCredentialRow>{}(P::row(world.document, entry, world.now)),
              std::hash<DeployedCredentialRow>{}(row));

    // A store without targets leaves the target out of the detail line.
    const DeployedCredentialRow secret = P::row(
        world.document, world.row(environment, worker("API_TOKEN", "edge"), world.now), world.now);
    EXPECT_EQ(secret.detail, "Worker secret \u00B7 edge");
    EXPECT_FALSE(secret.target);
}

// For a delivered entry a near or past expiry takes precedence over "never verified", and the
// latter shows when the expiry is far enough away.
TEST(DeliveryLedgerRows, ExpiryWarningCoversTheFourteenDayBoundAndHidesNeverVerified) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment();
    // Starts out never verified. The lambda below changes this same object, so whatever is set on
    // it holds for all later calls.
    DeployedCredential entry = world.row(environment, worker("TOKEN"), at(0));
    const auto rowWithExpiry = [&](long long offset) {
        entry.expiresAt = world.now + seconds(offset);
        return P::row(world.document, entry, world.now);
    };

    // Exactly 14 days still warns about the expiry, although the entry has never been verified
    // either.
    const DeployedCredentialRow atBound = rowWithExpiry(14 * day);
    EXPECT_EQ(atBound.warning, "The provider said this credential expires in 14 days.");
    EXPECT_EQ(atBound.expiryLabel, "Expires in 14 days");

    // One second more and the expiry warning gives way, which reveals the one about verification.
    const DeployedCredentialRow beyond = rowWithExpiry(14 * day + 1);
    EXPECT_EQ(beyond.warning, "Never verified since it was delivered.");

    // Verified from here on, so beyond the 14 days no warning is left.
    entry.lastVerifiedAt = world.now - seconds(60);
    EXPECT_FALSE(rowWithExpiry(14 * day + 1).warning);
    EXPECT_EQ(rowWithExpiry(3 * day).warning,
              "The provider said this credential expires in 3 days.");

    // An expiry equal to now already counts as expired. The relative text for an offset of zero is
    // "in moments", which gives this wording.
    const DeployedCredentialRow expiredNow = rowWithExpiry(0);
    EXPECT_EQ(expiredNow.expiryLabel, "Expired in moments");
    EXPECT_EQ(expiredNow.warning,
              "The provider said this credential expired in moments. Rotate it.");
    const DeployedCredentialRow expiredBefore = rowWithExpiry(-2 * day);
    EXPECT_EQ(expiredBefore.expiryLabel, "Expired 2 days ago");
    EXPECT_EQ(expiredBefore.warning,
              "The provider said this credential expired 2 days ago. Rotate it.");
}

// Covers the statuses other than delivered. The status picks the warning before the expiry is
// considered.
TEST(DeliveryLedgerRows, OtherStatusesCarryTheirOwnWarningWhateverTheExpiry) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment();
    struct Case {
        DeployedCredentialStatus status;
        const char* label;
        const char* warning;
    };
    const Case cases[] = {
        {DeployedCredentialStatus::verifyFailed, "Not verified",
         "The last check did not list this name at the provider. The deployment may still be "
         "fine; check again, or look in the provider's dashboard."},
        {DeployedCredentialStatus::superseded, "Superseded",
         "A rotation has delivered a newer credential here. The old one is still valid until "
         "the rotation finishes."},
        {DeployedCredentialStatus::revoked, "Revoked",
         "The credential behind this entry is revoked in Quorvane. Whatever was last delivered "
         "is still what the provider holds."},
    };
    for (const Case& c : cases) {
        DeployedCredential entry = world.row(environment, worker("TOKEN"), at(0), c.status);
        // Expired one second ago: on a delivered row this would produce the "Rotate it" warning,
        // so its absence shows that the status wins.
        entry.expiresAt = world.now - seconds(1);
        const DeployedCredentialRow row = P::row(world.document, entry, world.now);
        EXPECT_EQ(row.statusLabel, c.label);
        EXPECT_EQ(row.warning, c.warning);
    }
}

// Looks at what a row says when the records it refers to are gone: the text falls back to a fixed
// sentence, or the field stays empty.
TEST(DeliveryLedgerRows, MissingRecordsBecomeFixedTexts) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment();
    EnrolledClient client;
    client.id = UUID::random();
    client.displayName = "Claude Code";
    world.document.enrolledClients.push_back(client);

    DeployedCredential entry = world.row(environment, worker("TOKEN"), at(0));
    // Shorter than the eight characters of the chip, so it is shown whole.
    entry.fingerprint = "abc12";
    entry.requestedBy = DeliveryDoor::agent;
    entry.requestingClientID = client.id;
    DeployedCredentialRow row = P::row(world.document, entry, world.now);
    EXPECT_EQ(row.fingerprintChip, "abc12");
    // No item was added to the vault, so the source id leads nowhere: the label stays empty and
    // the note takes its place.
    EXPECT_FALSE(row.sourceLabel);
    EXPECT_EQ(row.sourceMissingNote,
              "The vault item this came from has been deleted. The value is still deployed at "
              "the provider.");
    EXPECT_EQ(row.requesterLabel, "asked by an agent (Claude Code)");

    // An id that matches no enrolled client and, below, no id at all end in the same text, so the
    // row does not tell the two apart.
    entry.requestingClientID = UUID::random();
    EXPECT_EQ(P::row(world.document, entry, world.now).requesterLabel,
              "asked by an agent (unenrolled)");
    entry.requestingClientID.reset();
    EXPECT_EQ(P::row(world.document, entry, world.now).requesterLabel,
              "asked by an agent (unenrolled)");
    // Deliveries the owner asked for carry no requester, since the label exists to point out
    // agents.
    entry.requestedBy = DeliveryDoor::owner;
    EXPECT_FALSE(P::row(world.document, entry, world.now).requesterLabel);
}

// The ending is chosen in a fixed order: no live entry, then failed checks, then never verified
// ones, and last the time of the oldest check.
TEST(DeliveryLedgerHeadlines, EndWithTheFirstThatApplies) {
    LedgerProjectionWorld world;
    const UUID staging = world.addEnvironment("staging");
    // A copy of the environment just added, which is the last in the list. The projection gets the
    // record itself here, not its id.
    const Environment environment = world.document.environments.back();
    // Takes the entry by value and returns the changed copy, so the originals stay unverified and
    // can be used again with other times.
    const auto verified = [&](DeployedCredential entry, long long ago) {
        entry.lastVerifiedAt = world.now - seconds(ago);
        return entry;
    };
    const auto d = DeployedCredentialStatus::delivered;
    const DeployedCredential a = world.row(staging, github("A"), at(0), d);
    const DeployedCredential b = world.row(staging, github("B"), at(0), d);
    const DeployedCredential c = world.row(staging, github("C"), at(0), d);
    const DeployedCredential failed =
        world.row(staging, github("F"), at(0), DeployedCredentialStatus::verifyFailed);
    const DeployedCredential gone =
        world.row(staging, github("G"), at(0), DeployedCredentialStatus::revoked);
    const DeployedCredential old =
        world.row(staging, github("O"), at(0), DeployedCredentialStatus::superseded);

    // The rows are handed over directly, so the headline is tested without the grouping and
    // ordering of the card.
    struct Case {
        std::vector<DeployedCredential> rows;
        const char* headline;
    };
    // In the first case one of three live keys has no check time. In the second the revoked entry
    // is not counted, and of 7200 s and 60 s the older check is named. The failed entry counts as
    // not verified even with a check time, and comes before the unverified one beside it.
    // Superseded and revoked entries alone leave nothing live, so the sentence counts recorded
    // entries instead.
    const Case cases[] = {
        {{verified(a, 60), verified(b, 100), c},
         "Staging on GitHub uses 3 keys, 1 never verified."},
        {{verified(a, 7200), verified(b, 60), gone},
         "Staging on GitHub uses 2 keys, all verified 2 h ago."},
        {{verified(failed, 60)}, "Staging on GitHub uses 1 key, 1 not verified."},
        {{failed, c}, "Staging on GitHub uses 2 keys, 1 not verified."},
        {{gone, old}, "Staging on GitHub has 2 recorded entries, none of them live."},
        {{gone}, "Staging on GitHub has 1 recorded entry, none of them live."},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(P::headline(environment, Provider::github, k.rows, world.now), k.headline);
    }

    // Only the first character changes, whatever it is; the name's own casing stays.
    const auto startOf = [&](std::string name) {
        Environment renamed = environment;
        renamed.name = std::move(name);
        const std::string sentence = P::headline(renamed, Provider::vercel, {a}, world.now);
        // Cuts the sentence before the first " on ", which leaves the name as displayed. A test
        // name must not contain that text itself.
        return sentence.substr(0, sentence.find(" on "));
    };
    EXPECT_EQ(startOf("production"), "Production");
    EXPECT_EQ(startOf("qa-EU"), "Qa-EU");
    // The first character takes two bytes in UTF-8, so upper-casing a single byte would not do.
    EXPECT_EQ(startOf("\u00E9t\u00E9"), "\u00C9t\u00E9");
    // Here the accent is a separate combining character: the plain letter changes and the accent
    // after it stays.
    EXPECT_EQ(startOf("e\u0301quipe"), "E\u0301quipe");
    EXPECT_EQ(startOf("2nd"), "2nd");
    // An empty name has no first character to change, and the sentence starts with the blank. The
    // ten characters compared are exactly " on Vercel".
    EXPECT_EQ(P::headline(Environment{}, Provider::vercel, {a}, world.now).substr(0, 10),
              " on Vercel");
}

// Also checks that the card shows the same rows that P::row gives for single entries, and the
// health of this environment's entries alone.
TEST(DeliveryLedgerEnvironmentCard, GroupsByProviderAndStoreInKeyOrder) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment("staging");
    const UUID other = world.addEnvironment("production");
    const UUID item = world.addItem("Deploy key");
    // Recorded out of order: the card orders groups by key, rows by ledger order.
    world.store(world.row(environment, vercel("Z_KEY"), at(0)));
    world.store(world.row(environment, github("DEPLOY"), at(0)));
    world.store(
        world.row(environment, worker("TOKEN"), at(0), DeployedCredentialStatus::delivered, item));
    world.store(world.row(environment, vercel("A_KEY"), at(0)));
    world.store(world.row(other, vercel("ELSEWHERE"), at(0)));

    const auto card = P::environmentCard(world.document, environment, world.now);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->environmentName, "staging");
    std::vector<std::string> ids;
    for (const auto& group : card->groups) {
        ids.push_back(group.id);
    }
    // A group's id is provider and store joined by a bar, and the groups are sorted by that text.
    // Vercel was recorded first and still comes last.
    EXPECT_EQ(ids, (std::vector<std::string>{"cloudflare|cloudflare.worker_secret",
                                             "github|github.actions_secret",
                                             "vercel|vercel.environment_variable"}));
    const auto& vercelGroup = card->groups[2];
    EXPECT_EQ(vercelGroup.provider, Provider::vercel);
    EXPECT_EQ(vercelGroup.store, SecretStore::vercelEnvironmentVariable);
    ASSERT_EQ(vercelGroup.rows.size(), 2u);
    // Z_KEY was recorded before A_KEY; the order by name comes from the ledger, which does not
    // keep the order of recording.
    EXPECT_EQ(vercelGroup.rows[0].name, "A_KEY");
    EXPECT_EQ(vercelGroup.rows[1].name, "Z_KEY");
    // Neither row has a check time, so both count as never verified. The headline capitalises the
    // name, while environmentName keeps it as stored.
    EXPECT_EQ(vercelGroup.headline, "Staging on Vercel uses 2 keys, 2 never verified.");
    EXPECT_EQ(card->groups[0].rows[0].sourceLabel, "Deploy key");
    // A damaged document with two items of one id: the card names the first, as the row does.
    VaultItem twin = world.document.vaultItems.front();
    // The copy keeps the id and changes the label, so the text on the card tells which of the two
    // was found.
    twin.label = "Second copy";
    world.document.vaultItems.push_back(twin);
    const auto again = P::environmentCard(world.document, environment, world.now);
    EXPECT_EQ(again->groups[0].rows[0].sourceLabel, "Deploy key");
    const DeployedCredentialRow& shown = again->groups[0].rows[0];
    // Finds the ledger entry behind the displayed row by their shared id, to word it once more on
    // its own and compare.
    const auto entry = std::find_if(
        world.document.deployedCredentials.begin(), world.document.deployedCredentials.end(),
        [&](const DeployedCredential& candidate) { return candidate.id == shown.id; });
    ASSERT_NE(entry, world.document.deployedCredentials.end());
    EXPECT_EQ(shown, P::row(world.document, *entry, world.now));
    EXPECT_EQ(card->health,
              DeployedCredentialLedger::health(
                  DeployedCredentialLedger::entriesInEnvironment(world.document, environment),
                  world.now));
    // Two Vercel entries, one GitHub entry and one Worker entry; the one in production is left
    // out.
    EXPECT_EQ(card->health.total, 4);
    EXPECT_TRUE(card->canVerify);
    EXPECT_FALSE(card->verifyDisabledReason);
    EXPECT_EQ(card->continuityNote, EnvironmentDeliveryProjection::continuitySentence);
    EXPECT_FALSE(card->openRotation);
}

// Three situations that are easy to confuse: an environment without rows, one whose rows are all
// dead, and an id with rows but no environment. The first two give a card, the last none.
TEST(DeliveryLedgerEnvironmentCard, EmptyDeadAndUnknownEnvironments) {
    LedgerProjectionWorld world;
    const UUID empty = world.addEnvironment("qa box");
    const UUID dead = world.addEnvironment("preview");
    world.store(world.row(dead, vercel("A"), at(0), DeployedCredentialStatus::superseded));
    world.store(world.row(dead, vercel("B"), at(0), DeployedCredentialStatus::revoked));
    // Rows of an environment that no longer exists give no card.
    const UUID deleted = UUID::random();
    world.store(world.row(deleted, vercel("A"), at(0)));
    EXPECT_FALSE(P::environmentCard(world.document, deleted, world.now));

    const auto none = P::environmentCard(world.document, empty, world.now);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->groups.empty());
    EXPECT_FALSE(none->canVerify);
    EXPECT_EQ(none->verifyDisabledReason, "There is nothing delivered here to check.");
    // The name appears as stored, "qa box", without the capital that a headline would give it.
    EXPECT_EQ(none->emptyMessage,
              "Nothing has been delivered to qa box yet. Bind a credential to this environment, "
              "then use Deliver to put it in the provider's own secret store so the deployment "
              "keeps working when Quorvane is not.");

    const auto notLive = P::environmentCard(world.document, dead, world.now);
    ASSERT_TRUE(notLive);
    // Dead entries still form a group and keep their rows, so the history stays visible.
    ASSERT_EQ(notLive->groups.size(), 1u);
    EXPECT_EQ(notLive->groups[0].headline,
              "Preview on Vercel has 2 recorded entries, none of them live.");
    EXPECT_EQ(notLive->groups[0].rows.size(), 2u);
    // Checking needs a live entry. With superseded and revoked ones alone the card gives the same
    // reason as an empty environment.
    EXPECT_FALSE(notLive->canVerify);
    EXPECT_EQ(notLive->verifyDisabledReason, "There is nothing delivered here to check.");
}

// A rotation with a single step in the given environment. Its old item id is random and matches no
// vault item until a test replaces it.
CredentialRotation rotationThrough(const UUID& environmentID, RotationState state,
                                   std::string label = "Key") {
    CredentialRotation rotation;
    rotation.id = UUID::random();
    rotation.oldVaultItemID = UUID::random();
    rotation.label = std::move(label);
    rotation.state = state;
    RotationStep step;
    step.id = UUID::random();
    step.environmentID = environmentID;
    step.environmentName = "Staging";
    step.destination = worker("TOKEN");
    rotation.steps.push_back(step);
    return rotation;
}

TEST(DeliveryLedgerEnvironmentCard, CarriesTheFirstOpenRotationWithAStepThere) {
    LedgerProjectionWorld world;
    const UUID environment = world.addEnvironment("staging");
    const UUID elsewhere = world.addEnvironment("production");
    // Completed and cancelled rotations are closed, and the third has its step in another
    // environment. Of the two that remain, the position in this list decides, so "first" is
    // chosen.
    world.document.rotations = {
        rotationThrough(environment, RotationState::completed, "done"),
        rotationThrough(environment, RotationState::cancelled, "dropped"),
        rotationThrough(elsewhere, RotationState::delivering, "other"),
        rotationThrough(environment, RotationState::delivering, "first"),
        rotationThrough(environment, RotationState::preparing, "second"),
    };
    const UUID issuerItem = world.addItem("old", Provider::stripe);
    // Index 3 is the rotation labelled "first". The revocation prompt names the provider of the
    // old item, so that item has to exist and have a provider.
    world.document.rotations[3].oldVaultItemID = issuerItem;

    const auto card = P::environmentCard(world.document, environment, world.now);
    // Both the card and its rotation are optional; the test must stop here before either is
    // dereferenced.
    ASSERT_TRUE(card && card->openRotation);
    EXPECT_EQ(card->openRotation->title, "Rotate \"first\"");
    EXPECT_EQ(card->openRotation->providerRevocationPrompt, "Revoke at Stripe \u2197");

    // Keeps the two closed rotations and the one elsewhere, so none qualifies any more.
    world.document.rotations.resize(3);
    EXPECT_FALSE(P::environmentCard(world.document, environment, world.now)->openRotation);
}

// Mixes sound rows with rows whose environment or project is missing, to show what still counts
// and what still gets a group.
TEST(DeliveryLedgerConnectionTab, GroupsByEnvironmentIdText) {
    LedgerProjectionWorld world;
    // No connection record with this id is in the document; the tab finds its rows by comparing
    // ids alone.
    const UUID connection = UUID::random();
    const UUID first = world.addEnvironment("production");
    const UUID second = world.addEnvironment("staging");
    Project project;
    project.id = world.projectID;
    project.name = "Checkout";
    world.document.projects.push_back(project);
    // Both ids are random, so the environment is known but its project is not.
    Environment orphan(UUID::random(), UUID::random(), "loose", EnvironmentKind::cloud,
                       std::nullopt, EnvironmentSensitivity::development, at(0));
    world.document.environments.push_back(orphan);

    // Moves an entry to the connection under test before recording it. The row recorded without
    // this helper must not show up in the tab.
    const auto onConnection = [&](DeployedCredential entry) {
        entry.connectionID = connection;
        world.store(std::move(entry));
    };
    onConnection(world.row(first, vercel("A"), at(0)));
    onConnection(world.row(first, vercel("B"), at(0), DeployedCredentialStatus::verifyFailed));
    onConnection(world.row(second, vercel("C"), at(0)));
    world.store(world.row(first, vercel("NOT_THIS_CONNECTION"), at(0)));
    // The ledger's repair keeps only rows of known environments: a document read from
    // disk may still hold rows whose environment or project went away meanwhile.
    const auto stale = [&](DeployedCredential entry) {
        entry.connectionID = connection;
        world.document.deployedCredentials.push_back(std::move(entry));
    };
    // Both rows are pushed after the last store call, so the repair does not get a chance to drop
    // them.
    stale(world.row(orphan.id, vercel("D"), at(0), DeployedCredentialStatus::revoked));
    stale(world.row(UUID::random(), vercel("E"), at(0)));

    const auto tab = P::connectionTab(world.document, connection, world.now);
    EXPECT_EQ(tab.connectionID, connection);
    ASSERT_EQ(tab.groups.size(), 3u);
    std::vector<std::string> order;
    for (const auto& group : tab.groups) {
        order.push_back(group.id.toString());
    }
    // The ids are random, so the order cannot be written down in advance; the test checks that
    // their texts ascend.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Dereferences the search result directly, so the id asked for must have a group. It returns a
    // copy.
    const auto groupOf = [&](const UUID& id) {
        return *std::find_if(tab.groups.begin(), tab.groups.end(),
                             [&](const auto& group) { return group.id == id; });
    };
    // A counts as delivered and so does B, whose last check failed: a failed check does not make
    // an entry dead.
    EXPECT_EQ(groupOf(first).summary, "2 credentials delivered here");
    EXPECT_EQ(groupOf(first).projectName, "Checkout");
    EXPECT_EQ(groupOf(first).rows.size(), 2u);
    EXPECT_EQ(groupOf(second).summary, "1 credential delivered here");
    EXPECT_EQ(groupOf(orphan.id).projectName, "Unknown project");
    // The orphan's one row is revoked, so nothing is live there, yet the row is enough for a
    // group.
    EXPECT_EQ(groupOf(orphan.id).summary, "0 credentials delivered here");
    // The deleted environment's live entry counts, though it has no group.
    EXPECT_EQ(tab.summary, "4 credentials delivered across 3 environments");
    // Health takes in all five rows on the connection, A to E, including the revoked one. The
    // summary above counts the four live ones: A, B, C and E.
    EXPECT_EQ(tab.health.total, 5);
    // The message is filled in even though the tab has groups, so its presence does not mean the
    // tab is empty.
    EXPECT_EQ(tab.emptyMessage,
              "This connection has not been used to deliver a credential into a provider secret "
              "store.");
    EXPECT_EQ(tab.continuityNote, EnvironmentDeliveryProjection::continuitySentence);
}

// Goes through the summary from no rows to several on one growing document. "Nothing delivered" is
// kept for a connection without any row.
TEST(DeliveryLedgerConnectionTab, SummariesOfSmallAndEmptyTabs) {
    LedgerProjectionWorld world;
    const UUID connection = UUID::random();
    const UUID a = world.addEnvironment("production");
    const UUID b = world.addEnvironment("staging");
    const auto onConnection = [&](DeployedCredential entry) {
        entry.connectionID = connection;
        world.store(std::move(entry));
    };

    EXPECT_EQ(P::connectionTab(world.document, connection, world.now).summary, "Nothing delivered");
    EXPECT_TRUE(P::connectionTab(world.document, connection, world.now).groups.empty());

    // Belongs to an environment that does not exist. It counts as one live credential but forms no
    // group, which gives "across 0 environments".
    DeployedCredential gone = world.row(UUID::random(), worker("GONE"), at(0));
    gone.connectionID = connection;
    world.document.deployedCredentials.push_back(gone);
    auto tab = P::connectionTab(world.document, connection, world.now);
    EXPECT_TRUE(tab.groups.empty());
    EXPECT_EQ(tab.summary, "1 credential delivered across 0 environments");

    // Removes the stale row, so the counts below start from nothing.
    world.document.deployedCredentials.clear();
    // The opposite case: a superseded entry is not live, but its environment still has a group, so
    // it reads 0 credentials across 1 environment.
    onConnection(world.row(a, worker("X"), at(0), DeployedCredentialStatus::superseded));
    EXPECT_EQ(P::connectionTab(world.document, connection, world.now).summary,
              "0 credentials delivered across 1 environment");

    // Y and Z are live in the first environment and W in the second. X is still there but
    // superseded, so the total is 3 across 2.
    onConnection(world.row(a, worker("Y"), at(0)));
    onConnection(world.row(a, worker("Z"), at(0)));
    onConnection(world.row(b, worker("W"), at(0)));
    EXPECT_EQ(P::connectionTab(world.document, connection, world.now).summary,
              "3 credentials delivered across 2 environments");
}

}  // namespace
}  // namespace quorvane
