/*
 * Checks the rules that turn a name, credential or origin into a row of the metadata document, and
 * a row back into the identity shown on prompts. Tests enroll or pair clients into a local
 * document, change it by rotation, revocation or a direct edit, then ask resolve (from a
 * credential) or current (from an earlier identity) who the client is now. The time is passed in
 * as a fixed value, so dates compare exactly. The last tests cover the identity value alone: its
 * invariants, prompt line and wire form.
 */
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {
namespace client_enrollment_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using State = ClientIdentity::State;
using Strength = AgentIdentificationStrength;

const Date kNow = Date{} + 1'800'000'000s;

using quorvane::testing::errorOf;

// Both kind and text are compared, because several refusals share a kind: the client limit, an
// origin already paired and the rotation of a revoked client are all policyDenied and differ only
// in the message.
void expectRefusal(QuorvaneError::Kind kind, std::string_view message,
                   const std::function<void()>& action) {
    const auto error = errorOf(action);
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.errorDescription(), message);
}

// EnrollPairedRecordsTheOrigin pins digests that rest on this program path and folder, so changing
// either string means changing the expected values there.
AgentOrigin shopOrigin() {
    return AgentOrigin(AgentClient::unsigned_("/usr/local/bin/tool"), "/srv/shop");
}

// The document is changed in place, and the credential text is only in the returned Issue, so a
// test that resolves the client later must keep it.
ClientEnrollment::Issue enrollLegacy(QuorvaneMetadata& document, std::string name = "Editor") {
    return ClientEnrollment::enroll(name, std::nullopt, std::nullopt, kNow,
                                    EnrolledClientKind::legacyBearer, document);
}

// --- Sanitizing -------------------------------------------------------------------------

TEST(ClientEnrollmentTest, SanitizedDisplayNames) {
    const std::string seventy(70, 'n');
    // Characters that draw nothing are removed, the ends trimmed and the rest cut to 64
    // characters, in that order. So 63 letters, a blank and bbbb (68 characters) keep the blank as
    // their 64th, and e with its accent fills the 64th place as one character although it takes
    // three bytes.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Editor", "Editor"},
        {"  Editor \n", "Editor"},
        {"Ed\x07it\xE2\x80\x8Bor\xE2\x80\x8E", "Editor"},  // BEL, zero-width space, LRM
        {"\tEd\ritor", "Editor"},                          // control characters go anywhere
        {"Caf\xC3\xA9 \xF0\x9F\x9A\x80", "Caf\xC3\xA9 \xF0\x9F\x9A\x80"},
        {" \n\t\x01\xE2\x80\x8B \xC2\xA0", std::nullopt},
        {"", std::nullopt},
        {seventy, std::string(64, 'n')},
        // The cut is not trimmed again.
        {std::string(63, 'a') + " bbbb", std::string(63, 'a') + " "},
        // Characters are user-perceived: e and a combining acute count as one.
        {std::string(63, 'a') + "e\xCC\x81" + "zz", std::string(63, 'a') + "e\xCC\x81"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ClientEnrollment::sanitizedDisplayName(name), expected);
    }
    // Whether the name was cut, counted as it is kept: after what draws nothing, the
    // identification words and the blanks around it are gone, in user-perceived characters.
    const std::pair<std::string, bool> cuts[] = {
        {std::string(64, 'n'), false},
        {"  " + std::string(64, 'n') + " \n", false},
        {std::string(64, 'n') + "\xE2\x80\x8B", false},
        {std::string(63, 'a') + "e\xCC\x81", false},
        {std::string(65, 'n'), true},
        {std::string(79, 'n'), true},
        {std::string(60, 'n') + " (paired)", false},
        {"", false},
    };
    // The entry with 60 letters and " (paired)" is 69 characters as typed, but the word and its
    // brackets go first, so 60 are counted and nothing is cut.
    for (const auto& [name, cut] : cuts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ClientEnrollment::displayNameIsCut(name), cut);
    }
    // A missing hint stays missing; one that is given is trimmed and cut, here from 600 characters
    // to 512.
    EXPECT_FALSE(ClientEnrollment::sanitizedInstallPathHint(std::nullopt));
    EXPECT_EQ(ClientEnrollment::sanitizedInstallPathHint(" ~/shop\n"), "~/shop");
    EXPECT_EQ(ClientEnrollment::sanitizedInstallPathHint(std::string(600, 'p')),
              std::string(512, 'p'));
}

