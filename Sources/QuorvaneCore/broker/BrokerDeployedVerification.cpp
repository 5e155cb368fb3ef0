/*
 * Gives each ledger row of one environment an outcome of present, absent or not checked, and
 * returns them as one report. verifyDeployedCredentials works from a single metadata snapshot: it
 * reports the rows that are not live, groups the others by binding, and takes the groups in turn
 * through resolution, owner approval, credential read and name listing. A binding that does not
 * resolve, a refused approval, a failed read or a failed listing leaves that group's rows not
 * checked, and the loop goes on. What was seen is written back row by row, so the closing health
 * comes from a second load and not from the snapshot.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// The owner's names-only check of what is deployed for one environment: per binding that
// delivered something live there, one sheet, one read of the connection's own credential
// and one listing of the destination's entry names, compared with the ledger rows. It
// reads, sends and compares no delivered value, and changes nothing at any provider.
namespace quorvane {

namespace {

using Outcome = DeployedVerificationReport::Outcome;

constexpr const char* verificationUnavailable =
    "Verifying deployed credentials is unavailable in this build.";
constexpr const char* environmentGone = "That environment no longer exists.";
constexpr const char* notApproved = "The check was not approved.";

// The live rows of one binding, in ledger order.
struct BindingGroup {
    UUID bindingID;
    std::vector<DeployedCredential> rows;
};

// Runs inside a catch block's call, so the text carries the redacted form of the error and never
// its raw message.
std::string unusableBinding(const std::exception_ptr& error) {
    return "The binding that delivered this entry can no longer be used to check it: " +
           Redactor::publicError(error);
}

std::string entries(std::int64_t count) {
    return count == 1 ? "entry" : "entries";
}

// The live rows of the ledger by the binding that delivered them, bindings by identifier.
std::vector<BindingGroup> liveGroups(const std::vector<DeployedCredential>& ledger) {
    std::vector<BindingGroup> groups;
    for (const auto& row : ledger) {
        if (!isLive(row.status)) {
            continue;
        }
        // A linear search by binding. Rows A1, B1, A2 become group A with A1 and A2 and group B
        // with B1, so the owner is asked twice and not three times.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const BindingGroup& g) {
            return g.bindingID == row.bindingID;
        });
        if (group == groups.end()) {
            groups.push_back({row.bindingID, {}});
            // push_back may move the vector's storage, so the iterator is taken afresh from the
            // new end. The row is added straight after, which is why no group is ever empty.
            group = std::prev(groups.end());
        }
        group->rows.push_back(row);
    }
    // Sorting fixes the order in which the owner is asked, whatever order the ledger holds its
    // rows in.
    RequestDigests::sortByIdentifierText(groups, [](const BindingGroup& g) { return g.bindingID; });
    return groups;
}

// The delivery a group's binding would make now, which names the store to list.
CredentialDeliveryRequest groupRequest(const Project& project, const UUID& environmentID,
                                       const BindingGroup& group) {
    // Safe to call front() because liveGroups never leaves a group empty. The first row stands for
    // the whole group: the request serves to resolve the binding, and rows that went to another
    // store or scope are sorted out later, one by one.
    const DeployedCredential& firstRow = group.rows.front();
    CredentialDeliveryRequest request;
    request.projectID = project.id;
    request.environmentID = environmentID;
    request.bindingID = group.bindingID;
    request.sourceVaultItemID = firstRow.sourceVaultItemID;
    request.sourceField = firstRow.sourceField;
    request.destinationName = firstRow.destination.name;
    request.target = firstRow.destination.target;
    return request;
}

// What the owner approves for one group's check: the store, its scope, the entries and the
// digest of them all.
ApprovalDetails groupApproval(const DeliveryResolution& resolution, const Project& project,
                              const Environment& environment, const BindingGroup& group,
                              ClientIdentity client, QuorvaneBroker::CredentialEvidence evidence) {
    std::vector<std::string> digestFields = {"quorvane.delivery.verify.digest",
                                             project.id.toString(),
                                             environment.id.toString(),
                                             group.bindingID.toString(),
                                             resolution.connection.id.toString(),
                                             resolution.store.rawValue()};
    for (auto& field : resolution.scope.canonicalFields()) {
        digestFields.push_back(std::move(field));
    }
    std::vector<std::string> names;
    for (const auto& row : group.rows) {
        names.push_back(row.destination.name);
    }
    // Names are sorted so that the same set of entries gives the same digest in any ledger order:
    // rows B, A and rows A, B both end the field list with A, B.
    std::sort(names.begin(), names.end());
    digestFields.insert(digestFields.end(), names.begin(), names.end());

    DeployedVerificationDisclosure disclosure;
    disclosure.store = resolution.store;
    disclosure.scopeLabel = resolution.approvalContainer();
    disclosure.project = project.name;
    disclosure.environment = environment.name;
    disclosure.entryCount = static_cast<std::int64_t>(group.rows.size());
    disclosure.requestDigest = CanonicalDigest::hex(digestFields);
    ApprovalDetails details;
    details.project = project.name;
    details.environment = environment.name;
    details.provider = resolution.connection.provider.title();
    details.connection = resolution.connection.approvalLabel();
    details.operation = resolution.store.nameListOperation().rawValue();
    // The action line is read from the disclosure here, before the disclosure is moved into the
    // details below; the other order would read a moved-from object.
    details.reason = disclosure.actionLine() + " " +
                     std::string(DeployedVerificationDisclosure::safetySentence) + " " +
                     evidence.sentence;
    details.client = std::move(client);
    details.credential = std::move(evidence.credential);
    details.disclosure = std::move(disclosure);
    return details;
}

// The rows of the entries that are no longer live, which nothing checks.
void reportUnchecked(const std::vector<DeployedCredential>& ledger,
                     DeployedVerificationReport& report) {
    for (const auto& row : ledger) {
        // The exact opposite of the test in liveGroups, so a ledger row is either reported here or
        // placed in a group, never both and never neither.
        if (!isLive(row.status)) {
            report.rows.push_back(
                {row.id, row.destination, Outcome::notChecked,
                 "This entry is " + rawValue(row.status) + " and was not checked."});
        }
    }
}

}  // namespace

// Called once per group, after the owner approved the sheet. The prompt names the container being
// checked first and then the credential's own lines. A failed read throws, and the caller turns
// that into not-checked rows.
VaultSecret QuorvaneBroker::readListingCredential(const DeliveryResolution& resolution) {
    return vault_->read(
        resolution.destinationItem.keychainAccount,
        ownerPromptLines({"Check what is deployed on " + resolution.approvalContainer()},
                         credentialPromptLines(resolution.connection, resolution.destinationItem)));
}

DeployedVerificationReport QuorvaneBroker::verifyDeployedCredentials(const UUID& environmentID) {
    // Checked before any document is loaded, since both the listing and the single-entry question
    // go through this executor.
    if (!resourceExecutor_) {
        throw QuorvaneError::unsupported(verificationUnavailable);
    }
    const QuorvaneMetadata document = metadata_->load();
    const Environment* environment = firstWithID(document.environments, environmentID);
    const Project* project =
        environment != nullptr ? firstWithID(document.projects, environment->projectID) : nullptr;
    // One test covers both cases: project stays null when the environment is not found and when
    // its project is not found. Past this point both pointers are valid, and they point into
    // document, which must outlive them.
    if (project == nullptr) {
        throw QuorvaneError::invalidInput(environmentGone);
    }

    DeployedVerificationReport report;
    report.environmentID = environmentID;
    const std::vector<DeployedCredential> ledger =
        DeployedCredentialLedger::entriesInEnvironment(document, environmentID);
    // An empty ledger returns here without any prompt. A ledger with rows but none live goes on
    // instead: it yields no groups, so the loop is skipped and the report holds only not-checked
    // rows.
    if (ledger.empty()) {
        report.checkedAt = currentTime();
        report.health =
            DeployedCredentialLedger::health(std::vector<DeployedCredential>{}, report.checkedAt);
        report.message = "Nothing has been delivered to " + environment->name +
                         " yet, so there is nothing to verify.";
        return report;
    }

    const std::vector<BindingGroup> groups = liveGroups(ledger);
    reportUnchecked(ledger, report);
    // Taken once, before the first prompt, so every row written back, the report and the health
    // share one time however long the owner takes to answer.
    const Date checkedAt = currentTime();
    report.checkedAt = checkedAt;

    for (const auto& group : groups) {
        // Gives the whole group one outcome and one detail. Each use is followed by continue, so
        // no row of the group is reported twice.
        const auto allRows = [&](const std::string& detail) {
            for (const auto& row : group.rows) {
                report.rows.push_back({row.id, row.destination, Outcome::notChecked, detail});
            }
        };
        std::optional<DeliveryResolution> resolution;
        try {
            resolution.emplace(deliveryResolution(
                document, groupRequest(*project, environmentID, group), DeliveryDoor::owner));
            // The null last argument means no grant stands behind this check; the owner's approval
            // is asked for below. A throw here is reported like a binding that did not resolve.
            requireCurrentVerification(resolution->connection, resolution->destinationItem,
                                       resolution->store.nameListOperation(), nullptr);
        } catch (...) {
            allRows(unusableBinding(std::current_exception()));
            continue;
        }
        const DeliveryDestination& current = resolution->destination;
        const Operation listOperation = resolution->store.nameListOperation();

        const auto asked = OwnerApproval::ask(
            approve_, groupApproval(*resolution, *project, *environment, group,
                                    ClientEnrollment::current(presentedClient(), document),
                                    credentialEvidence(resolution->connection,
                                                       resolution->destinationItem)));
        if (!asked.approved()) {
            allRows(asked.recorded(notApproved));
            continue;
        }

        // Held in an optional so that it can be dropped explicitly as soon as the group's last
        // provider call is done.
        std::optional<VaultSecret> credential;
        try {
            credential.emplace(readListingCredential(*resolution));
        } catch (...) {
            allRows(Redactor::publicError(std::current_exception()));
            continue;
        }
        std::optional<DeliveryStoreListing> listing;
        try {
            listing.emplace(listDestinationNames(*resolution, *credential, *resourceExecutor_));
        } catch (...) {
            allRows("The provider could not be asked which names exist: " +
                    Redactor::publicError(std::current_exception()));
            continue;
        }

        const auto record = [&](const DeployedCredential& row, bool present) {
            try {
                // The change is made by row identifier on the document the store hands in, not on
                // the snapshot loaded at the start, which may be out of date after the prompts.
                metadata_->update([&](QuorvaneMetadata& fresh) {
                    DeployedCredentialLedger::applyVerification(row.id, present, checkedAt, fresh);
                });
            } catch (...) {
                // The report keeps what was seen; the ledger keeps what it had.
            }
            report.rows.push_back(
                {row.id, row.destination, present ? Outcome::present : Outcome::absent,
                 present ? DeployedVerificationReport::Row::presentDetail(row.destination)
                         : DeployedVerificationReport::Row::absentDetail(row.destination)});
        };
        for (const auto& row : group.rows) {
            // Without this test a row delivered to scope A would be looked up in the listing of
            // scope B, where the binding points now, and be recorded as absent although nobody
            // looked in A.
            if (row.destination.store != current.store ||
                row.destination.scopeID != current.scopeID) {
                report.rows.push_back(
                    {row.id, row.destination, Outcome::notChecked,
                     "This entry was delivered to " + row.destination.containerLine() +
                         ", and the binding now points at " + current.containerLine() +
                         ", so it cannot be checked through it."});
                continue;
            }
            switch (listing->presence(row.destination)) {
                case DeliveryStoreListing::Presence::present:
                    record(row, true);
                    break;
                case DeliveryStoreListing::Presence::absent:
                    record(row, false);
                    break;
                case DeliveryStoreListing::Presence::undecided: {
                    std::optional<bool> exists;
                    try {
                        // Asked for this one entry when the listing alone cannot decide. It reuses
                        // the credential already read, so the owner sees no further prompt.
                        exists = resourceExecutor_->deliveredEntryExists(
                            row.destination, *credential, resolution->scope);
                    } catch (...) {
                        report.rows.push_back(
                            {row.id, row.destination, Outcome::notChecked,
                             "The provider could not be asked whether " + row.destination.name +
                                 " exists: " + Redactor::publicError(std::current_exception())});
                        // Leaves the switch, not the loop: the next row is still checked.
                        break;
                    }
                    // Tests whether the provider gave an answer, not whether the entry exists. An
                    // answer of false is recorded as absent; no answer at all falls to the
                    // not-checked row below.
                    if (exists) {
                        record(row, *exists);
                    } else {
                        report.rows.push_back(
                            {row.id, row.destination, Outcome::notChecked,
                             current.scopeLabel + " holds " +
                                 std::to_string(listing->reportedCount) +
                                 " entries, more than one page reports, so this one could not be "
                                 "confirmed by name."});
                    }
                    break;
                }
            }
        }
        // Dropped before the audit event is written, as nothing after this point needs it.
        credential.reset();
        const auto count = static_cast<std::int64_t>(group.rows.size());
        appendEvent(verbEvent(listOperation.rawValue(), project->id, environmentID,
                              resolution->connection.id, AuditDecision::executed,
                              "Checked " + std::to_string(count) + " deployed " + entries(count) +
                                  " on " + current.scopeLabel + " by listing names."));
    }

    // Loaded again because record has been updating the stored ledger; the snapshot would give the
    // health from before this check.
    const QuorvaneMetadata after = metadata_->load();
    report.health = DeployedCredentialLedger::health(
        DeployedCredentialLedger::entriesInEnvironment(after, environmentID), checkedAt);
    report.message = DeployedVerificationReport::composeMessage(report.rows);
    RequestDigests::sortVerificationReportRows(report.rows);
    return report;
}

}  // namespace quorvane
