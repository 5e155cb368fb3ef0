#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/FakeAccountService.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::testing {

inline const std::string accountTestGroup = "QUORVANE01.com.quorvane.brightloam20260910";

// A token the service minted: its id and its value.
inline const std::string sampleTokenID = "Ab3_x-9Z";
inline const std::string sampleTokenValue = "qrn_" + sampleTokenID + "_" + std::string(43, 'v');

// A client over a keychain of its own in a temporary directory, a clock that moves only
// when told, and the fake account service on the local TLS server.
class AccountClientFixture : public ::testing::Test {
  protected:
    AccountClientFixture()
        : clock(std::make_shared<platform::ManualClock>(
              *platform::parseISO8601("2026-09-10T08:00:00Z"))),
          keychain(std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr)),
          store(std::make_shared<AccountKeychainStore>(
              KeychainAccessGroup::LaunchDecision::pinned(accountTestGroup), keychain, &note,
              [this](std::string_view line) { logged.emplace_back(line); })),
          service(clock),
          client(std::make_shared<DeviceAccountClient>(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin),
                                                       store, service.transport(), clock)) {}

    // A second client over the same store and service (another process's view).
    std::shared_ptr<DeviceAccountClient> otherClient() const {
        return std::make_shared<DeviceAccountClient>(FakeAccountService::namingSettings(), std::string(FakeAccountService::origin), store,
                                                     service.transport(), clock);
    }

    // Links through the service: start, the owner's approval, one exchange.
    void link(const std::string& email = "owner@example.com") {
        client->startLink("Studio");
        service.approveLatest(email);
        ASSERT_EQ(client->pollLink(), AccountLinkPoll::linked());
    }

    // Runs `action` on another thread with the service holding back its request to
    // `method` `path`, and returns once that request has arrived; the future gives the
    // AccountClientError the action ended with, if any. Release the service to go on.
    std::future<std::optional<AccountClientError>> whileHeld(std::string method, std::string path,
                                                             std::function<void()> action) {
        service.holdNext(std::move(method), std::move(path));
        auto ended = std::async(std::launch::async, [action = std::move(action)]() {
            try {
                action();
            } catch (const AccountClientError& error) {
                return std::optional<AccountClientError>(error);
            }
            return std::optional<AccountClientError>();
        });
        EXPECT_TRUE(service.waitUntilHeld());
        return ended;
    }

    double millisecondsFromNow(std::chrono::seconds offset) const {
        return platform::secondsSince1970(clock->now() + offset) * 1000;
    }

    // The sample token's record as the service writes it: active, 30 days, two scopes.
    nlohmann::json tokenRecord(const std::function<void(nlohmann::json&)>& change = {}) const {
        nlohmann::json token = {
            {"id", sampleTokenID},
            {"name", "Deploy bot"},
            {"prefix", "qrn_" + sampleTokenID},
            {"scopes", {"devices:read", "account:read"}},
            {"createdAt", millisecondsFromNow(std::chrono::seconds(0))},
            {"expiresAt", millisecondsFromNow(std::chrono::hours(24 * 30))},
            {"createdBy", "desktop"},
            {"status", "active"},
        };
        if (change) {
            change(token);
        }
        return token;
    }

    // The issue reply as the service writes it, with the value beside the record.
    static ScriptedReply issueReply(const nlohmann::json& token,
                                    std::string value = sampleTokenValue) {
        return FakeAccountService::text(
            201, R"({"token":)" + token.dump() + R"(,"value":")" + value + R"("})");
    }

    bool holds(DeviceAccountClient::Key key) const {
        return store->data(std::string(DeviceAccountClient::accountName(key))).has_value();
    }

    void advance(std::chrono::seconds amount) { clock->advance(amount); }

    TemporaryDirectory temp;
    FallbackNote note{[](std::string_view) {}};
    std::vector<std::string> logged;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::Keychain> keychain;
    std::shared_ptr<AccountKeychainStore> store;
    FakeAccountService service;
    std::shared_ptr<DeviceAccountClient> client;
};

}  // namespace quorvane::testing