// The prompts say how the broker identified a client on a row of their own: a name, which
// any process of the owner's user may rewrite in the document, never carries those words.
TEST(ClientEnrollmentTest, ANameNeverCarriesTheBrokersIdentificationWords) {
    // The words are matched whole and in any letter case. In the first entry "paired;" and
    // "identified" go and the bracket stays before "by"; in "Shop tool (paired)" the emptied
    // brackets go too; "Paired" alone leaves nothing, hence nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Editor (paired; identified by its code signature)", "Editor (by its code signature)"},
        {"Editor (PAIRED; Identified by its file location only)",
         "Editor (by its file location only)"},
        {"Shop tool (paired)", "Shop tool"},
        {"Identification: strong", "strong"},
        {"Paired", std::nullopt},
        // Words that only hold the letters stay.
        {"Repaired identifiedness", "Repaired identifiedness"},
        // What draws nothing goes before the words are looked for, and look-alike letters
        // read as the words they draw.
        {"Editor (pai\u200Bred; identified by its code signature)",
         "Editor (by its code signature)"},
        {"Editor (pai\u034Fred)", "Editor"},
        {"Editor (pai\uFE0Fred)", "Editor"},
        {"Editor (pai\u00ADred)", "Editor"},
        {"Editor (p\u0430ired)", "Editor"},
        {"\u0131dent\u0131fied Editor", "Editor"},
        {"Editor (pai\u2060red; ident\u200Dified)", "Editor"},
        // Small capitals and fullwidth letters read as the letters they are.
        {"Editor (\u1D18\u1D00\u026A\u0280\u1D07\u1D05)", "Editor"},
        {"Editor (\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44; "
         "\u026A\u1D05\u1D07\u0274\u1D1B\u026A\uA730\u026A\u1D07\u1D05 by its code "
         "signature)",
         "Editor (by its code signature)"},
        {"\uFF29\uFF44\uFF45\uFF4E\uFF54\uFF49\uFF46\uFF49\uFF43\uFF41\uFF54\uFF49\uFF4F\uFF4E: "
         "strong",
         "strong"},
        // Marks on the letters, circled letters and punctuation that parts no word.
        {"Editor (p\u00E1ired; identi\u0301fied by its code signature)",
         "Editor (by its code signature)"},
        {"Editor (pai\u0323red)", "Editor"},
        {"Editor (\u24DF\u24D0\u24D8\u24E1\u24D4\u24D3)", "Editor"},
        {"Editor (pai\u00B7red; IDENTIFIED\u0327)", "Editor"},
        {"\u24BE\u24D3\u24D4\u24DD\u24E3\u24D8\u24D5\u24D8\u24D2\u24D0\u24E3\u24D8\u24DE"
         "\u24DD\uA4FD strong",
         "\uA4FD strong"},
        {"Pont de L\u00B7lobregat", "Pont de L\u00B7lobregat"},
        // A letter drawn as a blank parts the words it stands between.
        {"Editor pai\u3164red", "Editor pai red"},
        // An emoji keeps the selector that shapes it.
        {"Editor \u2764\uFE0F", "Editor \u2764\uFE0F"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ClientEnrollment::sanitizedDisplayName(name), expected);
    }
    // A name padded with megabytes of them is read only as far as a name can matter, and
    // what is left of it carries none.
    std::string padded;
    // Each round adds 10 bytes (3, another 3 for the zero-width space, 3 and a blank), so the name
    // grows to 1,000,000 bytes before "Editor" is added.
    for (int i = 0; i < 100000; ++i) {
        padded += "pai\u200Bred ";
    }
    const auto left = ClientEnrollment::sanitizedDisplayName(padded + "Editor");
    // An absent name passes as well as one without the words. *left is evaluated only when the
    // check fails, and that needs left to hold a value.
    EXPECT_FALSE(left && ClientEnrollment::carriesIdentificationWords(*left)) << *left;
    // U+FFFD would be a sign that the bounded read had cut through the middle of a multi-byte
    // character.
    EXPECT_FALSE(left && left->find("\uFFFD") != std::string::npos) << *left;
    // A name edited into the document reads without them on every prompt.
    const UUID id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The identity cleans the name itself, so text edited straight into the document cannot pose
    // as the broker's words. No strength is passed, so the line gets no identification of its own
    // either.
    EXPECT_EQ(ClientIdentity::enrolled(id, "Editor (paired; identified by its code signature)", 1)
                  .approvalLine(),
              "Client: Editor (by its code signature)");
    // A name typed at enrolment or pairing with them is refused, not changed behind the
    // owner's back.
    QuorvaneMetadata document;
    for (const char* typed :
         {"Editor (paired; identified by its code signature)", "Editor (pai\u200Bred)",
          "Editor (p\u0430ired)", "Editor (\u1D18\u1D00\u026A\u0280\u1D07\u1D05)",
          "Editor (\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44)"}) {
        // Where sanitizedDisplayName would drop the words and carry on, enrolling throws; the
        // check after the loop shows that no row was added.
        expectRefusal(QuorvaneError::Kind::invalidInput,
                      std::string(ClientEnrollment::identificationWordsMessage),
                      [&] { enrollLegacy(document, typed); });
    }
    EXPECT_TRUE(document.enrolledClients.empty());
    // The grant sheets and summaries name a client as the prompts do.
    EXPECT_EQ(ClientEnrollment::shownDisplayName(
                  "Editor\u201D (pai\u200Bred; identified by its code signature) Client: x"),
              "Editor\u2019 (by its code signature) Client x");
    // For such a name sanitizedDisplayName gives nullopt; here the caller gets a fixed text in its
    // place and need not handle an absent name.
    EXPECT_EQ(ClientEnrollment::shownDisplayName("pai\u200Bred"), ClientEnrollment::unnamedClient);
}

