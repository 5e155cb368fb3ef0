#include "QuorvanePlatform/KeychainEndpoint.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <algorithm>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "Support/FixedStanding.hpp"
#include "Support/LeftConnections.hpp"
#include "Support/PeerCredentialsSeam.hpp"
#include "Support/TemporaryDirectory.hpp"

// The keychain of a client of the broker service against a real endpoint serving a file
// keychain in a temporary directory, over a real socket.
namespace quorvane::platform {
namespace keychain_endpoint_tests {

using quorvane::testing::TemporaryDirectory;
using namespace std::chrono_literals;
using nlohmann::json;
namespace wire = keychain_wire;

constexpr const char* passphrase = "correct horse battery";
const std::string group = "ABCDE12345.test";
const std::string brokerGroup = "ABCDE12345.test.broker";

std::string textOf(const IPCCallResult& result) {
    return std::string(bodyText(result.body).value_or(""));
}

KeychainItemKey item(std::string account, std::optional<std::string> in = group) {
    return {std::move(in), "com.quorvane.test", std::move(account)};
}

class KeychainEndpointTest : public ::testing::Test {
  protected:
    KeychainEndpointTest()
        : clock(std::make_shared<ManualClock>(Date{} + 1000h)),
          // The service has no prompt of its own: a passphrase comes from the client.
          service(std::make_shared<Keychain>(
              temp.path() / "keychain",
              std::make_shared<OwnerKeyring>(temp.path() / "keychain",
                                             std::make_shared<UnavailableOwnerPrompt>(),
                                             PasswordHashLimits::minimum(), clock),
              clock)),
          directory(RuntimeDirectory::open(temp.path() / "run")),
          endpoint(service, endpointOptions()),
          prompt(std::make_shared<ScriptedOwnerPrompt>()),
          client(std::make_shared<Keychain>([this] { return connect(); }, prompt, clock)) {
        endpoint.listen(directory);
    }

    KeychainEndpoint::Options endpointOptions() {
        KeychainEndpoint::Options options;
        options.refused = [](const KeychainItemKey& key) {
            return key.accessGroup && key.accessGroup->ends_with(".broker");
        };
        options.clock = clock;
        options.connectionsChanged = [this](std::size_t open) { reportedOpen = open; };
        options.prompts = prompts;
        options.standing = standing;
        return options;
    }

    std::shared_ptr<LocalIPCConnection> connect() {
        ++connections;
        return LocalIPCConnection::connect(directory, std::string(KeychainEndpoint::socketName),
                                           RemoteKeychain::limits(),
                                           std::make_shared<WorkerPool>(1, 4));
    }
    // A connection of its own, speaking the wire by hand.
    std::shared_ptr<LocalIPCConnection> raw() {
        auto connection = connect();
        connection->start([](IPCIncomingCall&) { return IPCAnswer{}; });
        return connection;
    }
    static IPCCallResult call(LocalIPCConnection& connection, std::string_view method,
                              const json& value, std::optional<std::string> body = std::nullopt,
                              bool sensitive = true,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<ByteView> bytes;
        if (body) {
            bytes = asBytes(*body);
        }
        return connection.call(method, value, bytes, std::chrono::steady_clock::now() + limit,
                               nullptr, nullptr, sensitive);
    }
    // Until the endpoint counts `open` connections, or the queue `waiting` requests.
    bool eventuallyOpen(std::size_t open) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (reportedOpen.load() != open && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        return reportedOpen.load() == open;
    }
    bool eventuallyWaiting(std::size_t waiting) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (prompts->waiting() != waiting && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        return prompts->waiting() == waiting;
    }
    static std::optional<KeychainStatus> statusOf(const IPCCallResult& result) {
        return wire::decodeStatus(result.value);
    }
    static bool ownerNeeded(const IPCCallResult& result) {
        return result.value.value(std::string(wire::ownerNeededField), false);
    }

    std::string readText(const KeychainItemKey& key, AuthenticationContext* context = nullptr) {
        auto result = client->read(key, context);
        EXPECT_TRUE(result.ok()) << statusCode(result.status) << " " << result.message;
        return result.ok() ? toString(result.value->view()) : std::string();
    }
    void setPassphrase() {
        ASSERT_EQ(client->keyring()->setPassphrase(asBytes(passphrase)), KeychainStatus::success);
    }

