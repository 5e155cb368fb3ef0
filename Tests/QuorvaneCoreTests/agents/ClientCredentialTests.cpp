/*
 * Checks three layers of client credentials: the credential text and its hash, the way it is taken
 * from the process environment, and the stored client rows with their JSON form. Credential texts
 * are compared as booleans, so that a failing check prints none. The transport tests change one
 * process-wide variable, QUORVANE_CLIENT_CREDENTIAL, so they share a fixture that clears it and
 * must not run side by side in one process. The row tests start from one fully filled row and
 * alter single fields, ending with a metadata document that holds such rows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "Support/MemoryMappings.hpp"

namespace quorvane {
namespace client_credential_tests {

using nlohmann::json;

const std::string kWellFormed = "kqc1_" + std::string(43, 'A');

// A credential has one owner: it moves, and every copy would be another unwiped text.
static_assert(!std::is_copy_constructible_v<ClientCredential>);
static_assert(!std::is_copy_assignable_v<ClientCredential>);
// With no copy to fall back on, only a move that cannot throw lets a growing vector of credentials
// keep its old elements if growing fails.
static_assert(std::is_nothrow_move_constructible_v<ClientCredential>);
static_assert(!std::is_copy_constructible_v<ClientEnrollment::Issue>);
static_assert(!std::is_copy_constructible_v<ClientCredentialTransport::Result>);

// --- The credential -----------------------------------------------------------------

TEST(ClientCredentialTest, Constants) {
    EXPECT_EQ(ClientCredential::prefix, "kqc1_");
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding, as 42
    // would hold only 252. The 5 of the prefix bring the text to 48, so these numbers change
    // together.
    EXPECT_EQ(ClientCredential::secretByteCount, 32u);
    EXPECT_EQ(ClientCredential::encodedLength, 43u);
    EXPECT_EQ(ClientCredential::textLength, 48u);
    EXPECT_EQ(ClientCredential::maximumAcceptedBytes, 256u);
}

TEST(ClientCredentialTest, GeneratedCredentialsAreWellFormedAndDistinct) {
    const auto first = ClientCredential::generate();
    const auto second = ClientCredential::generate();
    for (const auto* credential : {&first, &second}) {
        const std::string_view text = credential->text();
        EXPECT_EQ(text.size(), 48u);
        EXPECT_EQ(text.substr(0, 5), "kqc1_");
        // These three belong to ordinary padded base64; the credential uses the URL form, with '-'
        // and '_' and no padding.
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_TRUE(ClientCredential::from(text));
        // Compared without printing: a failure must not show a credential.
        EXPECT_TRUE(credential->wireValue() == text);
        // The hash covers the whole text, prefix included.
        EXPECT_EQ(credential->storedHash(), ClientEnrollment::hash(text));
    }
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first == *ClientCredential::from(first.text()));
}

TEST(ClientCredentialTest, TheTextLivesInSecureMemoryAndMovesWithItsOwner) {
    // One credential is generated and one parsed, and the second push_back may move the first to
    // new storage, which its text must survive.
    std::vector<ClientCredential> credentials;
    credentials.push_back(ClientCredential::generate());
    credentials.push_back(*ClientCredential::from(kWellFormed));
    for (auto& credential : credentials) {
        // The flags are those of the memory mapping that holds the text's address; "dd" is the
        // kernel's mark for a mapping left out of core dumps.
        const auto flags = testing::mappingFlags(credential.text().data());
        ASSERT_TRUE(flags);
        EXPECT_TRUE(testing::hasMappingFlag(*flags, "dd"))
            << "the text is not on pages excluded from core dumps: " << *flags;
        // Taken before the move, because afterwards the source has no text left to hash.
        const std::string hash = credential.storedHash();
        ClientCredential moved = std::move(credential);
        EXPECT_TRUE(credential.text().empty());
        EXPECT_EQ(moved.text().size(), 48u);
        EXPECT_EQ(moved.storedHash(), hash);
    }
}

TEST(ClientCredentialTest, TextFormsAreRedacted) {
    const auto credential = ClientCredential::generate();
    // A credential could reach a log through either description method or the stream operator, so
    // all three give the same fixed words.
    EXPECT_EQ(credential.description(), "ClientCredential(redacted)");
    EXPECT_EQ(credential.debugDescription(), "ClientCredential(redacted)");
    std::ostringstream stream;
    stream << credential;
    EXPECT_EQ(stream.str(), "ClientCredential(redacted)");
}

TEST(ClientCredentialTest, OnlyExactlyWellFormedTextsAreCredentials) {
    EXPECT_TRUE(ClientCredential::from(kWellFormed));
    EXPECT_TRUE(
        ClientCredential::from("kqc1_" + std::string(21, 'a') + "-_" + std::string(20, '9')));
    // One short of the 43, so an entry can add just the ending it is about: one bad character
    // gives the right length of 48, nothing gives 47 and "AA" gives 49.
    const std::string body42 = std::string(42, 'A');
    const std::string notCredentials[] = {
        "kqc1_" + body42,                  // 47
        "kqc1_" + body42 + "AA",           // 49
        " " + kWellFormed.substr(1),       // leading space, right length
        kWellFormed.substr(0, 47) + " ",   // trailing space
        kWellFormed.substr(0, 47) + "\n",  // line feed
        "kqc2_" + std::string(43, 'A'),    // another prefix
        "KQC1_" + std::string(43, 'A'),    // no case folding
        "kqc1_" + body42 + "+",
        "kqc1_" + body42 + "/",
        "kqc1_" + body42 + "=",
        "kqc1_" + std::string(21, 'A') + "\xC3\xA9" + std::string(20, 'A'),  // 48 bytes, é
        "",
    };
    for (const auto& text : notCredentials) {
        EXPECT_FALSE(ClientCredential::from(text)) << text.size();
    }
    // 48 characters, but multi-byte ones: refused by the byte count.
    std::string wide = "kqc1_";
    // 5 + 43 × 2 makes 91 bytes for 48 characters, so a check that counted characters would let
    // the length pass.
    for (int i = 0; i < 43; ++i) {
        wide += "\xC3\xA9";
    }
    EXPECT_FALSE(ClientCredential::from(wide));
}

TEST(ClientCredentialTest, HashIsPlainLowerCaseSHA256) {
    // Stored rows hold this exact form, and a presented credential is found by hashing it again.
    // Another digest, a salt or upper-case digits would leave existing rows unmatched.
    EXPECT_EQ(ClientEnrollment::hash(kWellFormed),
              "fcda8ba235e23050656f19025905437a7aaf655e358ac58e1b90ed4f48127c39");
    EXPECT_EQ(ClientEnrollment::hash(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// --- Taking it from the environment ---------------------------------------------------------

class CredentialTransportTest : public ::testing::Test {
  protected:
    // Runs even when an assertion has ended the test early, so the variable does not reach the
    // next test.
    ~CredentialTransportTest() override { ::unsetenv("QUORVANE_CLIENT_CREDENTIAL"); }

    // nullopt removes the variable while an empty string sets it to nothing. The two must stay
    // apart: the first is reported as notPresented, the second as malformed.
    static ClientCredentialTransport::Result take(const std::optional<std::string>& value) {
        if (value) {
            ::setenv("QUORVANE_CLIENT_CREDENTIAL", value->c_str(), 1);
        } else {
            ::unsetenv("QUORVANE_CLIENT_CREDENTIAL");
        }
        auto result = ClientCredentialTransport::takeFromProcessEnvironment();
        // Holds for malformed values too: a variable left behind would be inherited by child
        // processes.
        EXPECT_EQ(std::getenv("QUORVANE_CLIENT_CREDENTIAL"), nullptr);
        return result;
    }
};

TEST_F(CredentialTransportTest, EachCaseAndItsDiagnostic) {
    EXPECT_EQ(ClientCredentialTransport::environmentKey, "QUORVANE_CLIENT_CREDENTIAL");

    const auto presented = take(kWellFormed);
    ASSERT_TRUE(presented.credential);
    EXPECT_TRUE(presented.credential->text() == kWellFormed);
    EXPECT_FALSE(presented.reason);
    EXPECT_EQ(presented.diagnostic(), "Quorvane MCP: a client credential was presented.");

    const auto unset = take(std::nullopt);
    EXPECT_FALSE(unset.credential);
    EXPECT_EQ(unset.reason, UnenrolledReason::notPresented);
    EXPECT_EQ(unset.diagnostic(),
              "Quorvane MCP: no client credential was set; this client is unenrolled and gets "
              "per-action approval only.");

    const std::string malformedLine =
        "Quorvane MCP: the value in QUORVANE_CLIENT_CREDENTIAL is not a Quorvane client "
        "credential; it was ignored and this client is unenrolled.";
    // Empty, 257 bytes (one over the accepted maximum), 49 bytes through a trailing blank, and a
    // right prefix with too short a body. The line they share repeats nothing of the value.
    for (const std::string& value :
         {std::string(), std::string(257, 'k'), kWellFormed + " ", std::string("kqc1_short")}) {
        const auto malformed = take(value);
        EXPECT_FALSE(malformed.credential);
        EXPECT_EQ(malformed.reason, UnenrolledReason::malformed);
        EXPECT_EQ(malformed.diagnostic(), malformedLine);
    }

    // These reasons come from looking a client up in the document, not from reading the
    // environment, so the Result is built by hand and gets the general line.
    for (auto reason :
         {UnenrolledReason::unknown, UnenrolledReason::rotated, UnenrolledReason::revoked}) {
        ClientCredentialTransport::Result result;
        result.reason = reason;
        EXPECT_EQ(result.diagnostic(), "Quorvane MCP: this client is unenrolled.");
    }
}

// The environment's own copy of the value, in a buffer the test owns and hands to the
// environment with putenv, so the test can read what the environment block holds after
// the credential was taken. The entry leaves the environment before the buffer goes.
class OwnedEnvironmentEntry {
  public:
    // The buffer is name, value and terminator: 27 + 48 + 1 = 76 bytes for a well-formed
    // credential. putenv keeps the pointer and makes no copy, so the buffer must not be resized
    // after that call.
    explicit OwnedEnvironmentEntry(const std::string& value) {
        // Sized once and copied in place: GCC 12 misreads the bounds of an insert into a
        // vector this short.
        bytes_.assign(name.size() + value.size() + 1, '\0');
        std::copy(name.begin(), name.end(), bytes_.begin());
        std::copy(value.begin(), value.end(),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(name.size()));
        ::putenv(bytes_.data());
    }
    // The environment points into this object's buffer; a copy would own a buffer the environment
    // does not use, and would still unset the variable when destroyed.
    OwnedEnvironmentEntry(const OwnedEnvironmentEntry&) = delete;
    OwnedEnvironmentEntry& operator=(const OwnedEnvironmentEntry&) = delete;
    ~OwnedEnvironmentEntry() { ::unsetenv("QUORVANE_CLIENT_CREDENTIAL"); }

    bool isInTheEnvironment() const {
        // Compares addresses, not text: equal pointers show that the environment uses this very
        // buffer, without which the check for wiped bytes would prove nothing.
        return std::getenv("QUORVANE_CLIENT_CREDENTIAL") == bytes_.data() + name.size();
    }
    std::string_view nameBytes() const { return {bytes_.data(), name.size()}; }
    // How many bytes of the value (and its terminator) are no longer zero.
    std::size_t valueBytesLeft() const {
        // The terminator is zero from the start, so a wiped value gives 0 and an untouched
        // well-formed one gives 48.
        return static_cast<std::size_t>(std::count_if(bytes_.begin() + name.size(), bytes_.end(),
                                                      [](char c) { return c != '\0'; }));
    }

    // The equals sign is part of it, so name.size() is the offset at which the value begins.
    static constexpr std::string_view name = "QUORVANE_CLIENT_CREDENTIAL=";

  private:
    std::vector<char> bytes_;
};

TEST_F(CredentialTransportTest, TheEnvironmentsCopyIsOverwrittenInPlaceAndRemoved) {
    struct Case {
        const char* name;
        std::string value;
        bool presented;
    };
    // A malformed value may still be a secret (a mistyped one, another tool's token), so
    // it is overwritten as well.
    const Case cases[] = {
        {"well formed", kWellFormed, true},
        {"malformed", kWellFormed + " ", false},
        {"too long", std::string(300, 'k'), false},
    };
    struct Taker {
        const char* name;
        ClientCredentialTransport::Result (*take)();
        // The map's value decides the result; only the process's own value is wiped.
        bool decidesByTheEnvironment;
    };
    const Taker takers[] = {
        {"the process environment", &ClientCredentialTransport::takeFromProcessEnvironment, true},
        {"a map with removal",
         [] {
             // The map holds a well-formed credential even in the cases where the process holds a
             // malformed or too long value; true asks for the process's own variable to be wiped
             // and removed as well.
             return ClientCredentialTransport::takeFromEnvironment(
                 {{"QUORVANE_CLIENT_CREDENTIAL", kWellFormed}}, true);
         },
         false},
    };
    for (const auto& taker : takers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(taker.name) + ", " + c.name);
            // A new entry for each pair, since the taker before it has zeroed its buffer and
            // removed the variable.
            OwnedEnvironmentEntry entry(c.value);
            ASSERT_TRUE(entry.isInTheEnvironment());
            const auto result = taker.take();
            EXPECT_EQ(std::getenv("QUORVANE_CLIENT_CREDENTIAL"), nullptr);
            EXPECT_EQ(entry.valueBytesLeft(), 0u) << "the environment block still holds the value";
            EXPECT_EQ(entry.nameBytes(), OwnedEnvironmentEntry::name);
            if (taker.decidesByTheEnvironment) {
                EXPECT_EQ(result.credential.has_value(), c.presented);
                EXPECT_EQ(result.reason.has_value(), !c.presented);
                if (result.credential) {
                    EXPECT_TRUE(result.credential->text() == kWellFormed);
                }
            }
        }
    }
}

TEST_F(CredentialTransportTest, WithoutRemovalTheEnvironmentStays) {
    ::setenv("QUORVANE_CLIENT_CREDENTIAL", kWellFormed.c_str(), 1);
    // The credential is read from the map, and with false the process's own variable must survive
    // the call.
    const auto result = ClientCredentialTransport::takeFromEnvironment(
        {{"QUORVANE_CLIENT_CREDENTIAL", kWellFormed}}, false);
    EXPECT_TRUE(result.credential);
    ASSERT_NE(std::getenv("QUORVANE_CLIENT_CREDENTIAL"), nullptr);
}

// --- Enrolled client rows ---------------------------------------------------------------------

EnrolledClient pairedRow() {
    // The optional fields are filled too, with values that differ from one another ('a' and 'b'
    // for the two digests, three separate dates), so two fields swapped in the JSON code would
    // show.
    EnrolledClient client;
    client.id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    client.displayName = "Editor";
    client.installPathHint = "~/shop";
    client.hostLabel = "/usr/bin/editor";
    client.credentialHash = std::string(64, 'a');
    client.createdAt = *platform::parseISO8601("2026-09-10T08:30:00Z");
    client.status = EnrolledClientStatus::revoked;
    client.revokedAt = *platform::parseISO8601("2026-09-11T08:30:00Z");
    client.rotatedAt = *platform::parseISO8601("2026-09-10T09:30:00Z");
    client.kind = EnrolledClientKind::pairedInstance;
    client.credentialGeneration = 3;
    client.identificationStrength = AgentIdentificationStrength::fileLocation;
    client.pairingDigest = std::string(64, 'b');
    return client;
}

TEST(EnrolledClientTest, JSONWithEveryField) {
    const auto client = pairedRow();
    const json expected = {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                           {"displayName", "Editor"},
                           {"installPathHint", "~/shop"},
                           {"hostLabel", "/usr/bin/editor"},
                           {"credentialHash", std::string(64, 'a')},
                           {"createdAt", "2026-09-10T08:30:00Z"},
                           {"status", "revoked"},
                           {"revokedAt", "2026-09-11T08:30:00Z"},
                           {"rotatedAt", "2026-09-10T09:30:00Z"},
                           {"kind", "paired_instance"},
                           {"credentialGeneration", 3},
                           {"identificationStrength", "file-location"},
                           {"pairingDigest", std::string(64, 'b')}};
    EXPECT_EQ(client.toJSON(), expected);
    const auto decoded = EnrolledClient::fromJSON(expected);
    EXPECT_EQ(decoded, client);
    EXPECT_EQ(std::hash<EnrolledClient>{}(decoded), std::hash<EnrolledClient>{}(client));
    // Every field takes part in equality and hashing, the last one too.
    auto other = client;
    other.pairingDigest.reset();
    EXPECT_NE(other, client);
    EXPECT_NE(std::hash<EnrolledClient>{}(other), std::hash<EnrolledClient>{}(client));
}

TEST(EnrolledClientTest, OptionalFieldsAreLeftOutAndReadAsAbsent) {
    // Only the required keys. Writing the row gives back exactly these, so an absent optional must
    // not appear as null.
    const json minimal = {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                          {"displayName", "Editor"},
                          {"credentialHash", std::string(64, 'a')},
                          {"createdAt", "2026-09-10T08:30:00Z"},
                          {"status", "active"}};
    const auto client = EnrolledClient::fromJSON(minimal);
    EXPECT_EQ(client.toJSON(), minimal);
    EXPECT_FALSE(client.kind);
    EXPECT_EQ(client.generation(), 1);
    EXPECT_FALSE(client.isGrantEligible());
    EXPECT_TRUE(client.isActive());

    json withNulls = minimal;
    withNulls["kind"] = nullptr;
    withNulls["revokedAt"] = nullptr;
    EXPECT_EQ(EnrolledClient::fromJSON(withNulls), client);
}

TEST(EnrolledClientTest, ReadingIsStrict) {
    const json good = pairedRow().toJSON();
    for (const char* key : {"id", "displayName", "credentialHash", "createdAt", "status"}) {
        json missing = good;
        missing.erase(key);
        EXPECT_THROW(EnrolledClient::fromJSON(missing), DecodingError) << key;
    }
    // Optional fields may be missing, but once present they need the right type and raw value: a
    // generation of "1" or 1.5 fails, and so does pairedInstance in place of paired_instance.
    const std::pair<const char*, json> wrong[] = {
        {"id", "not an id"},
        {"displayName", 5},
        {"createdAt", "2026-09-10 08:30:00"},
        {"status", "Active"},
        {"status", "paused"},
        {"kind", "pairedInstance"},
        {"kind", "legacyBearer"},
        {"credentialGeneration", "1"},
        {"credentialGeneration", 1.5},
        {"identificationStrength", "fileLocation"},
        {"pairingDigest", json::array()},
        {"revokedAt", 0},
    };
    for (const auto& [key, value] : wrong) {
        json bad = good;
        bad[key] = value;
        EXPECT_THROW(EnrolledClient::fromJSON(bad), DecodingError) << key << " " << value.dump();
    }
    EXPECT_THROW(EnrolledClient::fromJSON(json::array()), DecodingError);
}

TEST(EnrolledClientTest, DerivedProperties) {
    // Grant eligibility follows the kind, whatever the status; being active needs both an active
    // status and no revocation date.
    auto client = pairedRow();
    // A revoked paired instance is grant-eligible but not active.
    EXPECT_TRUE(client.isGrantEligible());
    EXPECT_FALSE(client.isActive());
    EXPECT_EQ(client.generation(), 3);
    // Active status with a revocation date is not active.
    client.status = EnrolledClientStatus::active;
    EXPECT_FALSE(client.isActive());
    client.revokedAt.reset();
    EXPECT_TRUE(client.isActive());
    client.kind = EnrolledClientKind::legacyBearer;
    EXPECT_FALSE(client.isGrantEligible());
    client.credentialGeneration.reset();
    EXPECT_EQ(client.generation(), 1);

    EXPECT_EQ(rawValue(EnrolledClientStatus::active), "active");
    EXPECT_EQ(rawValue(EnrolledClientStatus::revoked), "revoked");
    EXPECT_EQ(rawValue(EnrolledClientKind::legacyBearer), "legacy_bearer");
    EXPECT_EQ(rawValue(EnrolledClientKind::pairedInstance), "paired_instance");
    const char* reasons[] = {"notPresented", "malformed", "unknown", "rotated", "revoked"};
    // The cast pins the order of the enumerators as well as their names, from 0 for notPresented
    // to 4 for revoked.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(static_cast<UnenrolledReason>(i)), reasons[i]);
        EXPECT_EQ(unenrolledReasonFromRawValue(reasons[i]), static_cast<UnenrolledReason>(i));
    }
}

TEST(EnrolledClientTest, TheDocumentReadsItsRowsStrictly) {
    const json row = pairedRow().toJSON();
    // json::array makes the one-element list an array, where bare braces around a single value
    // could be taken as the value itself.
    const auto document = QuorvaneMetadata::fromJSON({{"enrolledClients", json::array({row})}});
    ASSERT_EQ(document.enrolledClients.size(), 1u);
    EXPECT_EQ(document.enrolledClients[0], pairedRow());
    EXPECT_EQ(document.toJSON()["enrolledClients"], json::array({row}));

    json bad = row;
    bad["status"] = "paused";
    try {
        // The good row comes first, so the bad one has index 1, counted from 0, and the path must
        // name it. The error is caught by hand because its path has to be read.
        QuorvaneMetadata::fromJSON({{"enrolledClients", json::array({row, bad})}});
        ADD_FAILURE() << "expected a decoding error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.path(), "enrolledClients[1]");
    }
}

}  // namespace client_credential_tests
}  // namespace quorvane