TEST(ClientEnrollmentTest, Limits) {
    EXPECT_EQ(ClientEnrollment::maximumDisplayNameLength, 64u);
    EXPECT_EQ(ClientEnrollment::maximumInstallPathHintLength, 512u);
    EXPECT_EQ(ClientEnrollment::maximumEnrolledClients, 64u);
    EXPECT_EQ(ClientEnrollment::legacyBearerGrantSentence,
              "Auto-allow is paused for this client: its enrollment credential is one another process "
              "on this computer could replay, so no standing grant may rest on it. Every action asks "
              "until the client is paired.");
}

// --- Enrolling ---------------------------------------------------------------------------

TEST(ClientEnrollmentTest, EnrollStoresOnlyTheHash) {
    QuorvaneMetadata document;
    // The blanks around name and hint must be gone from the stored row.
    const auto issue = ClientEnrollment::enroll(" Editor\n", " ~/shop ", "VS host", kNow,
                                                EnrolledClientKind::legacyBearer, document);
    ASSERT_EQ(document.enrolledClients.size(), 1u);
    const auto& row = document.enrolledClients[0];
    EXPECT_EQ(row, issue.client);
    EXPECT_EQ(row.displayName, "Editor");
    EXPECT_EQ(row.installPathHint, "~/shop");
    EXPECT_EQ(row.hostLabel, "VS host");
    EXPECT_TRUE(row.credentialHash == ClientEnrollment::hash(issue.credential.text()));
    EXPECT_EQ(row.createdAt, kNow);
    EXPECT_EQ(row.status, EnrolledClientStatus::active);
    EXPECT_EQ(row.kind, EnrolledClientKind::legacyBearer);
    EXPECT_EQ(row.credentialGeneration, 1);
    EXPECT_FALSE(row.revokedAt || row.rotatedAt || row.identificationStrength || row.pairingDigest);
    // Searches the whole serialized document, so the credential may not turn up in any field,
    // expected or not.
    EXPECT_EQ(document.toJSON().dump().find(issue.credential.text()), std::string::npos);

    const auto identity = ClientEnrollment::resolve(issue.credential, document);
    EXPECT_EQ(identity, ClientIdentity::enrolled(row.id, "Editor", 1));
    // A bearer credential says nothing about which program presented it, so there is no
    // identification and the prompt line carries the name alone.
    EXPECT_FALSE(identity.identification());
    EXPECT_EQ(identity.approvalLine(), "Client: Editor");
}

TEST(ClientEnrollmentTest, EnrollRefusals) {
    QuorvaneMetadata document;
    // The name holds only blanks and a control character, so sanitizing leaves nothing to store.
    expectRefusal(QuorvaneError::Kind::invalidInput, "An enrolled client needs a display name.",
                  [&] { enrollLegacy(document, " \n\x01 "); });
    EXPECT_TRUE(document.enrolledClients.empty());
}