    TemporaryDirectory temp;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Keychain> service;
    files::Directory directory;
    std::atomic<std::size_t> reportedOpen{0};
    const std::shared_ptr<OwnerPromptQueue> prompts =
        std::make_shared<OwnerPromptQueue>(OwnerPromptQueue::Timing{
            std::chrono::milliseconds(200), std::chrono::seconds(5), std::chrono::seconds(5),
            std::chrono::seconds(60), std::chrono::milliseconds(1500)});
    const std::shared_ptr<quorvane::testing::FixedStanding> standing =
        std::make_shared<quorvane::testing::FixedStanding>();
    KeychainEndpoint endpoint;
    std::shared_ptr<ScriptedOwnerPrompt> prompt;
    std::atomic<int> connections{0};
    std::shared_ptr<Keychain> client;
};

TEST_F(KeychainEndpointTest, EveryItemCallAnswersAsTheFilesDo) {
    setPassphrase();
    const auto plain = item("plain");
    const auto guarded = item("guarded");
    const auto implicit = item("implicit", std::nullopt);
    struct Step {
        const char* name;
        std::function<KeychainStatus()> run;
        KeychainStatus expected;
    };
    auto read = [&](const KeychainItemKey& key) { return client->read(key).status; };
    // Every write and attribute read goes with the owner's answer: the first asks, and the
    // rest reuse it within its window.
    AuthenticationContext writing(clock);
    writing.setLocalizedReason("Save the test's items.");
    prompt->enqueuePassphrase(passphrase);
    const std::vector<Step> steps = {
        {"read of nothing", [&] { return read(plain); }, KeychainStatus::itemNotFound},
        {"attributes of nothing", [&] { return client->attributes(plain, &writing).status; },
         KeychainStatus::itemNotFound},
        {"update of nothing", [&] { return client->update(plain, asBytes("x"), &writing); },
         KeychainStatus::itemNotFound},
        {"add",
         [&] {
             return client->add(plain, asBytes("first"), KeychainAccess::afterFirstUnlock, "Label",
                                &writing);
         },
         KeychainStatus::success},
        {"duplicate add",
         [&] {
             return client->add(plain, asBytes("second"), KeychainAccess::afterFirstUnlock, {},
                                &writing);
         },
         KeychainStatus::duplicateItem},
        {"update", [&] { return client->update(plain, asBytes("updated"), &writing); },
         KeychainStatus::success},
        {"rename while named as the caller read it",
         [&] { return client->rename(plain, "Renamed", "{\"item\":\"1\"}", &writing, ""); },
         KeychainStatus::success},
        {"rename once named otherwise",
         [&] { return client->rename(plain, "Taken", "{\"item\":\"2\"}", &writing, ""); },
         KeychainStatus::itemNotFound},
        {"rename of nothing",
         [&] { return client->rename(item("absent"), "Absent", "{}", &writing); },
         KeychainStatus::itemNotFound},
        {"add to the implicit group",
         [&] { return client->add(implicit, {}, KeychainAccess::afterFirstUnlock, {}, &writing); },
         KeychainStatus::success},
        {"add of an owner-presence item",
         [&] {
             return client->add(guarded, asBytes("secret"), KeychainAccess::ownerPresence, {},
                                &writing);
         },
         KeychainStatus::success},
        {"cancelled prompt",
         [&] {
             prompt->enqueueCancel();
             return read(guarded);
         },
         KeychainStatus::userCanceled},
        {"wrong passphrase",
         [&] {
             prompt->enqueuePassphrase("not the passphrase");
             return read(guarded);
         },
         KeychainStatus::authFailed},
        {"no prompt",
         [&] {
             prompt->setAvailable(false);
             const auto status = read(guarded);
             prompt->setAvailable(true);
             return status;
         },
         KeychainStatus::interactionNotAllowed},
        {"remove", [&] { return client->remove(plain, &writing); }, KeychainStatus::success},
        {"remove of nothing", [&] { return client->remove(plain, &writing); },
         KeychainStatus::success},
        {"read of the removed", [&] { return read(plain); }, KeychainStatus::itemNotFound},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.run(), step.expected);
        if (std::string_view(step.name) == "update") {
            EXPECT_EQ(readText(plain), "updated");
            // What the client wrote is what the service's files hold.
            EXPECT_EQ(toString(service->read(plain).value->view()), "updated");
            auto attributes = client->attributes(plain, &writing);
            ASSERT_TRUE(attributes.ok());
            EXPECT_EQ(attributes.value->label, "Label");
            EXPECT_EQ(attributes.value->access, KeychainAccess::afterFirstUnlock);
            EXPECT_EQ(attributes.value->created, service->attributes(plain).value->created);
        }
        if (std::string_view(step.name) == "rename once named otherwise") {
            // The first rename went through, the value untouched; the second changed nothing.
            const auto attributes = service->attributes(plain);
            ASSERT_TRUE(attributes.ok());
            EXPECT_EQ(attributes.value->label, "Renamed");
            EXPECT_EQ(attributes.value->generic, "{\"item\":\"1\"}");
            EXPECT_EQ(readText(plain), "updated");
        }
    }
    EXPECT_EQ(readText(implicit), "");
    EXPECT_EQ(client->attributes(guarded, &writing).value->access, KeychainAccess::ownerPresence);
    EXPECT_EQ(prompt->reasonsShown().front(), "Save the test's items.");
    EXPECT_FALSE(writing.holdsOwnerKey());
    EXPECT_EQ(client->read(guarded, &writing).status, KeychainStatus::userCanceled)
        << "an answer for writes opens no protected value (and the empty script cancels)";
    prompt->enqueuePassphrase(passphrase);
    AuthenticationContext reading(clock);
    reading.setLocalizedReason("Read the guarded value.");
    EXPECT_EQ(readText(guarded, &reading), "secret");
    // The reads' wrong passphrase is told at the next prompt, which the right one clears.
    EXPECT_NE(prompt->reasonsShown().back().find("Read the guarded value."), std::string::npos);
    EXPECT_NE(prompt->reasonsShown().back().find("1 wrong passphrase was typed"),
              std::string::npos)
        << prompt->reasonsShown().back();
    EXPECT_EQ(client->keyring()->passphraseAttempts().failedSinceUnlock, 0u);
    EXPECT_EQ(prompt->promptCount(), 5u)
        << "the owner is asked once for the writes and once for each of those reads";
}

TEST_F(KeychainEndpointTest, TheOwnerKeyringIsTheServicesAndItsFileNeverMoves) {
    auto& keyring = *client->keyring();
    EXPECT_FALSE(keyring.hasPassphrase());
    EXPECT_FALSE(keyring.canAuthenticateOwner());
    EXPECT_EQ(keyring.publicKey().status, KeychainStatus::notAvailable);
    EXPECT_EQ(client->add(item("early"), asBytes("v"), KeychainAccess::ownerPresence),
              KeychainStatus::notAvailable);
    EXPECT_EQ(keyring.setPassphrase(asBytes("short")), KeychainStatus::param);
    setPassphrase();
    EXPECT_EQ(keyring.setPassphrase(asBytes("another passphrase")), KeychainStatus::duplicateItem);
    EXPECT_TRUE(keyring.hasPassphrase());
    EXPECT_TRUE(keyring.canAuthenticateOwner());
    EXPECT_EQ(keyring.publicKey().value, service->keyring()->publicKey().value);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "keychain" / "owner.key"));

    const auto key = item("kept");
    prompt->enqueuePassphrase(passphrase);
    ASSERT_EQ(client->add(key, asBytes("kept value"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    const Bytes before = files::readFile(temp.path() / "keychain" / "owner.key");
    EXPECT_EQ(keyring.changePassphrase(asBytes("wrong"), asBytes("new passphrase")),
              KeychainStatus::authFailed);
    EXPECT_EQ(files::readFile(temp.path() / "keychain" / "owner.key"), before);
    ASSERT_EQ(keyring.changePassphrase(asBytes(passphrase), asBytes("new passphrase")),
              KeychainStatus::success);
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(client->read(key).status, KeychainStatus::authFailed);
    prompt->enqueuePassphrase("new passphrase");
    EXPECT_EQ(readText(key), "kept value");
    prompt->setAvailable(false);
    EXPECT_FALSE(keyring.canAuthenticateOwner()) << "the prompt is this process's own";
}

TEST_F(KeychainEndpointTest, BrokerOnlyItemsAreNeverServed) {
    const auto key = item("grant-signing-key.v1", brokerGroup);
    ASSERT_EQ(service->add(key, asBytes("signing key"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    const auto other = item("other", brokerGroup);
    EXPECT_EQ(client->add(other, asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::authFailed);
    EXPECT_EQ(client->update(key, asBytes("forged")), KeychainStatus::authFailed);
    EXPECT_EQ(client->remove(key), KeychainStatus::authFailed);
    EXPECT_EQ(prompt->promptCount(), 0u) << "a refused item troubles nobody";
    for (const auto& result : {client->read(key).message, client->attributes(key).message}) {
        EXPECT_EQ(result, KeychainEndpoint::refusedItemMessage);
    }
    EXPECT_EQ(client->read(key).status, KeychainStatus::authFailed);
    EXPECT_FALSE(client->read(key).value);
    // The service's own brokers still have it, untouched; nothing was added beside it.
    EXPECT_EQ(toString(service->read(key).value->view()), "signing key");
    EXPECT_EQ(service->read(other).status, KeychainStatus::itemNotFound);
}

TEST_F(KeychainEndpointTest, AnAuthenticationLeavesAHandleHereAndTheOwnerKeyAtTheService) {
    setPassphrase();
    const auto covered = item("covered");
    const auto other = item("other");
    ASSERT_EQ(service->add(covered, asBytes("c"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    ASSERT_EQ(service->add(other, asBytes("o"), KeychainAccess::ownerPresence),
              KeychainStatus::success);

    AuthenticationContext context(clock);
    prompt->enqueuePassphrase(passphrase);
    ASSERT_EQ(client->keyring()->evaluate(context, "Approve the action.", {"covered"}),
              KeychainStatus::success);
    EXPECT_EQ(context.accounts(), std::set<std::string>{"covered"});
    EXPECT_EQ(context.localizedReason(), "Approve the action.");
    EXPECT_FALSE(context.holdsOwnerKey()) << "only the service's handle is here";
    EXPECT_EQ(client->keyring()->privateKeyForRead(&context, "covered").status,
              KeychainStatus::authFailed);

    EXPECT_EQ(readText(covered, &context), "c");
    clock->advance(AuthenticationContext::unlockWindow);
    EXPECT_EQ(readText(covered, &context), "c");
    EXPECT_EQ(prompt->promptCount(), 1u) << "no second prompt inside the window";
    EXPECT_EQ(client->read(other, &context).status, KeychainStatus::userCanceled)
        << "an account outside the context asks again (and the empty script cancels)";
    clock->advance(1ms);
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(readText(covered, &context), "c");
    EXPECT_EQ(prompt->promptCount(), 3u) << "after the window the owner is asked again";

    AuthenticationContext failed(clock);
    prompt->enqueuePassphrase("not the passphrase");
    EXPECT_EQ(client->keyring()->evaluate(failed, "r", {"covered"}), KeychainStatus::authFailed);
    EXPECT_FALSE(failed.evaluatedAt());
    prompt->enqueueCancel();
    EXPECT_EQ(client->keyring()->evaluate(failed, "r", {"covered"}), KeychainStatus::userCanceled);

    context.invalidate();
    EXPECT_EQ(client->read(covered, &context).status, KeychainStatus::authFailed);
    EXPECT_EQ(client->keyring()->evaluate(context, "again", {"covered"}),
              KeychainStatus::authFailed);
}

TEST_F(KeychainEndpointTest, AHandleOpensItemsOnlyOnItsConnectionAndWithinItsWindow) {
    setPassphrase();
    const auto key = item("covered");
    ASSERT_EQ(service->add(key, asBytes("c"), KeychainAccess::ownerPresence),
              KeychainStatus::success);
    auto first = raw();
    auto handed = call(*first, wire::authenticateMethod, {{"accounts", {"covered"}}}, passphrase);
    ASSERT_EQ(statusOf(handed), KeychainStatus::success);
    ASSERT_TRUE(handed.body && handed.body->sensitive());
    const std::string handle(bodyText(handed.body).value());
    EXPECT_EQ(handle.size(), wire::handleBytes);

    auto request = wire::encodeKey(key);
    request[std::string(wire::proofField)] = wire::handleProof;
    auto read = call(*first, wire::readMethod, request, handle);
    ASSERT_EQ(statusOf(read), KeychainStatus::success);
    ASSERT_TRUE(read.body && read.body->sensitive()) << "a value travels only as a secret";
    EXPECT_EQ(textOf(read), "c");
    EXPECT_EQ(read.value.dump().find("\"c\""), std::string::npos);

    // Another connection must authenticate itself: the handle is nobody's there.
    auto second = raw();
    auto elsewhere = call(*second, wire::readMethod, request, handle);
    EXPECT_TRUE(ownerNeeded(elsewhere));
    EXPECT_FALSE(elsewhere.body);
    // Nor does a handle taken as a passphrase, or a body that is not a secret, open it.
    auto plainBody = call(*first, wire::readMethod, request, handle, false);
    EXPECT_EQ(statusOf(plainBody), KeychainStatus::param);
    EXPECT_FALSE(plainBody.body);

    clock->advance(AuthenticationContext::unlockWindow + 1ms);
    auto late = call(*first, wire::readMethod, request, handle);
    EXPECT_TRUE(ownerNeeded(late));
    EXPECT_FALSE(late.body);

    // On the client, a context whose connection ended holds nothing the service takes.
    AuthenticationContext context(clock);
    prompt->enqueuePassphrase(passphrase);
    ASSERT_EQ(client->keyring()->evaluate(context, "r", {"covered"}), KeychainStatus::success);
    ASSERT_EQ(readText(key, &context), "c");
    client.reset();
    client = std::make_shared<Keychain>([this] { return connect(); }, prompt, clock);
    EXPECT_EQ(client->read(key, &context).status, KeychainStatus::userCanceled)
        << "the owner is asked again (and the empty script cancels)";
}

TEST_F(KeychainEndpointTest, OversizedFramesAndConnectionsBeyondTheLimitAreRefused) {
    setPassphrase();
    const auto key = item("plain");
    ASSERT_EQ(service->add(key, asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    {
        // A frame announcing more than the limit ends the connection from its prefix.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path =
            (temp.path() / "run" / std::string(KeychainEndpoint::socketName)).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const auto body =
            static_cast<std::uint32_t>(KeychainEndpoint::limits().maximumBodyBytes + 1);
        const std::uint8_t prefix[8] = {0,
                                        0,
                                        0,
                                        40,
                                        std::uint8_t(body >> 24),
                                        std::uint8_t(body >> 16),
                                        std::uint8_t(body >> 8),
                                        std::uint8_t(body)};
        ASSERT_EQ(::send(fd, prefix, sizeof prefix, MSG_NOSIGNAL), 8);
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "the endpoint closed it";
        ::close(fd);
    }
    {
        // A value beyond the limit is never sent, and the call says so.
        const std::string huge(KeychainEndpoint::limits().maximumBodyBytes + 1, 'x');
        AuthenticationContext writing(clock);
        prompt->enqueuePassphrase(passphrase);
        EXPECT_EQ(client->update(key, asBytes(huge), &writing), KeychainStatus::io);
        EXPECT_EQ(readText(key), "v");
    }
    // Connections are capped per process as the broker's are: this process holds the
    // client's and opens more, each served once, until the next is turned away with the
    // sentence; those served go on being served.
    const std::size_t cap = KeychainEndpoint::limits().maximumConnectionsPerProcess;
    std::vector<std::shared_ptr<LocalIPCConnection>> open;
    for (;;) {
        auto connection = raw();
        const auto answer = call(*connection, wire::hasPassphraseMethod, json::object());
        if (!answer.replied()) {
            const auto refusal = connection->refusal();
            ASSERT_TRUE(refusal) << "the connection beyond the cap is told why";
            EXPECT_EQ(refusal->what(), std::string(LocalIPCListener::processLimitSentence));
            break;
        }
        open.push_back(connection);
        ASSERT_LT(open.size(), cap) << "no refusal at the cap";
    }
    EXPECT_EQ(open.size() + 1, cap);
    EXPECT_EQ(reportedOpen.load(), cap);
    EXPECT_EQ(statusOf(call(*open.front(), wire::hasPassphraseMethod, json::object())),
              KeychainStatus::success);
    for (auto& connection : open) {
        connection->close();
    }
    // The endpoint hears each close within milliseconds; the bound only ends a failing wait.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (reportedOpen.load() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(reportedOpen.load(), 1u) << "only the client's own connection is left";
    EXPECT_EQ(readText(key), "v");
}

// A process of the owner's user that speaks the wire itself cannot change an item, nor
// learn of one, without the owner: neither with no proof, nor with a handle given on
// another connection, nor with a wrong passphrase; nothing in the files changes.
TEST_F(KeychainEndpointTest, WritesWithoutTheOwnersProofChangeNothing) {
    setPassphrase();
    const auto kept = item("github-token");
    ASSERT_EQ(service->add(kept, asBytes("the owner's token"), KeychainAccess::ownerPresence,
                           "GitHub"),
              KeychainStatus::success);
    // Every item file of the group, as it is before the attempts.
    auto itemFiles = [&] {
        std::map<std::string, Bytes> found;
        const auto groupDirectory = temp.path() / "keychain" / crypto::sha256Hex(*kept.accessGroup);
        for (const auto& entry : std::filesystem::directory_iterator(groupDirectory)) {
            if (entry.path().filename() != "keychain.lock") {
                found[entry.path().filename().string()] = files::readFile(entry.path());
            }
        }
        return found;
    };
    const auto before = itemFiles();
    ASSERT_EQ(before.size(), 1u);
    auto other = raw();
    auto handed = call(*other, wire::authenticateMethod, {{"accounts", json::array()}}, passphrase);
    ASSERT_EQ(statusOf(handed), KeychainStatus::success);
    const std::string foreignHandle(bodyText(handed.body).value());

    struct Attempt {
        const char* what;
        std::string_view method;
        std::optional<std::string> value;
    };
    const std::vector<Attempt> attempts = {
        {"replace", wire::updateMethod, "the agent's token"},
        {"plant", wire::addMethod, "the agent's token"},
        {"delete", wire::removeMethod, std::nullopt},
        {"look", wire::attributesMethod, std::nullopt},
        {"rename", wire::renameMethod, std::nullopt},
    };
    auto agent = raw();
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        auto request = wire::encodeKey(attempt.method == wire::addMethod ? item("planted") : kept);
        request["access"] = static_cast<int>(KeychainAccess::afterFirstUnlock);
        auto bare = call(*agent, attempt.method, request, attempt.value);
        EXPECT_EQ(statusOf(bare), KeychainStatus::interactionNotAllowed);
        EXPECT_TRUE(ownerNeeded(bare));
        for (const auto& [kind, proof] :
             {std::pair{wire::handleProof, foreignHandle},
              std::pair{wire::passphraseProof, std::string("not the passphrase")}}) {
            auto proven = request;
            proven[std::string(wire::proofField)] = kind;
            proven[std::string(wire::proofLengthField)] = proof.size();
            auto answer = call(*agent, attempt.method, proven, proof + attempt.value.value_or(""));
            EXPECT_NE(statusOf(answer), KeychainStatus::success) << kind;
            EXPECT_FALSE(answer.value.contains("label")) << kind;
        }
    }
    EXPECT_EQ(itemFiles(), before);
    EXPECT_EQ(service->read(item("planted")).status, KeychainStatus::itemNotFound);

    // The owner's own answer, on the connection it was given on, changes the item.
    auto request = wire::encodeKey(kept);
    request[std::string(wire::proofField)] = wire::handleProof;
    request[std::string(wire::proofLengthField)] = foreignHandle.size();
    EXPECT_EQ(statusOf(call(*other, wire::updateMethod, request, foreignHandle + "rotated")),
              KeychainStatus::success);
    // The agent's wrong passphrases made the next one wait; after it the owner reads.
    clock->advance(OwnerKeyring::longestAttemptWait);
    AuthenticationContext reading(clock);
    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(readText(kept, &reading), "rotated");
}

// Wrong passphrases are counted where the keychain's files are, and past the free ones each
// waits: one that comes too soon is refused unchecked, even the right one, until the wait
// is over; the owner's prompt tells of them; an unlock clears them. A connection that had
// too many refused is cut off.
TEST_F(KeychainEndpointTest, WrongPassphrasesWaitAndAreToldAtTheNextUnlock) {
    setPassphrase();
    auto guess = [&](LocalIPCConnection& connection, const std::string& passphraseGuess) {
        return call(connection, wire::authenticateMethod, {{"accounts", json::array()}},
                    passphraseGuess);
    };
    auto agent = raw();
    for (std::size_t attempt = 1; attempt <= OwnerKeyring::freeFailedAttempts; ++attempt) {
        EXPECT_EQ(statusOf(guess(*agent, "guess " + std::to_string(attempt))),
                  KeychainStatus::authFailed);
    }
    // The next comes at once: refused before it is checked, the right one too.
    auto early = guess(*agent, passphrase);
    EXPECT_EQ(statusOf(early), KeychainStatus::authFailed);
    EXPECT_EQ(wire::decodeMessage(early.value), OwnerKeyring::waitSentence(1s));
    const auto counted = client->keyring()->passphraseAttempts();
    EXPECT_EQ(counted.failedSinceUnlock, OwnerKeyring::freeFailedAttempts)
        << "a refusal unchecked is no new failure";
    EXPECT_EQ(counted.retryAfter, 1s);
    // The count is the files', so a keyring made anew (a restarted service) keeps it.
    OwnerKeyring restarted(temp.path() / "keychain", nullptr, PasswordHashLimits::minimum(), clock);
    EXPECT_EQ(restarted.passphraseAttempts().failedSinceUnlock, OwnerKeyring::freeFailedAttempts);

    // The fifth refusal on one connection cuts it off.
    auto last = guess(*agent, "guess 5");
    EXPECT_TRUE(last.value.value(std::string(wire::cutOffField), false));
    EXPECT_EQ(wire::decodeMessage(last.value), KeychainEndpoint::cutOffMessage);
    EXPECT_FALSE(guess(*agent, passphrase).replied());
    EXPECT_FALSE(agent->isOpen());

    // The owner is told at the prompt, and once the wait is over the passphrase is checked.
    clock->advance(1s);
    AuthenticationContext owner(clock);
    prompt->enqueuePassphrase(passphrase);
    ASSERT_EQ(client->keyring()->evaluate(owner, "Approve the action.", {}),
              KeychainStatus::success);
    const std::string shown = prompt->reasonsShown().back();
    EXPECT_EQ(shown.rfind("Approve the action.\n\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("3 wrong passphrases were typed since Quorvane was last unlocked"),
              std::string::npos)
        << shown;
    EXPECT_EQ(client->keyring()->passphraseAttempts().failedSinceUnlock, 0u);
    EXPECT_EQ(restarted.passphraseAttempts().failedSinceUnlock, 0u);
}

// Every check of one keychain reads the count the one before it left, whichever road it
// comes by: the endpoint's connections and the service's own prompts (its brokers'). Sixteen
// wrong answers at once, just as a wait ends, get one check between them; the rest are
// refused unchecked and count nothing.
TEST_F(KeychainEndpointTest, ParallelWrongPassphrasesGetOneCheckBetweenThemOnceAWaitEnds) {
    setPassphrase();
    auto& keyring = *service->keyring();
    auto first = raw();
    for (std::size_t attempt = 1; attempt <= OwnerKeyring::freeFailedAttempts; ++attempt) {
        ASSERT_EQ(statusOf(call(*first, wire::authenticateMethod, {{"accounts", json::array()}},
                                "wrong " + std::to_string(attempt))),
                  KeychainStatus::authFailed);
    }
    clock->advance(1s);
    ASSERT_EQ(keyring.passphraseAttempts().retryAfter, 0s);

    first->close();

    // The broker's road: a keyring of the service's, asking its caller; and connections of
    // the endpoint's, as many as one process may open.
    auto answers = std::make_shared<ScriptedOwnerPrompt>();
    OwnerKeyring brokers(temp.path() / "keychain", answers, PasswordHashLimits::minimum(), clock);
    constexpr int sessions = 16;
    constexpr int connected = 6;
    for (int index = connected; index < sessions; ++index) {
        answers->enqueuePassphrase("a wrong passphrase");
    }
    std::vector<std::shared_ptr<LocalIPCConnection>> agents;
    for (int index = 0; index < connected; ++index) {
        agents.push_back(raw());
    }
    std::latch together(sessions);
    std::mutex mutex;
    std::vector<std::string> endpointMessages;
    std::vector<KeychainStatus> statuses;
    std::vector<std::thread> threads;
    for (int index = 0; index < sessions; ++index) {
        threads.emplace_back([&, index] {
            together.arrive_and_wait();
            if (index < connected) {
                const auto answer = call(*agents[index], wire::authenticateMethod,
                                         {{"accounts", json::array()}}, "a wrong passphrase");
                std::lock_guard guard(mutex);
                statuses.push_back(statusOf(answer).value_or(KeychainStatus::io));
                endpointMessages.push_back(wire::decodeMessage(answer.value));
            } else {
                AuthenticationContext context(clock);
                const auto status = brokers.evaluate(context, "Approve the action.", {});
                std::lock_guard guard(mutex);
                statuses.push_back(status);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto status : statuses) {
        EXPECT_EQ(status, KeychainStatus::authFailed);
    }
    // One was checked and counted; every other came inside the wait it began, and the
    // connections were told so.
    EXPECT_EQ(statuses.size(), static_cast<std::size_t>(sessions));
    EXPECT_EQ(keyring.passphraseAttempts().failedSinceUnlock, OwnerKeyring::freeFailedAttempts + 1);
    EXPECT_EQ(keyring.passphraseAttempts().retryAfter, 2s);
    EXPECT_EQ(std::count(endpointMessages.begin(), endpointMessages.end(),
                         OwnerKeyring::waitSentence(2s)),
              connected);
}

// A count that cannot be written checks nothing: with a file size limit that cuts every
// write short (and its signal ignored, so the process goes on), neither a right nor a
// wrong passphrase is checked, and each is refused with a sentence.
TEST_F(KeychainEndpointTest, APassphraseWhoseCountCannotBeWrittenIsNotChecked) {
    setPassphrase();
    auto& keyring = *service->keyring();
    auto agent = raw();
    auto check = [&](const std::string& guess) {
        return call(*agent, wire::authenticateMethod, {{"accounts", json::array()}}, guess);
    };
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const auto right = check(passphrase);
    const auto wrong = check("a wrong passphrase");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    for (const auto* result : {&right, &wrong}) {
        EXPECT_EQ(statusOf(*result), KeychainStatus::io);
        EXPECT_TRUE(!result->body || result->body->size() == 0) << "no handle was given";
        const std::string message = wire::decodeMessage(result->value);
        EXPECT_NE(message.find("could not keep its count of wrong passphrases"), std::string::npos)
            << message;
    }
    EXPECT_EQ(keyring.passphraseAttempts().failedSinceUnlock, 0u);
    EXPECT_EQ(statusOf(check(passphrase)), KeychainStatus::success);
}

// Two processes that each show a prompt of their own take turns at the service: the
// second waits until the first's prompt is answered, the first hears that one waits, and a
// process that goes lets its turn go with it. Neither prompt says it follows another
// request's: the service read no answer of either.
TEST_F(KeychainEndpointTest, ProcessesShowingPromptsOfTheirOwnTakeTurnsAtTheService) {
    using Clock = std::chrono::steady_clock;
    auto first = client->takePromptTurn(Clock::now() + 5s, nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->prompt().given());
    ASSERT_TRUE(first->prompt().waiting);
    EXPECT_EQ(first->prompt().waiting->count(), 0u);

    auto other = std::make_shared<Keychain>([this] { return connect(); }, prompt, clock);
    std::optional<HeldPromptTurn> second;
    std::atomic<bool> given = false;
    std::thread waiting([&] {
        second = other->takePromptTurn(Clock::now() + 20s, nullptr);
        given = true;
    });
    const auto heard = Clock::now() + 10s;
    while (first->prompt().waiting->count() != 1 && Clock::now() < heard) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(first->prompt().waiting->count(), 1u) << "told over its connection";
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(given.load());
    first->end(false);
    waiting.join();
    ASSERT_TRUE(second);
    // What a process says of its own prompt is no answer the service read: the next prompt
    // does not say it follows another request's.
    EXPECT_EQ(second->prompt().follows, PromptTurn::Follows::nothing);
    EXPECT_NE(second->prompt().requestCode, first->prompt().requestCode);

    // The second process goes without ending its turn: its connection's end lets it go.
    other.reset();
    auto third = client->takePromptTurn(Clock::now() + 10s, nullptr);
    EXPECT_TRUE(third);
    second.reset();
}

// A process's own prompt the owner answered with the passphrase, which opened the keyring
// over its connection while it held its turn, is an answer the service read itself: the
// next process's prompt says it is another request. A wrong passphrase answers nothing.
TEST_F(KeychainEndpointTest, APassphraseThatOpenedTheKeyringDuringATurnIsAnAnswer) {
    using Clock = std::chrono::steady_clock;
    setPassphrase();
    // The wrong one first: an answer counts for the prompts that follow it a moment later.
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "the right passphrase" : "a wrong one");
        auto asking = raw();
        const auto taken = call(*asking, wire::awaitTurnMethod, json::object());
        ASSERT_EQ(statusOf(taken), KeychainStatus::success);
        const PromptTurn turn = decodePromptTurn(taken.value);
        ASSERT_TRUE(turn.given());
        const auto checked = call(*asking, wire::authenticateMethod, {{"accounts", json::array()}},
                                  right ? passphrase : std::string("a wrong passphrase"));
        EXPECT_EQ(statusOf(checked), right ? KeychainStatus::success : KeychainStatus::authFailed);
        ASSERT_EQ(statusOf(call(*asking, wire::endTurnMethod, {{"turn", turn.number}})),
                  KeychainStatus::success);
        auto next = client->takePromptTurn(Clock::now() + 10s, nullptr);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->prompt().follows, right ? PromptTurn::Follows::anotherRequest
                                                : PromptTurn::Follows::nothing);
        next->end(false);
        std::this_thread::sleep_for(600ms);
    }
}

// A process that ends its turn saying its owner approved keeps nothing by it: another
// process that waits goes next, and the first one's next turn comes after. A process that
// takes its turn and shows nothing holds it only until another process has waited the
// contested time: it is told its turn lapsed, and the one waiting goes.
TEST_F(KeychainEndpointTest, AProcessKeepsNoTurnOnItsOwnWordAndOneThatShowsNothingLapses) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    played.as(201);
    auto hoarder = raw();
    ASSERT_TRUE(eventuallyOpen(1));
    played.as(202);
    auto other = std::make_shared<Keychain>([this] { return connect(); }, prompt, clock);

    const auto first = call(*hoarder, wire::awaitTurnMethod, json::object());
    ASSERT_EQ(statusOf(first), KeychainStatus::success);
    const PromptTurn hoarded = decodePromptTurn(first.value);
    ASSERT_TRUE(hoarded.given());
    std::optional<HeldPromptTurn> shown;
    std::thread waiting([&] { shown = other->takePromptTurn(Clock::now() + 20s, nullptr); });
    ASSERT_TRUE(eventuallyWaiting(1));
    // "Approved", says the hoarder, and asks again at once.
    ASSERT_EQ(statusOf(call(*hoarder, wire::endTurnMethod,
                            {{"turn", hoarded.number}, {"approved", true}})),
              KeychainStatus::success);
    auto again = std::async(std::launch::async, [&] {
        return call(*hoarder, wire::awaitTurnMethod, json::object(), std::nullopt, true, 30s);
    });
    waiting.join();
    ASSERT_TRUE(shown) << "the other process did not get the next turn";
    EXPECT_EQ(shown->prompt().follows, PromptTurn::Follows::nothing);
    EXPECT_NE(shown->prompt().requestCode, hoarded.requestCode);

    // The other shows nothing and never ends its turn: once the hoarder has waited the
    // contested time, that turn lapses, its process hears it, and the hoarder goes.
    ASSERT_TRUE(eventuallyWaiting(1));
    const auto contested = Clock::now();
    ASSERT_EQ(again.wait_for(10s), std::future_status::ready) << "the turn never lapsed";
    EXPECT_GE(Clock::now() - contested, 1400ms);
    const PromptTurn next = decodePromptTurn(again.get().value);
    ASSERT_TRUE(next.given());
    EXPECT_NE(next.requestCode, hoarded.requestCode);
    // The lapsed turn was answered by nobody.
    EXPECT_EQ(next.follows, PromptTurn::Follows::nothing);
    const auto told = Clock::now() + 5s;
    while (!shown->lapsed() && Clock::now() < told) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(shown->lapsed()) << "the process whose turn lapsed was not told";
}

// Eight processes that each keep their eight connections waiting for a turn fill every
// place the endpoint has, and as many waits as it runs: the owner's program that connects
// next is served all the same, in the place of a connection that only waited, and its own
// wait for a turn takes the place of one of the process that waits most, and is given after
// at most one turn of each process ahead of it.
TEST_F(KeychainEndpointTest, WaitersForATurnCannotKeepTheOwnersProgramsOut) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    const std::size_t perProcess = KeychainEndpoint::limits().maximumConnectionsPerProcess;
    const std::size_t processes = KeychainEndpoint::maximumConnections / perProcess;
    played.as(299);
    auto holder = raw();
    ASSERT_TRUE(eventuallyOpen(1));
    ASSERT_EQ(statusOf(call(*holder, wire::awaitTurnMethod, json::object())),
              KeychainStatus::success);
    std::vector<std::shared_ptr<LocalIPCConnection>> waiters;
    std::vector<std::future<IPCCallResult>> waits;
    for (std::size_t process = 0; process < processes; ++process) {
        played.as(static_cast<pid_t>(300 + process));
        for (std::size_t index = 0;
             index < perProcess && waiters.size() + 1 < KeychainEndpoint::maximumConnections;
             ++index) {
            waiters.push_back(raw());
            ASSERT_TRUE(eventuallyOpen(waiters.size() + 1));
            waits.push_back(std::async(std::launch::async, [connection = waiters.back()] {
                return call(*connection, wire::awaitTurnMethod, json::object(), std::nullopt,
                            true, 60s);
            }));
        }
    }
    // As many wait as the endpoint runs waits; the others were refused at once.
    ASSERT_TRUE(eventuallyWaiting(KeychainEndpoint::maximumWaitingTurns));
    ASSERT_EQ(reportedOpen.load(), KeychainEndpoint::maximumConnections);

    played.as(400);
    EXPECT_EQ(client->read(item("absent")).status, KeychainStatus::itemNotFound)
        << "the owner's program was turned away";
    // The endpoint closed it before it served the owner's program; this side hears of the
    // close a moment later.
    const auto closedCount = [&] {
        return std::count_if(waiters.begin(), waiters.end(),
                             [](const auto& c) { return !c->isOpen(); });
    };
    for (const auto until = Clock::now() + 10s; closedCount() == 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(closedCount(), 1) << "one connection of a process that holds many gave its place";
    std::optional<HeldPromptTurn> owners;
    std::thread asking([&] { owners = client->takePromptTurn(Clock::now() + 40s, nullptr); });
    // The holder goes; the turns go round the processes that wait, each turn lapsing as
    // nobody ends it, until the owner's.
    holder->close();
    asking.join();
    ASSERT_TRUE(owners) << "the owner's program never had its turn";
    owners->end(false);
    for (auto& each : waiters) {
        each->close();
    }
    for (auto& wait : waits) {
        wait.wait();
    }
}

// A full endpoint takes each newcomer in the place of a connection that idles, and the
// newcomer is served whichever thread of the endpoint hears the old one end: the thread
// that closed it for the newcomer, or the old connection's own, which may hear it first and
// still be ending it as the newcomer arrives.
TEST_F(KeychainEndpointTest, ANewcomerInAFullEndpointIsServedInThePlaceOfOneThatIdles) {
    quorvane::testing::PlayedProcesses played;
    const std::size_t perProcess = KeychainEndpoint::limits().maximumConnectionsPerProcess;
    std::vector<std::shared_ptr<LocalIPCConnection>> open;
    for (std::size_t index = 0; index < KeychainEndpoint::maximumConnections; ++index) {
        played.as(static_cast<pid_t>(300 + index / perProcess));
        open.push_back(raw());
        ASSERT_EQ(statusOf(call(*open.back(), wire::attemptsMethod, json::object())),
                  KeychainStatus::success);
    }
    ASSERT_TRUE(eventuallyOpen(KeychainEndpoint::maximumConnections));
    for (pid_t newcomer = 400; newcomer < 700; ++newcomer) {
        played.as(newcomer);
        open.push_back(raw());
        const auto answer = call(*open.back(), wire::attemptsMethod, json::object());
        ASSERT_EQ(statusOf(answer), KeychainStatus::success)
            << "newcomer " << newcomer - 400 << " was turned away";
    }
    for (auto& each : open) {
        each->close();
    }
    EXPECT_TRUE(eventuallyOpen(0));
}

// Processes that each keep their connections waiting for the list of what waits to change
// (as the owner's window waits for it) are held to the bound of the waits for a turn: the
// owner's program that connects next is served all the same, and at once.
TEST_F(KeychainEndpointTest, ListenersForWhatWaitsCannotKeepTheOwnersProgramsOut) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    const std::size_t perProcess = KeychainEndpoint::limits().maximumConnectionsPerProcess;
    const std::size_t processes = KeychainEndpoint::maximumConnections / perProcess;
    std::vector<std::shared_ptr<LocalIPCConnection>> listeners;
    std::vector<std::future<IPCCallResult>> lists;
    for (std::size_t process = 0; process < processes; ++process) {
        played.as(static_cast<pid_t>(300 + process));
        for (std::size_t index = 0;
             index < perProcess && listeners.size() < KeychainEndpoint::maximumConnections;
             ++index) {
            listeners.push_back(raw());
            ASSERT_TRUE(eventuallyOpen(listeners.size()));
            // Nothing waits, as the listener last saw: the call waits for a change.
            lists.push_back(std::async(std::launch::async, [connection = listeners.back()] {
                return call(*connection, wire::listMethod, json{{"wait", 20000}},
                            std::string("[]"), true, 60s);
            }));
        }
    }
    ASSERT_EQ(reportedOpen.load(), KeychainEndpoint::maximumConnections);

    played.as(400);
    const auto asked = Clock::now();
    EXPECT_EQ(client->read(item("absent")).status, KeychainStatus::itemNotFound)
        << "the owner's program was turned away";
    EXPECT_LT(Clock::now() - asked, 10s) << "the owner's program waited for the listeners";
    for (auto& each : listeners) {
        each->close();
    }
    for (auto& list : lists) {
        list.wait();
    }
}

// Many callers nobody enrolled wait for turns at once (more than the endpoint runs waits):
// thirteen processes, or thirteen connections that children made and left behind as they
// exited. The window's own wait is admitted all the same, in the place of one of theirs, and
// it has its turn once the turn in hand lapses: the callers nobody enrolled go round as one,
// and the ended children's connections count as one process, whose waits beyond its most
// are refused at once.
TEST_F(KeychainEndpointTest, CallersNobodyEnrolledCannotKeepTheWindowsTurnOut) {
    using Clock = std::chrono::steady_clock;
    for (const bool children : {false, true}) {
        SCOPED_TRACE(children ? "connections left by children that exited" : "thirteen processes");
        quorvane::testing::PlayedProcesses played;
        const auto socket = temp.path() / "run" / std::string(KeychainEndpoint::socketName);
        std::vector<std::unique_ptr<quorvane::testing::HandSpokenConnection>> callers;
        std::vector<std::uint64_t> calls;
        // However the case ends, its connections go and the endpoint hears of it before
        // the next, or the fixture, goes.
        struct Closing {
            std::vector<std::unique_ptr<quorvane::testing::HandSpokenConnection>>& callers;
            std::function<bool()> closed;
            ~Closing() {
                callers.clear();
                EXPECT_TRUE(closed());
            }
        } closing{callers, [this] { return eventuallyOpen(0); }};
        for (pid_t process = 300; process < 313; ++process) {
            played.as(process);
            callers.push_back(std::make_unique<quorvane::testing::HandSpokenConnection>(
                children ? quorvane::testing::connectedByEndedChild(socket)
                         : quorvane::testing::connectedHere(socket)));
            ASSERT_TRUE(callers.back()->valid());
            if (!children) {
                // Accepted as the process played now. (What a child left is counted with
                // every other such connection, whatever process is played; those beyond
                // what one process may hold are turned away.)
                ASSERT_TRUE(eventuallyOpen(callers.size()));
            }
            calls.push_back(callers.back()->send(std::string(wire::awaitTurnMethod)));
            if (callers.size() == 1) {
                // The first has the turn before the others ask.
                const auto first = callers.front()->replyTo(calls.front(), 10s);
                ASSERT_TRUE(first && decodePromptTurn(first->value).given());
            }
        }
        // One holds the turn and shows nothing; as many as the endpoint runs wait, or, for
        // what counts as one process, as many as one process may.
        const std::size_t waiting = children ? KeychainEndpoint::maximumWaitingTurnsPerProcess
                                             : KeychainEndpoint::maximumWaitingTurns;
        ASSERT_TRUE(eventuallyWaiting(waiting));

        // The window: the process the service counts as the window.
        played.as(400);
        standing->stand(400, OwnerPromptQueue::Party::window());
        auto window = std::make_shared<Keychain>([this] { return connect(); }, prompt, clock);
        const auto asked = Clock::now();
        auto turn = window->takePromptTurn(Clock::now() + 20s, nullptr);
        ASSERT_TRUE(turn) << "the window's wait was refused";
        EXPECT_LT(Clock::now() - asked, 1500ms + 1500ms) << "more than one turn came first";
        turn->end(false);
        standing->stand(400, {});
        turn.reset();
        window.reset();
    }
}

// A holder that never reads what it is sent is asked, again and again over two connections,
// to raise its prompt: every request is answered at once, and the owner's keychain calls are
// answered meanwhile as they always are.
TEST_F(KeychainEndpointTest, RaisingAPromptWaitsForNothingItsHolderDoes) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    played.as(499);
    const auto key = item("plain");
    ASSERT_EQ(service->add(key, asBytes("v"), KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    quorvane::testing::HandSpokenConnection holder(quorvane::testing::connectedHere(
        temp.path() / "run" / std::string(KeychainEndpoint::socketName)));
    ASSERT_TRUE(holder.valid());
    const auto taken = holder.call(std::string(wire::awaitTurnMethod));
    ASSERT_TRUE(taken);
    ASSERT_TRUE(decodePromptTurn(taken->value).given());
    // From here on the holder reads nothing.

    // The holder's own process asks, over two more connections, sixteen requests at a time:
    // the one process that may read a turn it took for a prompt of its own.
    std::vector<std::thread> raisers;
    std::atomic<int> slow{0};
    std::atomic<int> raised{0};
    for (int index = 0; index < 2; ++index) {
        auto raiser = raw();
        ASSERT_TRUE(eventuallyOpen(static_cast<std::size_t>(index) + 2));
        const auto listed = call(*raiser, wire::listMethod, json::object());
        const auto list = decodeWaitingList(json::parse(textOf(listed), nullptr, false));
        ASSERT_TRUE(list && list->prompts.size() == 1)
            << "the holder's prompt is not listed to its process";
        const std::uint64_t id = list->prompts.front().id;
        for (int each = 0; each < 8; ++each) {
            raisers.emplace_back([&, raiser, id] {
                for (int time = 0; time < 25; ++time) {
                    const auto started = Clock::now();
                    const auto answer = call(*raiser, wire::bringForwardMethod, json{{"id", id}});
                    raised += statusOf(answer) == KeychainStatus::success ? 1 : 0;
                    slow += Clock::now() - started > 1500ms ? 1 : 0;
                }
            });
        }
    }
    played.as(600);
    for (int read = 0; read < 20; ++read) {
        const auto started = Clock::now();
        EXPECT_EQ(readText(key), "v");
        EXPECT_LT(Clock::now() - started, 1500ms) << "the owner's read waited";
    }
    for (auto& each : raisers) {
        each.join();
    }
    EXPECT_EQ(raised.load(), 400) << "a raise was refused";
    EXPECT_EQ(slow.load(), 0) << "a raise waited for the holder";
}

// What waits is listed, and raised, as the service knows the reader: the process it counts
// as the window reads every prompt the service asked for, and the processes the service
// names beside it; another process, whatever it calls itself, reads only its own, and
// nothing of the window's, another client's or who claims a place. Each list call tells
// the service that its process follows the queue.
TEST_F(KeychainEndpointTest, OnlyTheWindowReadsAnotherProcesssRequests) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    // An agent's approval the service asked for, shown by process 700.
    PromptListing approval;
    approval.kind = PromptKind::approval;
    approval.subject = "github.rate_limit";
    approval.process = 700;
    std::atomic<int> raisedThere{0};
    approval.raise = [&](std::uint64_t) { ++raisedThere; };
    int agentsConnection = 0;
    auto held = prompts->take({&agentsConnection, 1, 700}, {}, {}, Clock::now() + 1s, {},
                              std::move(approval));
    ASSERT_TRUE(held);
    standing->stand(701, OwnerPromptQueue::Party::window());
    const std::vector<StandingProcess> beside = {
        {702, "holder", StandingProcess::Place::window, "", false},
        {703, "quorvane", StandingProcess::Place::client, "Road agent", true},
        {704, "holder", StandingProcess::Place::client, "Road agent", false}};
    standing->name(beside);
    struct Case {
        const char* who;
        pid_t process;
        bool reads;
    };
    for (const Case& c : {Case{"the window", 701, true}, Case{"another process", 702, false}}) {
        SCOPED_TRACE(c.who);
        played.as(c.process);
        auto reader = raw();
        const std::size_t followed = standing->followed();
        const auto listed = call(*reader, wire::listMethod, json::object());
        EXPECT_EQ(standing->followed(), followed + 1);
        const auto list = decodeWaitingList(json::parse(textOf(listed), nullptr, false));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->prompts.size(), c.reads ? 1u : 0u);
        EXPECT_EQ(list->beside, c.reads ? beside : std::vector<StandingProcess>{});
        if (c.reads) {
            EXPECT_EQ(list->prompts.front().subject, "github.rate_limit");
        }
        const auto raised = call(*reader, wire::bringForwardMethod,
                                 json{{"id", c.reads ? list->prompts.front().id : 1}});
        EXPECT_EQ(statusOf(raised),
                  c.reads ? KeychainStatus::success : KeychainStatus::itemNotFound);
    }
    EXPECT_EQ(raisedThere.load(), 1);
    held->end(false);
}

// Which process stands as the window and whose prompt is on screen is the service's to tell
// any process of the owner's that asks, a start of the program among them: the answer names
// processes, and asking claims nothing.
TEST_F(KeychainEndpointTest, AnyProcessIsToldWhoStandsAsTheWindowWhoClaimsItBesideAndWhosePromptIsOnScreen) {
    using Clock = std::chrono::steady_clock;
    quorvane::testing::PlayedProcesses played;
    played.as(702);
    auto asker = raw();
    const auto ask = [&] {
        const auto told = call(*asker, wire::standingMethod, json::object());
        EXPECT_EQ(statusOf(told), KeychainStatus::success);
        return decodePromptStandingNow(told.value);
    };
    EXPECT_EQ(ask(), PromptStandingNow{}) << "someone stands before anyone claimed";

    standing->standAsTheWindow(701, 123456);
    PromptListing run;
    run.process = 700;
    int runsConnection = 0;
    auto held = prompts->take({&runsConnection, 1, 700}, {}, {}, Clock::now() + 1s, {}, std::move(run));
    ASSERT_TRUE(held);
    const std::size_t followed = standing->followed();
    EXPECT_EQ(ask(), (PromptStandingNow{701, 123456, 700, {}}));
    EXPECT_EQ(standing->followed(), followed) << "asking claimed the window's place";
    held->end(false);
    EXPECT_EQ(ask(), (PromptStandingNow{701, 123456, 0, {}}));
    // And which processes claim the place beside it, with their start times.
    standing->standBeside({{703, 234567}, {704, 345678}});
    EXPECT_EQ(ask(), (PromptStandingNow{701, 123456, 0, {{703, 234567}, {704, 345678}}}));
    EXPECT_EQ(standing->followed(), followed) << "asking claimed the window's place";

    // As it crosses: what names no process reads as nobody, and no more than a few beside it
    // are read.
    EXPECT_EQ(decodePromptStandingNow(encodePromptStandingNow({701, 123456, 700, {{703, 234567}}})),
              (PromptStandingNow{701, 123456, 700, {{703, 234567}}}));
    EXPECT_EQ(decodePromptStandingNow(json{{"window", {{"process", 701}}}, {"turn", "x"}}),
              PromptStandingNow{});
    EXPECT_EQ(decodePromptStandingNow(json::array()), std::nullopt);
    json many = json::array();
    for (int each = 0; each < 40; ++each) {
        many.push_back({{"process", 800 + each}, {"started", 1000 + each}});
    }
    many.push_back({{"process", 0}, {"started", 5}});
    const auto read = decodePromptStandingNow(json{{"beside", many}});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->beside.size(), PromptStandingNow::mostBesideTold);
    EXPECT_EQ(read->beside.front(), (PromptStandingNow::Beside{800, 1000}));
    EXPECT_EQ(decodePromptStandingNow(json{{"beside", json::array({{{"process", 9}}, "x"})}}),
              PromptStandingNow{}) << "a process beside with no start time is read";
}

TEST(KeychainEndpointSetup, WrongPassphrasesWaitTwiceAsLongEachUpToACap) {
    struct Case {
        std::size_t failed;
        std::chrono::seconds wait;
    };
    for (const Case& c : {Case{0, 0s}, Case{2, 0s}, Case{3, 1s}, Case{4, 2s}, Case{9, 64s},
                          Case{12, 512s}, Case{13, 900s}, Case{1000, 900s},
                          Case{std::numeric_limits<std::size_t>::max(), 900s}}) {
        EXPECT_EQ(OwnerKeyring::attemptWait(c.failed), c.wait) << c.failed;
    }
}

TEST(KeychainEndpointSetup, AServiceThatCannotBeReachedAnswersIOAndNoPassphrase) {
    TemporaryDirectory temp;
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    auto prompt = std::make_shared<ScriptedOwnerPrompt>();
    Keychain client(
        [&] {
            return LocalIPCConnection::connect(directory, "keychain.socket",
                                               RemoteKeychain::limits(),
                                               std::make_shared<WorkerPool>(1, 1));
        },
        prompt);
    EXPECT_TRUE(client.isRemote());
    EXPECT_TRUE(client.root().empty()) << "nothing of a remote keychain names a file";
    const auto key = item("k");
    EXPECT_EQ(client.add(key, asBytes("v"), KeychainAccess::afterFirstUnlock), KeychainStatus::io);
    auto read = client.read(key);
    EXPECT_EQ(read.status, KeychainStatus::io);
    EXPECT_EQ(read.message, RemoteKeychain::unreachableMessage);
    EXPECT_FALSE(client.keyring()->hasPassphrase());
    AuthenticationContext context;
    EXPECT_EQ(client.keyring()->evaluate(context, "r", {"k"}), KeychainStatus::io);
    EXPECT_EQ(prompt->promptCount(), 0u) << "nobody is asked for a service that is not there";
    // A remote keychain is never served: the service would call itself.
    EXPECT_THROW(KeychainEndpoint(std::make_shared<Keychain>([] { return nullptr; }, prompt),
                                  KeychainEndpoint::Options{}),
                 std::invalid_argument);
}

// A connection its other end closed ends on a thread of its own, which may still be telling
// the count as the endpoint goes: the endpoint waits for that, and tells nothing once gone,
// so whoever heard the counts may go with it.
TEST(KeychainEndpointSetup, NoCountIsToldOnceTheEndpointIsGone) {
    TemporaryDirectory temp;
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    auto service = std::make_shared<Keychain>(
        temp.path() / "keychain",
        std::make_shared<OwnerKeyring>(temp.path() / "keychain",
                                       std::make_shared<UnavailableOwnerPrompt>(),
                                       PasswordHashLimits::minimum()));
    std::atomic<bool> gone{false};
    std::atomic<int> toldAfter{0};
    std::promise<void> telling;
    std::atomic<bool> once{false};
    KeychainEndpoint::Options options;
    options.connectionsChanged = [&](std::size_t open) {
        toldAfter += gone.load() ? 1 : 0;
        if (open == 0 && !once.exchange(true)) {
            // Told on the ending connection's thread: still telling as the endpoint goes.
            telling.set_value();
            std::this_thread::sleep_for(300ms);
            toldAfter += gone.load() ? 1 : 0;
        }
    };
    auto endpoint = std::make_unique<KeychainEndpoint>(service, options);
    endpoint->listen(directory);
    auto connection =
        LocalIPCConnection::connect(directory, std::string(KeychainEndpoint::socketName),
                                    RemoteKeychain::limits(), std::make_shared<WorkerPool>(1, 4));
    connection->start([](IPCIncomingCall&) { return IPCAnswer{}; });
    ASSERT_TRUE(connection
                    ->call(wire::hasPassphraseMethod, json::object(), std::nullopt,
                           std::chrono::steady_clock::now() + 10s)
                    .replied());
    connection->close();
    ASSERT_EQ(telling.get_future().wait_for(10s), std::future_status::ready);
    endpoint.reset();
    gone = true;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(toldAfter.load(), 0) << "a count was told after the endpoint went";
}

}  // namespace keychain_endpoint_tests
}  // namespace quorvane::platform
