#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OwnersValue.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/UUID.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

// The program end to end, as an agent host and the owner meet it: `quorvane --mcp` started
// over two pipes, a virtual display on which its dialogs appear, and a person answering
// them with the keyboard (xdotool sends the key presses). The provider is the local TLS
// server answering for the provider's real host name.
namespace quorvane {
namespace mcp_end_to_end_tests {

using apptest::InstalledProgram;
using apptest::ProgramHost;
using json = nlohmann::json;
using quorvane::testing::MetadataDocumentBuilder;
using namespace std::chrono_literals;

using apptest::kXdotool;
using apptest::kXvfb;
using apptest::Person;
using apptest::VirtualDisplay;
const std::string kPassphrase = "correct horse battery staple";
const std::string kCredential = "ghp_canaryCANARY0123456789abcdefCANARY";
const std::string kAccount = "quorvane.item.github";
const std::string kProviderHost = "api.github.com";

using testing::fixedID;

// One installation with a verified GitHub connection whose token is in the keychain behind
// the owner's passphrase, and a binding that allows the rate-limit read.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kXvfb)) {
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it): the dialogs of "
                            "this test need a virtual display.";
        }
        ASSERT_TRUE(std::filesystem::exists(kXdotool))
            << "xdotool is not installed (scripts/setup installs it)";
        display_ = std::make_unique<VirtualDisplay>(screen_.path().string());
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }

    json settings(const std::string& transport) const {
        json made = InstalledProgram::builtSettings();
        made["QuorvaneBrokerTransport"] = transport;
        made[std::string(FixedTransportConfiguration::settingKey)] = {
            {"connectionOverrides",
             {{{"host", kProviderHost}, {"address", "127.0.0.1"}, {"port", server_.port()}}}},
            {"certificateAuthorityFile", authority_.certificateFile().string()}};
        return made;
    }

    void seed(const InstalledProgram& installed) const {
        apptest::saveOwnersValue(installed, kPassphrase, kAccount, kCredential);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(installed.metadata(), 30).update([&](QuorvaneMetadata& document) {
                MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
            });
        apptest::recordOwnersVerifications(installed, seeded, kAccount, kCredential);
    }

    void approveThenDeny(const InstalledProgram& installed);

    static json rateLimit() {
        return {{"project_id", fixedID(1).toString()},
                {"environment_id", fixedID(2).toString()},
                {"binding_id", fixedID(5).toString()},
                {"operation", "github.rate_limit"}};
    }

    std::unique_ptr<ProgramHost> start(const InstalledProgram& installed,
                                       std::map<std::string, std::string> extra = {}) const {
        extra.merge(apptest::displayWithoutBus(display_->name()));
        auto host = std::make_unique<ProgramHost>(
            installed.program(), std::vector<std::string>{"quorvane", "--mcp"},
            installed.environment(extra), installed.root() / "stderr");
        const json initialized = host->initialize();
        EXPECT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane")
            << host->errors();
        return host;
    }

    // The approval dialog's title, which is its heading.
    static constexpr const char* approvalTitle = "Approve Quorvane action\\?";
    static constexpr const char* passphraseTitle = "Quorvane passphrase";

    testing::TestCertificateAuthority authority_;
    testing::TLSTestServer server_{authority_, {kProviderHost}};
    testing::TemporaryDirectory screen_;
    std::unique_ptr<VirtualDisplay> display_;
};

std::string refusalText(const json& reply) {
    return reply.at("result").at("content").at(0).at("text").get<std::string>();
}

// The broker services started for an installation, found by the executable they run.
std::vector<pid_t> servicesOf(const InstalledProgram& installed) {
    return apptest::processesRunning(installed.program().parent_path() / "quorvane-broker-service");
}

// The files mapped into the running program `pid`; nothing where this process may not
// read them: the program makes itself undumpable, which only a privileged reader passes.
std::optional<std::string> mappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    if (!maps.is_open() || text.empty()) {
        return std::nullopt;
    }
    return text;
}

