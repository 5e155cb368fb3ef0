/*
 * Tests how a device's connections are turned into reports and sent to the account service. The
 * first tests build metadata documents in memory and check the conversion: order, limits,
 * trimming, and which evidence is passed on. The fixture tests then send reports through a linked
 * client to the fake service and check the body, the behaviour without a live session and the
 * handling of reply statuses. The last one joins both halves, with a reporter that reads a stored
 * document and sends it through the client.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace device_connection_report_tests {

using testing::FakeAccountService;
using testing::thrownBy;

Date at(const char* text) {
    return *platform::parseISO8601(text);
}

// Puts the number in the first eight hex digits, so IDs sort as their numbers do: 3 gives
// 00000003-..., 1003 gives 000003EB-.... The 36 characters and the terminator fit the buffer.
UUID idNumber(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", number);
    return *UUID::parse(text);
}

// The state is left at its default, unverified. The offset of 1000 keeps vault item IDs apart from
// the small connection numbers used here.
Connection connection(int number, std::string label = "Main") {
    Connection made;
    made.id = idNumber(number);
    made.provider = Provider::github;
    made.label = std::move(label);
    made.vaultItemID = idNumber(1000 + number);
    return made;
}

ConnectionVerification verification(Date verifiedAt, std::optional<std::string> label) {
    ConnectionVerification made;
    made.credentialVersion = idNumber(77);
    // This text and the principal ID are recognisable markers; the exact payload comparison below
    // would fail if either got into a report.
    made.keychainAccount = "keychain-account-that-must-not-leave";
    made.providerContractRevision = "1";
    made.verifiedAt = verifiedAt;
    made.principalID = "principal-id-that-must-not-leave";
    made.principalLabel = std::move(label);
    return made;
}

TEST(DeviceConnectionReportTest, ReportsAreSortedCutAndCarryNoIdentifier) {
    QuorvaneMetadata document;
    // Added in descending order and six over the limit: 70 connections go in and 64 reports come
    // out.
    for (int number = 70; number >= 1; --number) {
        document.connections.push_back(connection(number));
    }
    const auto reports = DeviceConnectionReport::reports(document);
    ASSERT_EQ(reports.size(), 64u);

    QuorvaneMetadata ordered;
    // The order follows the IDs, not the labels: sorted by label, "three" would come before "two"
    // and could not be last.
    ordered.connections = {connection(3, "three"), connection(1, "one"), connection(2, "two")};
    const auto three = DeviceConnectionReport::reports(ordered);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].label, "one");
    EXPECT_EQ(three[2].label, "three");
    EXPECT_TRUE(DeviceConnectionReport::reports(QuorvaneMetadata{}).empty());
}

TEST(DeviceConnectionReportTest, OnlyAVerifiedConnectionVouchesForItsAccountAndTime) {
    // Trimming comes before cutting. The two spaces go first and then 100 letters are cut to 96;
    // the other way round, only 94 letters would be left.
    Connection verified = connection(1, "  " + std::string(100, 'L'));
    verified.state = ConnectionState::verified;
    verified.verification = verification(at("2026-01-02T03:04:05Z"), " octo-cat \n");
    // Differs from the time in the verification on purpose: the report must carry the
    // verification's time when there is one.
    verified.lastVerifiedAt = at("2025-01-01T00:00:00Z");
    // The region is passed on with its spaces, unlike the label and the principal label.
    verified.region = " eu ";

    // Without a verification record the time falls back to lastVerifiedAt, and no account is
    // named. The blank label trims to an empty string, and the connection is still reported.
    Connection withoutEvidence = connection(2, "   ");
    withoutEvidence.state = ConnectionState::verified;
    withoutEvidence.lastVerifiedAt = at("2026-03-04T05:06:07Z");

    Connection bare = connection(3);
    bare.state = ConnectionState::verified;

    // Holds full evidence from an earlier success, but the state is no longer verified, so both
    // the account and the time are withheld.
    Connection failed = connection(4);
    failed.state = ConnectionState::failed;
    failed.verification = verification(at("2026-01-02T03:04:05Z"), "old-label");
    failed.lastVerifiedAt = at("2026-01-02T03:04:05Z");

    QuorvaneMetadata document;
    document.connections = {verified, withoutEvidence, bare, failed};
    const auto reports = DeviceConnectionReport::reports(document);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (DeviceConnectionReport{"github", std::string(96, 'L'), "octo-cat",
                                                  at("2026-01-02T03:04:05Z"), " eu "}));
    EXPECT_EQ(reports[1], (DeviceConnectionReport{"github", "", std::nullopt,
                                                  at("2026-03-04T05:06:07Z"), std::nullopt}));
    EXPECT_EQ(reports[2],
              (DeviceConnectionReport{"github", "Main", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(reports[3],
              (DeviceConnectionReport{"github", "Main", std::nullopt, std::nullopt, std::nullopt}));

    // The whole text is compared, which fixes the key order and shows that no further field is
    // present.
    EXPECT_EQ(
        reports[0].payload().dump(),
        R"({"label":")" + std::string(96, 'L') +
            R"(","principalHint":"octo-cat","provider":"github","region":" eu ","verifiedAt":"2026-01-02T03:04:05Z"})");
    // Missing values are written as null, not left out.
    EXPECT_EQ(
        reports[3].payload().dump(),
        R"({"label":"Main","principalHint":null,"provider":"github","region":null,"verifiedAt":null})");
}

TEST(DeviceConnectionReportTest, ARemoteConnectIsReportedAsJustVerified) {
    QuorvaneMetadata document;
    document.connections = {connection(5, "five"), connection(2, "two")};
    // Still unverified itself; the evidence passed beside it is what makes the report verified.
    // Its ID sorts between 2 and 5, so it lands at index 1.
    const Connection arriving = connection(3, "three");
    const auto evidence = verification(at("2026-09-10T08:00:00Z"), "phone-account");
    const auto reports = DeviceConnectionReport::reports(document, arriving, evidence);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], (DeviceConnectionReport{"github", "three", "phone-account",
                                                  at("2026-09-10T08:00:00Z"), std::nullopt}));
    // One already in the document is replaced, not repeated.
    const auto replaced = DeviceConnectionReport::reports(document, connection(5, "new"), evidence);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[1].label, "new");
    // The document is only read: its own entry for connection 5 keeps its state.
    EXPECT_TRUE(document.connections[0].state == ConnectionState::unverified);
}

class DeviceConnectionReportingTest : public testing::AccountClientFixture {};

TEST_F(DeviceConnectionReportingTest, TheWholeListGoesAsOnePut) {
    link();
    std::vector<DeviceConnectionReport> reports;
    // The client applies the limit of 64 itself and keeps the order it is given, so the last entry
    // sent is "key 63".
    for (int index = 0; index < 70; ++index) {
        reports.push_back(
            {"openai", "key " + std::to_string(index), std::nullopt, std::nullopt, std::nullopt});
    }
    reports[0] = {"github", "a/b", "octo", at("2026-01-02T03:04:05Z"), "us"};
    client->reportConnections(reports);
    // An empty list is still sent, as an empty array, and not skipped as having nothing to say.
    client->reportConnections({});

    const auto sent = service.requests("PUT", "/api/device-connections");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].refusal);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const auto body = sent[0].json();
    ASSERT_EQ(body["connections"].size(), 64u);
    EXPECT_EQ(body["connections"][63]["label"], "key 63");
    // The slash in the label is escaped in the body, so the comparison is made on the raw text and
    // not on parsed JSON.
    EXPECT_TRUE(sent[0].body.starts_with(
        R"({"connections":[{"label":"a\/b","principalHint":"octo","provider":"github","region":"us","verifiedAt":"2026-01-02T03:04:05Z"},{"label":"key 1","principalHint":null,)"));
    EXPECT_EQ(sent[1].body, R"({"connections":[]})");
}

TEST_F(DeviceConnectionReportingTest, WithoutALiveSessionNothingIsSent) {
    // Not linked yet, so there is no session at all; the call returns without throwing.
    client->reportConnections({{"github", "Main", std::nullopt, std::nullopt, std::nullopt}});
    link();
    // Moves the clock by exactly the session's lifetime, at which point the session already counts
    // as expired.
    advance(FakeAccountService::sessionLifetime);
    client->reportConnections({});
    EXPECT_TRUE(service.requests("PUT", "/api/device-connections").empty());
}

TEST_F(DeviceConnectionReportingTest, RepliesAreJudgedByStatus) {
    link();
    // A 404 is accepted quietly, while 205 is refused although it is a success status. The 401 row
    // has to stay last: it removes the session, and without one a later row would send nothing and
    // never see its scripted reply.
    const struct {
        int status;
        std::string body;
        std::optional<AccountClientError> thrown;
        bool keepsSession;
    } cases[] = {
        {200, "", std::nullopt, true},
        {202, "", std::nullopt, true},
        {404, R"({"error":"not_found"})", std::nullopt, true},
        {500, "", AccountClientError::serviceUnavailable(), true},
        {205, "", AccountClientError::invalidResponse(), true},
        {401, R"({"error":"invalid_device_session"})", AccountClientError::authorizationRevoked(),
         false},
    };
    for (const auto& [status, body, thrown, keepsSession] : cases) {
        service.script("PUT", "/api/device-connections", FakeAccountService::text(status, body));
        if (thrown) {
            EXPECT_EQ(thrownBy<AccountClientError>([&] { client->reportConnections({}); }), *thrown)
                << status;
        } else {
            EXPECT_NO_THROW(client->reportConnections({})) << status;
        }
        // Looks at the stored record, so a revoked authorization must really delete the session
        // and a failing service must leave it alone.
        EXPECT_EQ(holds(DeviceAccountClient::Key::deviceSession), keepsSession) << status;
    }
}

TEST_F(DeviceConnectionReportingTest, TheReporterSendsTheDocumentAndSwallowsFailures) {
    link();
    auto metadata = std::make_shared<MetadataStore>(temp.path() / "metadata");
    metadata->update([](QuorvaneMetadata& document) {
        document.connections.push_back(connection(9, "from the document"));
    });
    // Connects the stored document to the client: report() reads the metadata, builds the reports
    // and sends them.
    const DeviceConnectionMetadataReporter reporter(metadata, client);
    reporter.report();
    auto sent = service.requests("PUT", "/api/device-connections");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["connections"][0]["label"], "from the document");

    // A failing service, and a document that cannot be read, end quietly.
    service.script("PUT", "/api/device-connections", FakeAccountService::text(500, ""));
    EXPECT_NO_THROW(reporter.report());
    // Overwrites the document with a schema version the store cannot read. The temporary stream
    // closes at the end of the statement, so the bytes are on disk before report() runs.
    std::ofstream(metadata->fileURL()) << R"({"schemaVersion": 9999})";
    EXPECT_NO_THROW(reporter.report());
    // Two requests: the first report and the one answered with 500. The unreadable document sent
    // nothing, not even an empty list.
    EXPECT_EQ(service.requests("PUT", "/api/device-connections").size(), 2u);
}

}  // namespace device_connection_report_tests
}  // namespace quorvane