TEST(ClientEnrollmentTest, TheLimitCountsActiveClientsSoRevokingFreesASlot) {
    QuorvaneMetadata document;
    for (int i = 0; i < 64; ++i) {
        enrollLegacy(document, "Client " + std::to_string(i));
    }
    const std::string limit =
        "This Quorvane install already has the maximum number of enrolled clients. Revoke one "
        "first.";
    // The legacy and the paired way of enrolling count against the same limit, and a refused
    // attempt leaves the 64 rows as they were.
    expectRefusal(QuorvaneError::Kind::policyDenied, limit, [&] { enrollLegacy(document); });
    expectRefusal(QuorvaneError::Kind::policyDenied, limit,
                  [&] { ClientEnrollment::enrollPaired("Tool", shopOrigin(), kNow, document); });
    EXPECT_EQ(document.enrolledClients.size(), 64u);

    ClientEnrollment::revoke(document.enrolledClients[10].id, kNow, document);
    // Revoking keeps the row, so rows and slots part here: 64 rows, 63 active. Pairing then makes
    // 65 rows with 64 active, and the next enrolment is refused again.
    EXPECT_EQ(ClientEnrollment::activeClientCount(document), 63u);
    ClientEnrollment::enrollPaired("Tool", shopOrigin(), kNow, document);
    expectRefusal(QuorvaneError::Kind::policyDenied, limit, [&] { enrollLegacy(document); });
    EXPECT_EQ(document.enrolledClients.size(), 65u);

    // A row that is active in status but carries a revocation date holds no slot either.
    document.enrolledClients[20].revokedAt = kNow;
    // Row 20 no longer counts, so 63 are active and one more fits, as the 66th row.
    const auto issue = enrollLegacy(document, "Late");
    EXPECT_EQ(document.enrolledClients.size(), 66u);
    // And the row past the 64th still resolves.
    EXPECT_EQ(ClientEnrollment::resolve(issue.credential, document).name(), "Late");
}

TEST(ClientEnrollmentTest, EnrollPairedRecordsTheOrigin) {
    QuorvaneMetadata document;
    const auto origin = shopOrigin();
    const auto row = ClientEnrollment::enrollPaired("  Shop tool ", origin, kNow, document);
    ASSERT_EQ(document.enrolledClients.size(), 1u);
    EXPECT_EQ(document.enrolledClients[0], row);
    EXPECT_EQ(row.displayName, "Shop tool");
    // The origin's folder becomes the path hint and the program's path the host label; the caller
    // gives neither separately.
    EXPECT_EQ(row.installPathHint, "/srv/shop");
    EXPECT_EQ(row.hostLabel, "/usr/local/bin/tool");
    // A pinned value: the digest is stored in rows, so another way of computing it would no longer
    // agree with rows already written.
    EXPECT_EQ(row.pairingDigest,
              "0f8132306fd9b5a92240d27ca3b73cd5c5e842fcc2c6f0e80695defc7f32bbd2");
    EXPECT_EQ(row.credentialHash,
              "4e23e2a13d35087bf5816cd10ce4dc491a957d1381495161b2de9a52f0d45d81");
    // A paired client has no credential, yet a row must have a credentialHash. It gets the hash of
    // "pairing:" and the digest, 8 + 64 = 72 characters that do not begin with kqc1_, so the
    // hashed text is not a well-formed credential.
    EXPECT_EQ(row.credentialHash, ClientEnrollment::hash("pairing:" + *row.pairingDigest));
    EXPECT_EQ(row.kind, EnrolledClientKind::pairedInstance);
    EXPECT_EQ(row.credentialGeneration, 1);
    // The program is unsigned, so its location is all that identifies it.
    EXPECT_EQ(row.identificationStrength, Strength::fileLocation);
    EXPECT_EQ(row.status, EnrolledClientStatus::active);
    EXPECT_TRUE(row.isGrantEligible());
    EXPECT_FALSE(row.revokedAt || row.rotatedAt);
}