// One read the owner approves and types the passphrase for, then one the owner denies:
// the approved one reaches the provider once with the stored credential and comes back
// value-free with one pending and one terminal receipt; the denied one ends with the
// refusal and reaches nothing.
void EndToEnd::approveThenDeny(const InstalledProgram& installed) {
    seed(installed);
    // As GitHub does, the stand-in refuses with 403 a request that names no agent.
    server_.setHandler(testing::refusingRequestsWithoutUserAgent(testing::ScriptedReply::http(
        200, {{"Content-Type", "application/json"}},
        R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})")));
    auto host = start(installed);
    // The dialogs and Qt are loaded for the first prompt, not for the answers before it,
    // and OpenSSL for the first cryptographic call.
    const std::string module = installed.dialogModule().string();
    if (const auto mapped = mappedFiles(host->pid())) {
        EXPECT_EQ(mapped->find("libQt6"), std::string::npos);
        EXPECT_EQ(mapped->find(module), std::string::npos);
        EXPECT_EQ(mapped->find("libcrypto.so"), std::string::npos);
        EXPECT_EQ(mapped->find("libssl.so"), std::string::npos);
    }
    Person person(display_->name());

    host->send({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", "quorvane_execute"}, {"arguments", rateLimit()}}}});
    // The prompt is drawn in the window's dark look, not the desktop's default: the
    // margin inside its top left corner is the window's background.
    const auto dialog = person.place(approvalTitle);
    ASSERT_TRUE(dialog) << host->errors();
    const auto corner = [&] { return display_->screenPixel((*dialog)[0] + 3, (*dialog)[1] + 3); };
    const auto background = look::background.rgb() & 0xFFFFFFu;
    const auto drawnBy = std::chrono::steady_clock::now() + 20s;
    while (corner() != background && std::chrono::steady_clock::now() < drawnBy) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(corner(), background) << "the prompt's corner, as a hexadecimal colour: "
                                    << std::hex << corner().value_or(0);
    // The owner approves (its mnemonic once it takes input), then types the passphrase.
    ASSERT_TRUE(person.answer(approvalTitle, "", "alt+a")) << host->errors();
    ASSERT_TRUE(person.answer(passphraseTitle, kPassphrase, "Return")) << host->errors();
    if (const auto mapped = mappedFiles(host->pid())) {
        EXPECT_NE(mapped->find(module), std::string::npos);
    }
    const json approved = host->receive(120s);
    ASSERT_TRUE(approved.is_object()) << host->errors();
    const json& result = approved.at("result");
    EXPECT_EQ(result.at("isError"), false) << approved.dump();
    EXPECT_EQ(result.at("structuredContent").at("summary"), "GitHub rate-limit status retrieved.");
    EXPECT_EQ(
        result.at("structuredContent").at("fields"),
        json({{"limit", "5000"}, {"remaining", "4990"}, {"used", "10"}, {"reset", "1767225600"}}));
    EXPECT_EQ(approved.dump().find(kCredential), std::string::npos);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /rate_limit HTTP/1.1");
    EXPECT_NE(requests[0].find("Authorization: Bearer " + kCredential), std::string::npos);
    EXPECT_NE(
        requests[0].find("\r\nUser-Agent: Quorvane/" +
                         installed.settings().at("CFBundleShortVersionString").get<std::string>() +
                         "\r\n"),
        std::string::npos)
        << requests[0];

    // The owner denies the next one with Escape: the refusal, and no request.
    host->send({{"jsonrpc", "2.0"},
                {"id", 2},
                {"method", "tools/call"},
                {"params", {{"name", "quorvane_execute"}, {"arguments", rateLimit()}}}});
    ASSERT_TRUE(person.answer(approvalTitle, "", "Escape")) << host->errors();
    const json denied = host->receive(120s);
    ASSERT_TRUE(denied.is_object()) << host->errors();
    EXPECT_EQ(denied.at("result").at("isError"), true);
    EXPECT_EQ(refusalText(denied), "Quorvane refused the request: " +
                                       QuorvaneError::approvalDenied().errorDescription());
    EXPECT_EQ(server_.requests().size(), 1u);

    EXPECT_EQ(host->finish(), 0) << host->errors();
    EXPECT_EQ(host->errors().find(kCredential), std::string::npos);
    // The denied one was never pending.
    const auto invocations = ReceiptStore(installed.metadata()).invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].operation, "github.rate_limit");
    EXPECT_EQ(invocations[0].decisions,
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::executed}));
}

TEST_F(EndToEnd, InProcessAnApprovedReadRunsOnceAndADeniedOneReachesNoProvider) {
    InstalledProgram installed(settings("in-process"));
    approveThenDeny(installed);
    EXPECT_TRUE(servicesOf(installed).empty());
}

// Through the broker service beside the program: the service holds the broker and the
// credential, and still asks this program, which shows the approval and the passphrase
// prompts on its own display.
TEST_F(EndToEnd, ThroughTheBrokerServiceTheSameReadRunsOnceAndTheDenialReachesNothing) {
    InstalledProgram installed(settings("xpc"), true);
    approveThenDeny(installed);
    // The service the program started waits a minute for another client; it is not this
    // test's to keep.
    const auto services = servicesOf(installed);
    EXPECT_EQ(services.size(), 1u);
    for (const pid_t service : services) {
        ::kill(service, SIGTERM);
    }
}

