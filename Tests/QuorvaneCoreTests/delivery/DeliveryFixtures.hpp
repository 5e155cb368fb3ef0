/*
 * Builds dates, destinations and ledger rows with fixed defaults, so a test spells out only the
 * values it cares about. Times are offsets in seconds from one base instant, which keeps results
 * independent of the clock. LedgerWorld keeps a document and a project id; environments are added
 * to the document first, and their ids then go into the rows, which the caller stores itself.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"

// Small builders for the delivery, ledger and rotation tests.
namespace quorvane::deliveryfixtures {

// The base is parsed once, on first use. Negative offsets go back in time: at(-5) is 08:29:55 on
// the same day.
inline Date at(long long seconds) {
    static const Date base = *platform::parseISO8601("2026-09-10T08:30:00Z");
    return base + std::chrono::seconds(seconds);
}

// Of the three destination builders this is the only one that sets a target; the others pass none.
inline DeliveryDestination vercel(std::string name,
                                  DeliveryTarget target = DeliveryTarget::production,
                                  std::string project = "prj_example",
                                  std::string label = "web-app") {
    return {SecretStore::vercelEnvironmentVariable, std::move(name), target, std::move(project),
            std::move(label)};
}

// The script serves as both of the last two values, so it is copied and not moved.
inline DeliveryDestination worker(std::string name, std::string script = "api-worker") {
    return {SecretStore::cloudflareWorkerSecret, std::move(name), std::nullopt, script, script};
}

inline DeliveryDestination github(std::string name, std::string repository = "octo/site") {
    return {SecretStore::githubActionsSecret, std::move(name), std::nullopt, repository,
            repository};
}

// A document holding one project with the given environments.
struct LedgerWorld {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    UUID projectID = UUID::random();

    // The id is returned, not a reference, since a later push_back may move the environments in
    // memory.
    UUID addEnvironment(std::string name = "Staging",
                        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::staging) {
        Environment environment(UUID::random(), projectID, std::move(name), EnvironmentKind::cloud,
                                std::nullopt, sensitivity, at(0));
        document.environments.push_back(environment);
        return environment.id;
    }

    // A row as a delivery writes it, well formed and repaired already.
    DeployedCredential row(const UUID& environmentID, DeliveryDestination destination,
                           Date deliveredAt,
                           DeployedCredentialStatus status = DeployedCredentialStatus::delivered,
                           UUID sourceItem = UUID::random()) const {
        DeployedCredential row;
        // The id is derived from the environment and the destination, so two rows for the same
        // pair share an id. Tests that need distinct rows must vary one of them.
        row.id = DeployedCredentialLedger::rowID(environmentID, destination);
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.bindingID = UUID::random();
        row.connectionID = UUID::random();
        row.sourceVaultItemID = sourceItem;
        // Computed from the same source item that the row stores, so the two agree.
        row.fingerprint = DeployedCredentialLedger::fingerprint(sourceItem, std::nullopt);
        row.provider = destination.store.provider();
        row.operation = destination.store.deliveryOperations().front().rawValue();
        // The move has to come last among the uses of destination: the row id, provider and
        // operation above are all read from it.
        row.destination = std::move(destination);
        row.deliveredAt = deliveredAt;
        row.status = status;
        // A superseded or revoked row also carries the matching date, set to the delivery time;
        // other statuses leave both dates unset.
        if (status == DeployedCredentialStatus::superseded) {
            row.supersededAt = deliveredAt;
        }
        if (status == DeployedCredentialStatus::revoked) {
            row.revokedAt = deliveredAt;
        }
        return row;
    }
};

}  // namespace quorvane::deliveryfixtures