TEST(ClientEnrollmentTest, EnrollPairedRefusalsInOrder) {
    QuorvaneMetadata document;
    // The folder is known but the program is not, which is not enough to pair.
    const AgentOrigin unknown(AgentClient::unknown(), "/srv/shop");
    // The name comes first, even for an origin that cannot pair.
    expectRefusal(QuorvaneError::Kind::invalidInput, "A paired agent needs a name.",
                  [&] { ClientEnrollment::enrollPaired("\n \t", unknown, kNow, document); });
    // An unidentified origin is refused before the limit is looked at.
    for (int i = 0; i < 64; ++i) {
        // All 64 take the default name, which is allowed: names need not be unique. Only with the
        // limit reached does the order of the checks show, because both refusals would then apply.
        enrollLegacy(document);
    }
    expectRefusal(QuorvaneError::Kind::policyDenied,
                  "Not identified. It is served anonymously, with every action approved here, and "
                  "it cannot be paired.",
                  [&] { ClientEnrollment::enrollPaired("Agent", unknown, kNow, document); });
    // Back below the limit, or the pairing that follows would be refused for that reason.
    document.enrolledClients.clear();

    const auto first = ClientEnrollment::enrollPaired("Tool", shopOrigin(), kNow, document);
    const std::string already =
        "This agent is already paired. Revoke it in the Quorvane app to pair it again.";
    // A new name does not make a new agent; the origin decides.
    expectRefusal(QuorvaneError::Kind::policyDenied, already, [&] {
        ClientEnrollment::enrollPaired("Tool again", shopOrigin(), kNow, document);
    });
    // The same program in another folder is another agent.
    ClientEnrollment::enrollPaired(
        "Tool", AgentOrigin(AgentClient::unsigned_("/usr/local/bin/tool"), "/srv/blog"), kNow,
        document);
    // After revocation the origin can be paired again.
    ClientEnrollment::revoke(first.id, kNow, document);
    ClientEnrollment::enrollPaired("Tool again", shopOrigin(), kNow, document);
    // The revoked row, the one for /srv/blog and the new pairing: pairing again adds a row instead
    // of reviving the old one.
    EXPECT_EQ(document.enrolledClients.size(), 3u);
}

// --- Rotating and revoking -----------------------------------------------------------------

TEST(ClientEnrollmentTest, RotateReplacesTheCredential) {
    QuorvaneMetadata document;
    const auto issued = enrollLegacy(document);
    const auto before = ClientEnrollment::resolve(issued.credential, document);
    const auto rotated = ClientEnrollment::rotate(issued.client.id, kNow + 60s, document);

    EXPECT_EQ(rotated.client, document.enrolledClients[0]);
    EXPECT_EQ(rotated.client.credentialGeneration, 2);
    EXPECT_EQ(rotated.client.rotatedAt, kNow + 60s);
    EXPECT_FALSE(rotated.credential == issued.credential);
    EXPECT_TRUE(rotated.client.credentialHash == rotated.credential.storedHash());

    // Rotation overwrites the hash in the row, so the old credential matches nothing and is
    // unknown. The earlier identity still holds the row's id, with generation 1 against the row's
    // 2, so current can tell that it was rotated.
    EXPECT_EQ(ClientEnrollment::resolve(issued.credential, document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));
    EXPECT_EQ(ClientEnrollment::current(before, document),
              ClientIdentity::unenrolled(UnenrolledReason::rotated));
    const auto after = ClientEnrollment::resolve(rotated.credential, document);
    EXPECT_EQ(after.generation(), 2);
    EXPECT_EQ(ClientEnrollment::current(after, document), after);

    // A row without a generation counts as 1, so its first rotation stores 2.
    document.enrolledClients[0].credentialGeneration.reset();
    EXPECT_EQ(ClientEnrollment::rotate(issued.client.id, kNow, document).client.generation(), 2);
}

TEST(ClientEnrollmentTest, RotateRefusals) {
    QuorvaneMetadata document;
    const auto legacy = enrollLegacy(document);
    const auto paired = ClientEnrollment::enrollPaired("Tool", shopOrigin(), kNow, document);
    ClientEnrollment::revoke(legacy.client.id, kNow, document);
    // A full copy, compared after the refused calls: a refusal must come before any change to the
    // document.
    const auto saved = document;

    expectRefusal(QuorvaneError::Kind::invalidInput, "That enrolled client no longer exists.",
                  [&] { ClientEnrollment::rotate(UUID::random(), kNow, document); });
    expectRefusal(QuorvaneError::Kind::policyDenied,
                  "A revoked client cannot be rotated. Enroll it again instead.",
                  [&] { ClientEnrollment::rotate(legacy.client.id, kNow, document); });
    // A paired instance is known by its origin and never gets a bearer credential.
    expectRefusal(QuorvaneError::Kind::policyDenied,
                  "A paired agent has no credential to rotate. Revoke it and pair it again "
                  "instead.",
                  [&] { ClientEnrollment::rotate(paired.id, kNow, document); });
    EXPECT_EQ(document, saved);
}