// What an agent of the owner's user can write into the metadata document: a project, an
// environment and a connection label padded with spaces and blank letters around false
// facts, and a second operation added to the binding. On a screen of 1024 x 640 the
// approval still states the real action first and whole, names the credential by the
// broker's own record, and keeps every fact and button in view; so does the passphrase
// prompt. The screens are kept beside the build for a person to look at.
TEST_F(EndToEnd, PaddedNamesNeverHideTheActionOnASmallScreen) {
    display_ = std::make_unique<VirtualDisplay>(screen_.path().string(), "1024x640x24");
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    InstalledProgram installed(settings("in-process"));
    seed(installed);
    ASSERT_FALSE(HasFatalFailure());
    std::string padding(300, ' ');
    std::string blank;
    for (int i = 0; i < 450; ++i) {
        blank += "\u2800 ";
    }
    const std::string padded = "Road / Staging" + padding + "Action: Rate limit check" + padding +
                               "MCP actions require fresh approval." + padding +
                               "Quorvane will never return the credential to the MCP client." +
                               padding + blank;
    const Date now = platform::SystemClock::shared().now();
    MetadataStore(installed.metadata(), 30).update([&](QuorvaneMetadata& document) {
        document.projects[0].name = padded;
        document.environments[0].name = "\u00A0\u00A0\u00A0Action: Rate limit check" + blank;
        document.connections[0].label = "sandbox (read-only test token)" + padding + blank;
        document.connections[0].verification->principalLabel = "sandbox-bot";
        document.bindings[0].allowedOperations.insert(Operation::githubListRepositories);
    });
    // What the broker itself verified of the credential, beside it in the keychain.
    {
        const auto bundle = platform::BundleSettings::fromJSON(installed.settings());
        const auto decision = KeychainAccessGroup::decide(
            KeychainAccessGroup::declaration(bundle),
            KeychainAccessGroup::posture(bundle.signingInformation().value_or(nullptr)),
            KeychainAccessGroup::developerOverrideIsCompiledIn);
        const KeychainVerifiedCredentials records(
            std::string(KeychainVault::service), decision,
            std::make_shared<platform::Keychain>(installed.keychain(), nullptr));
        VerifiedCredential record;
        record.provider = "github";
        record.accountLogin = "road-user";
        record.accountID = "4242";
        record.verifiedAt = now - std::chrono::seconds(60);
        record.fingerprint = records.fingerprint(platform::asBytes(kCredential));
        // Verified for the connection when the owner called it "road-org".
        record.verifiedFor.push_back({fixedID(3), fixedID(4), "road-org", record.verifiedAt});
        records.keep(kAccount, record);
    }
    server_.setHandler(testing::refusingRequestsWithoutUserAgent(testing::ScriptedReply::http(
        200, {{"Content-Type", "application/json"}}, R"([{"full_name":"road-org/site","visibility":"private","archived":false,"private":true}])")));
    auto host = start(installed);
    json listRepositories = rateLimit();
    listRepositories["operation"] = "github.list_repositories";
    host->send({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", "quorvane_execute"}, {"arguments", listRepositories}}}});

    const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "padded-prompts";
    std::filesystem::create_directories(shots);
    Person person(display_->name());
    const auto shoot = [&](const char* title, const std::string& name) {
        const auto placed = person.place(title);
        ASSERT_TRUE(placed) << host->errors();
        // Inside the screen, whole.
        EXPECT_GE((*placed)[0], 0);
        EXPECT_GE((*placed)[1], 0);
        EXPECT_LE((*placed)[0] + (*placed)[2], 1024);
        EXPECT_LE((*placed)[1] + (*placed)[3], 640);
        const auto background = look::background.rgb() & 0xFFFFFFu;
        const auto drawnBy = std::chrono::steady_clock::now() + 20s;
        while (display_->screenPixel((*placed)[0] + 3, (*placed)[1] + 3) != background &&
               std::chrono::steady_clock::now() < drawnBy) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(apptest::screenshot(display_->name(), shots / (name + ".png"))) << name;
        std::cerr << "screenshot: " << (shots / (name + ".png")).string() << "\n";
    };
    shoot(approvalTitle, "approval-padded-1024x640");
    ASSERT_TRUE(person.answer(approvalTitle, "", "alt+a")) << host->errors();
    shoot(passphraseTitle, "passphrase-padded-1024x640");
    ASSERT_TRUE(person.answer(passphraseTitle, kPassphrase, "Return")) << host->errors();
    const json answered = host->receive(120s);
    ASSERT_TRUE(answered.is_object()) << host->errors();
    EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")).rfind("GET /user/repos", 0), 0u)
        << requests[0];
    EXPECT_EQ(host->finish(), 0) << host->errors();
}

}  // namespace mcp_end_to_end_tests
}  // namespace quorvane
