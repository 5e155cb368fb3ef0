#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::testing {

// Holds the calls that pass it until it is opened, as an owner who has not yet answered
// an approval prompt holds the broker.
class ApprovalGate {
  public:
    // Holds calls that arrive from now on. A call released by open() that has not yet woken sees
    // the gate closed again and stays held.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        // Notifying after the lock is released lets woken threads take the mutex without first
        // blocking on this one.
        changed_.notify_all();
    }
    // Has no time limit: a held call returns only after open(), so a test must open the gate
    // before it joins the calling thread.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        // Wakes awaitWaiting(), which sleeps on the same condition variable as the held calls.
        // Because both kinds of waiter share it, notify_one could wake the wrong one.
        changed_.notify_all();
        // With the gate open this returns without releasing the lock, so the raised count is never
        // visible to awaitWaiting().
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // True once `count` calls are held, within `limit`.
    bool awaitWaiting(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // With count 2, the first held call wakes this wait, 1 >= 2 fails and it sleeps on; the
        // second ends it with true. At the limit it returns whatever the condition then gives.
        return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// A broker facade whose answers the test writes. It records what reached it; status
// and execute pass the gate first. Verbs without a scripted answer keep the facade's
// default refusal.
class ScriptedBroker : public BrokerFacade {
  public:
    ApprovalGate gate;
    // Copied out only after the gate, so a test may still set it while a call is held, provided it
    // does so before open().
    QuorvaneStatus fullStatus;
    ActionResult actionAnswer{"Listed 2 repositories.", {{"count", "2"}}};
    // Thrown by execute in place of its answer.
    std::exception_ptr executeFailure;
    // While empty, pair() falls through to the facade's own answer.
    std::optional<AgentPairingOutcome> pairingAnswer;

    QuorvaneStatus status(bool includeBindings) override {
        // Noted ahead of the gate, so calls() already shows a call that is still held.
        note("status(" + std::string(includeBindings ? "true" : "false") + ")");
        gate.pass();
        return includeBindings ? fullStatus : QuorvaneStatus::concealed();
    }

    // The request is stored before the call is noted: once "execute" appears in calls(), its
    // request is in actions().
    ActionResult execute(const ActionRequest& request) override {
        {
            // The inner scope must end before note(), which locks the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            actions_.push_back(request);
        }
        note("execute");
        gate.pass();
        if (executeFailure) {
            std::rethrow_exception(executeFailure);
        }
        return actionAnswer;
    }

    ProvisioningOutcome provision(const ProvisioningRequest& request) override {
        note("provision");
        return BrokerFacade::provision(request);
    }

    InventoryPage searchInventory(const InventoryQuery& query) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queries_.push_back(query);
        }
        note("searchInventory");
        return BrokerFacade::searchInventory(query);
    }

    CredentialDeliveryOutcome deliverForAgent(const CredentialDeliveryRequest& request) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deliveries_.push_back(request);
        }
        note("deliverForAgent");
        return BrokerFacade::deliverForAgent(request);
    }

    AgentPairingOutcome pair(const AgentPairingRequest& request) override {
        note(request.confirm ? "pair(true)" : "pair(false)");
        if (pairingAnswer) {
            return *pairingAnswer;
        }
        return BrokerFacade::pair(request);
    }

    ReceiptRecovery recoverDurableReceipts() override { return {}; }

    // Returns a copy made under the lock, so a test can inspect it while another thread keeps
    // adding calls.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<ActionRequest> actions() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return actions_;
    }
    std::vector<InventoryQuery> queries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    std::vector<CredentialDeliveryRequest> deliveries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return deliveries_;
    }

  private:
    void note(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<ActionRequest> actions_;
    std::vector<InventoryQuery> queries_;
    std::vector<CredentialDeliveryRequest> deliveries_;
};

// The text must be a valid UUID, since the parse result is dereferenced unchecked.
inline UUID fixedUUID(const char* text) {
    return *UUID::parse(text);
}

// Two projects: the first with two environments, the second with one; one binding and
// one deployment row per environment, and a binding whose environment is not listed.
inline QuorvaneStatus fixtureStatus() {
    const UUID web = fixedUUID("11111111-1111-4111-8111-111111111111");
    const UUID api = fixedUUID("22222222-2222-4222-8222-222222222222");
    const UUID webDev = fixedUUID("11111111-0000-4000-8000-000000000001");
    const UUID webProd = fixedUUID("11111111-0000-4000-8000-000000000002");
    const UUID apiDev = fixedUUID("22222222-0000-4000-8000-000000000001");
    // Used by one binding and one deployment but absent from status.environments. Selecting
    // bindings by project web therefore gives three of the four, while going through the listed
    // environments reaches only two of them.
    const UUID stray = fixedUUID("99999999-0000-4000-8000-000000000009");
    QuorvaneStatus status;
    status.projects = {{web, "web"}, {api, "api"}};
    status.environments = {
        {webDev, web, "development"}, {webProd, web, "production"}, {apiDev, api, "development"}};
    auto binding = [](const char* id, UUID project, UUID environment) {
        BindingStatus row;
        row.id = fixedUUID(id);
        row.projectID = project;
        row.environmentID = environment;
        row.provider = "github";
        row.connection = "GitHub (work)";
        row.operations = {"github.list_repositories"};
        return row;
    };
    status.bindings = {binding("aaaaaaaa-0000-4000-8000-000000000001", web, webDev),
                       binding("aaaaaaaa-0000-4000-8000-000000000002", web, webProd),
                       binding("aaaaaaaa-0000-4000-8000-000000000003", api, apiDev),
                       binding("aaaaaaaa-0000-4000-8000-000000000004", web, stray)};
    auto deployment = [](UUID project, UUID environment, const char* name) {
        DeploymentStatus row;
        row.projectID = project;
        row.environmentID = environment;
        row.provider = "vercel";
        row.store = "vercel.environment_variable";
        row.destinationName = name;
        row.scopeLabel = "web";
        row.sourceVaultItemID = fixedUUID("bbbbbbbb-0000-4000-8000-000000000001");
        row.fingerprint = "sha256:0f";
        row.status = "delivered";
        // A fixed instant rather than the current time keeps the rows identical from run to run.
        row.deliveredAt = std::chrono::system_clock::from_time_t(1772366405);
        row.requestedBy = "agent";
        return row;
    };
    status.deployments = {deployment(web, webDev, "API_KEY_DEV"),
                          deployment(web, webProd, "API_KEY"), deployment(api, apiDev, "TOKEN"),
                          deployment(web, stray, "STRAY")};
    status.message = "Only opaque IDs and labels are returned. Credentials are never returned.";
    return status;
}

}  // namespace quorvane::testing