TEST(ClientEnrollmentTest, RevokeKeepsTheRowAndTheFirstDate) {
    QuorvaneMetadata document;
    const auto issued = enrollLegacy(document);
    const auto identity = ClientEnrollment::resolve(issued.credential, document);

    const auto revoked = ClientEnrollment::revoke(issued.client.id, kNow + 10s, document);
    EXPECT_EQ(revoked.status, EnrolledClientStatus::revoked);
    EXPECT_EQ(revoked.revokedAt, kNow + 10s);
    EXPECT_EQ(document.enrolledClients[0], revoked);
    // The hash stays in the revoked row, so the credential is still matched and gets the precise
    // answer revoked, not unknown.
    EXPECT_EQ(ClientEnrollment::resolve(issued.credential, document),
              ClientIdentity::unenrolled(UnenrolledReason::revoked));
    EXPECT_EQ(ClientEnrollment::current(identity, document),
              ClientIdentity::unenrolled(UnenrolledReason::revoked));

    // Revoking twice is no error: the row comes back with the date of the first call, 10 seconds
    // and not 99, and no row is added.
    const auto again = ClientEnrollment::revoke(issued.client.id, kNow + 99s, document);
    EXPECT_EQ(again.revokedAt, kNow + 10s);
    EXPECT_EQ(document.enrolledClients.size(), 1u);

    expectRefusal(QuorvaneError::Kind::invalidInput, "That enrolled client no longer exists.",
                  [&] { ClientEnrollment::revoke(UUID::random(), kNow, document); });
}

// --- Resolving and refreshing identities -----------------------------------------------------

TEST(ClientEnrollmentTest, ResolveAnswers) {
    QuorvaneMetadata document;
    EXPECT_EQ(ClientEnrollment::resolve(std::nullopt, document),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_EQ(ClientEnrollment::resolve(ClientCredential::generate(), document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));

    const auto issued = enrollLegacy(document);
    // The hash still matches, but a row whose name sanitizes to nothing gives no enrolled
    // identity; the answer is unknown, not a client with an empty name.
    document.enrolledClients[0].displayName = " \x01\n";
    EXPECT_EQ(ClientEnrollment::resolve(issued.credential, document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));

    // A row without a kind is a legacy bearer client and is matched.
    document.enrolledClients[0].displayName = "Editor";
    document.enrolledClients[0].kind.reset();
    document.enrolledClients[0].credentialGeneration.reset();
    EXPECT_EQ(ClientEnrollment::resolve(issued.credential, document),
              ClientIdentity::enrolled(issued.client.id, "Editor", 1));
}

TEST(ClientEnrollmentTest, ResolveNeverMatchesAPairedInstance) {
    QuorvaneMetadata document;
    ClientEnrollment::enrollPaired("Tool", shopOrigin(), kNow, document);
    // Even a paired row that somehow holds a real credential's hash (as a rotation by an
    // older build left it) is never identified by that credential.
    const auto credential = ClientCredential::generate();
    // The stored hash now equals that of the credential, so only the kind of the row keeps the two
    // from matching.
    document.enrolledClients[0].credentialHash = credential.storedHash();
    EXPECT_EQ(ClientEnrollment::resolve(credential, document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));
}

TEST(ClientEnrollmentTest, ResolveScansEveryRowAndTakesTheLastMatch) {
    QuorvaneMetadata document;
    // Each client is revoked before the next is enrolled, so at most one is active and 70 rows fit
    // in spite of the limit of 64.
    for (int i = 0; i < 70; ++i) {
        const auto issue = enrollLegacy(document, "Old " + std::to_string(i));
        ClientEnrollment::revoke(issue.client.id, kNow, document);
    }
    const auto late = enrollLegacy(document, "Late");
    EXPECT_EQ(document.enrolledClients.size(), 71u);
    // The match stands at index 70, behind all the revoked rows; a scan that stopped after 64 rows
    // or at a revoked one would miss it.
    EXPECT_EQ(ClientEnrollment::resolve(late.credential, document).name(), "Late");

    // Two rows with one hash: the later one wins.
    auto copy = late.client;
    // The copied row keeps the same hash, so only id and name tell the two apart.
    copy.id = UUID::random();
    copy.displayName = "Copy";
    document.enrolledClients.push_back(copy);
    EXPECT_EQ(ClientEnrollment::resolve(late.credential, document).id(), copy.id);
}

TEST(ClientEnrollmentTest, CurrentRefreshesAgainstTheDocument) {
    QuorvaneMetadata document;
    const auto issued = enrollLegacy(document);
    const auto byCredential = ClientEnrollment::resolve(issued.credential, document);

    const auto unenrolled = ClientIdentity::unenrolled(UnenrolledReason::malformed);
    // An unenrolled identity has no row to look up, so it comes back with its own reason.
    EXPECT_EQ(ClientEnrollment::current(unenrolled, document), unenrolled);

    document.enrolledClients[0].displayName = "Renamed";
    // The row is found by its id and the name read from it again, so a rename reaches identities
    // that were resolved earlier.
    EXPECT_EQ(ClientEnrollment::current(byCredential, document).name(), "Renamed");

    // An identity of a paired client keeps its identification; one without a generation
    // skips the rotation check.
    const auto paired = ClientIdentity::enrolled(issued.client.id, "Old name", std::nullopt,
                                                 Strength::codeSignature);
    document.enrolledClients[0].credentialGeneration = 7;
    // Name and generation 7 come from the row, the strength from the identity, as this legacy row
    // stores none. An identity with generation 1 would be answered rotated here.
    EXPECT_EQ(ClientEnrollment::current(paired, document),
              ClientIdentity::enrolled(issued.client.id, "Renamed", 7, Strength::codeSignature));

    document.enrolledClients[0].displayName = "\x01";
    EXPECT_EQ(ClientEnrollment::current(paired, document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));

    document.enrolledClients.clear();
    // With the row gone nothing tells whether it had been revoked, so the answer is only unknown;
    // a revoked row that is kept still gives its reason.
    EXPECT_EQ(ClientEnrollment::current(byCredential, document),
              ClientIdentity::unenrolled(UnenrolledReason::unknown));
}

// --- Client identity ------------------------------------------------------------------------

TEST(ClientIdentityTest, ConstructorsKeepTheInvariants) {
    const auto id = UUID::random();
    const auto enrolled = ClientIdentity::enrolled(id, "  Editor\x07 ", 3, Strength::fileLocation);
    EXPECT_EQ(enrolled.state(), State::enrolled);
    EXPECT_EQ(enrolled.id(), id);
    EXPECT_EQ(enrolled.name(), "Editor");
    EXPECT_FALSE(enrolled.reason());
    EXPECT_EQ(enrolled.generation(), 3);
    EXPECT_EQ(enrolled.identification(), Strength::fileLocation);
    EXPECT_TRUE(enrolled.isEnrolled());

    const auto blank = ClientIdentity::enrolled(id, " \n", 3, Strength::fileLocation);
    // A blank name makes the whole identity unenrolled; id, generation and strength are dropped
    // with it, so the result is not half enrolled.
    EXPECT_EQ(blank, ClientIdentity::unenrolled(UnenrolledReason::unknown));
    EXPECT_FALSE(blank.isEnrolled());
    EXPECT_FALSE(blank.id() || blank.name() || blank.generation() || blank.identification());

    EXPECT_EQ(ClientIdentity(), ClientIdentity::unenrolled(UnenrolledReason::notPresented));
}

TEST(ClientIdentityTest, ApprovalLines) {
    const auto id = UUID::random();
    // Strength none reads the same as no strength; only the two real ones add the bracketed words.
    // An unenrolled client's line does not show the reason.
    const std::pair<ClientIdentity, const char*> cases[] = {
        {ClientIdentity::enrolled(id, "Editor", 1, Strength::codeSignature),
         "Client: Editor (paired; identified by its code signature)"},
        {ClientIdentity::enrolled(id, "Editor", 1, Strength::fileLocation),
         "Client: Editor (paired; identified by its file location only)"},
        {ClientIdentity::enrolled(id, "Editor", 1, Strength::none), "Client: Editor"},
        {ClientIdentity::enrolled(id, "Editor", 1), "Client: Editor"},
        {ClientIdentity::unenrolled(UnenrolledReason::revoked), "Client: unenrolled"},
        {ClientIdentity(), "Client: unenrolled"},
    };
    for (const auto& [identity, line] : cases) {
        EXPECT_EQ(identity.approvalLine(), line);
    }
}

TEST(ClientIdentityTest, WireForm) {
    const auto id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto enrolled = ClientIdentity::enrolled(id, "Editor", 2, Strength::codeSignature);
    const json enrolledJSON = {{"state", "enrolled"},
                               {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                               {"name", "Editor"},
                               {"generation", 2},
                               {"identification", "code-signature"}};
    EXPECT_EQ(enrolled.toJSON(), enrolledJSON);
    EXPECT_EQ(ClientIdentity::fromJSON(enrolledJSON), enrolled);

    const auto revoked = ClientIdentity::unenrolled(UnenrolledReason::revoked);
    // An unenrolled identity is written as state and reason alone. The inner pairs each begin with
    // a string, which makes the braces an object and not an array.
    EXPECT_EQ(revoked.toJSON(), json({{"state", "unenrolled"}, {"reason", "revoked"}}));
    EXPECT_EQ(ClientIdentity::fromJSON(revoked.toJSON()), revoked);

    const std::hash<ClientIdentity> hash;
    EXPECT_EQ(hash(ClientIdentity::fromJSON(enrolledJSON)), hash(enrolled));
    // The two differ only in the missing strength, so it must take part in the hash.
    EXPECT_NE(hash(ClientIdentity::enrolled(id, "Editor", 2)), hash(enrolled));
    EXPECT_NE(hash(revoked), hash(ClientIdentity::unenrolled(UnenrolledReason::rotated)));
}

TEST(ClientIdentityTest, DecodingRestoresTheInvariants) {
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const auto unknown = ClientIdentity::unenrolled(UnenrolledReason::unknown);
    // Gaps are repaired, not rejected: an enrolled state needs both an id and a usable name,
    // otherwise it becomes unenrolled with the reason that was sent, or unknown if none was. In an
    // unenrolled state the id, name, generation and identification are ignored; in a valid
    // enrolled one a stray reason is.
    const std::pair<json, ClientIdentity> cases[] = {
        {{{"state", "enrolled"}, {"id", id}, {"name", ""}}, unknown},
        {{{"state", "enrolled"}, {"id", id}, {"name", " \n "}}, unknown},
        {{{"state", "enrolled"}, {"id", id}}, unknown},
        {{{"state", "enrolled"}, {"name", "Editor"}, {"generation", 1}}, unknown},
        {{{"state", "enrolled"}, {"id", id}, {"name", ""}, {"reason", "rotated"}},
         ClientIdentity::unenrolled(UnenrolledReason::rotated)},
        {{{"state", "unenrolled"},
          {"id", id},
          {"name", "Editor"},
          {"generation", 4},
          {"identification", "file-location"}},
         unknown},
        {{{"state", "unenrolled"}, {"id", id}, {"reason", "revoked"}},
         ClientIdentity::unenrolled(UnenrolledReason::revoked)},
        // A name is sanitized, whatever the sender did.
        {{{"state", "enrolled"}, {"id", id}, {"name", " Ed\x07itor "}, {"reason", "revoked"}},
         ClientIdentity::enrolled(*UUID::parse(id), "Editor", std::nullopt)},
    };
    for (const auto& [wire, expected] : cases) {
        SCOPED_TRACE(wire.dump());
        EXPECT_EQ(ClientIdentity::fromJSON(wire), expected);
    }
    // Unlike the gaps above, a field that is present with a wrong type or an unreadable value
    // throws: a missing name decodes to unknown, but the number 5 as a name is an error. The state
    // must be there, in its exact letter case.
    const json malformed[] = {
        json::object(),
        {{"state", "Enrolled"}},
        {{"state", "unenrolled"}, {"reason", "gone"}},
        {{"state", "enrolled"}, {"id", "E621"}, {"name", "Editor"}},
        {{"state", "enrolled"}, {"id", id}, {"name", 5}},
        {{"state", "enrolled"}, {"id", id}, {"name", "Editor"}, {"generation", "2"}},
        {{"state", "enrolled"}, {"id", id}, {"name", "Editor"}, {"identification", "signed"}},
        json::array(),
    };
    for (const auto& wire : malformed) {
        EXPECT_THROW(ClientIdentity::fromJSON(wire), DecodingError) << wire.dump();
    }
}

}  // namespace client_enrollment_tests
}  // namespace quorvane
