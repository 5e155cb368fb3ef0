/*
 * Turns the delivery ledger and the rotations of a document into worded cards, tabs and rows.
 * environmentCard and connectionTab collect their entries, index the records those name in a
 * RowLookup and word each row through indexedRow; row finds the same records by a direct look-up.
 * Both ways end in wordedRow, so an entry reads the same wherever it appears. The caller passes
 * now down through the calls, which keeps the relative times of one card measured from one
 * instant. The index points into the document and lives only as long as the call that builds it.
 */
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

#include "QuorvanePresentation/projections/ProjectionText.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace {

// Counted nouns take the singular for exactly one.
std::string fieldLabel(CompositeCredentialField field) {
    return std::string(defaultLabel(field));
}

// The first character (a whole grapheme) upper-cased, the rest as typed.
std::string capitalisedFirst(const std::string& name) {
    // Cutting by grapheme keeps a letter and its combining marks together. The rest starts at
    // first.size(), a byte count of the original prefix, so the split stays right even if the
    // upper-cased form has another length.
    const std::string first = platform::text::graphemePrefix(name, 1);
    return platform::text::uppercased(first) + name.substr(first.size());
}

// The records a row names, indexed once per card or tab: the crowded vault holds
// thousands of items, and a card may hold hundreds of rows. The first record of an id
// wins, as a look-up in stored order would find it.
struct RowLookup {
    // Both maps point at records inside the document, so a lookup must not outlive it or be used
    // after its vectors change.
    std::unordered_map<UUID, const VaultItem*> items;
    std::unordered_map<UUID, const EnrolledClient*> clients;

    // Only the items the entries name are indexed.
    RowLookup(const QuorvaneMetadata& document, const std::vector<DeployedCredential>& entries) {
        // Collecting the wanted ids first means one pass over the vault with a set test per item,
        // instead of one scan of the vault per row. With no entries the pass is skipped.
        std::unordered_set<UUID> named;
        for (const DeployedCredential& entry : entries) {
            named.insert(entry.sourceVaultItemID);
        }
        if (!named.empty()) {
            for (const VaultItem& item : document.vaultItems) {
                if (named.contains(item.id)) {
                    // emplace leaves an existing key alone, which is what makes the first record
                    // of a repeated id win; assigning through operator[] would keep the last.
                    items.emplace(item.id, &item);
                }
            }
        }
        for (const EnrolledClient& client : document.enrolledClients) {
            clients.emplace(client.id, &client);
        }
    }
};

template <typename Record>
const Record* found(const std::unordered_map<UUID, const Record*>& index, const UUID& id) {
    // A miss gives null rather than an error, since an entry can outlast the item or client it
    // names; wordedRow has wording for both cases.
    const auto at = index.find(id);
    return at == index.end() ? nullptr : at->second;
}

// Declared ahead because indexedRow and the public row both call it before its definition further
// down.
DeployedCredentialRow wordedRow(const VaultItem* source, const EnrolledClient* client,
                                const DeployedCredential& entry, Date now);

DeployedCredentialRow indexedRow(const RowLookup& lookup, const DeployedCredential& entry,
                                 Date now) {
    return wordedRow(
        found(lookup.items, entry.sourceVaultItemID),
        entry.requestingClientID ? found(lookup.clients, *entry.requestingClientID) : nullptr,
        entry, now);
}

// Shared by the step list and the next-step title, so the same step is described alike in both.
// The field is added in brackets only when the step delivers a single part of a composite
// credential.
std::string stepDestinationLine(const RotationStep& step) {
    std::string line = step.destination.sheetLine();
    if (step.sourceField) {
        line += " (" + fieldLabel(*step.sourceField) + ")";
    }
    return line;
}

}  // namespace

// --- Rotation card -------------------------------------------------------------------

RotationProjection::RotationProjection(const CredentialRotation& rotation,
                                       const std::optional<Provider>& issuer)
    : id(rotation.id),
      title("Rotate \"" + shownName(rotation.label) + "\""),
      stateLabel(label(rotation.state)),
      progress(rotation.progressSummary()),
      mayRevokeOldCredential(RotationMachine::mayRevokeOldCredential(rotation)),
      blockedReason(RotationMachine::revocationBlockedReason(rotation)),
      providerRevocationPrompt(RotationMachine::providerRevocationPrompt(issuer)),
      providerRevocationExplanation(RotationMachine::providerRevocationExplanation(issuer)),
      revocationIssuer(issuer),
      isOpen(quorvane::isOpen(rotation.state)) {
    steps.reserve(rotation.steps.size());
    for (const RotationStep& step : rotation.steps) {
        steps.push_back(
            Step{step.id, stepDestinationLine(step) + " \u2014 " + shownName(step.environmentName),
                 step.state, label(step.state), step.failure});
    }
    // nextStepTitle is set only when the rotation reports a next step. It leaves out the
    // environment name that the step lines above carry.
    if (const std::optional<RotationStep> next = rotation.nextStep()) {
        nextStepTitle = "Deliver to " + stepDestinationLine(*next);
    }
}

// --- Times ---------------------------------------------------------------------------

std::string DeliveryLedgerProjections::relative(Date date, Date now) {
    // Signed seconds: negative means the date lies before now. The magnitude picks the unit and
    // the sign picks the wording, "ago" or "in".
    const double d = std::chrono::duration<double>(date - now).count();
    const double a = std::fabs(d);
    const bool past = d < 0;
    if (a < 90) {
        return past ? "moments ago" : "in moments";
    }
    std::string amount;
    // Each unit starts at one and a half of itself, so rounding never yields 1: 90 s gives "2
    // min", 5400 s gives "2 h" and 129600 s (36 hours) gives "2 days". Just below a limit the
    // smaller unit still holds, so 5399 s reads "90 min".
    if (a < 5400) {
        amount = std::to_string(static_cast<std::int64_t>(std::round(a / 60))) + " min";
    } else if (a < 129600) {
        amount = std::to_string(static_cast<std::int64_t>(std::round(a / 3600))) + " h";
    } else {
        amount = counted(static_cast<std::int64_t>(std::round(a / 86400)), "day", "days");
    }
    return past ? amount + " ago" : "in " + amount;
}

std::string DeliveryLedgerProjections::absolute(Date date, std::string_view timeZone) {
    // The locale is fixed, so the text has the same form whatever the user's settings, for example
    // "5 Mar at 09:07". The year is not shown; only the time zone varies with the caller.
    return platform::localMomentWithPattern(date, "d MMM 'at' HH:mm", "en_GB", timeZone);
}

// --- Rows ----------------------------------------------------------------------------

DeployedCredentialRow DeliveryLedgerProjections::row(const QuorvaneMetadata& document,
                                                     const DeployedCredential& entry, Date now) {
    // Scans the document directly, which suits a single row. Callers with many rows go through
    // RowLookup, which finds the same first match without repeating the scan.
    return wordedRow(firstWithID(document.vaultItems, entry.sourceVaultItemID),
                     entry.requestingClientID
                         ? firstWithID(document.enrolledClients, *entry.requestingClientID)
                         : nullptr,
                     entry, now);
}

namespace {

// Takes the source and client already resolved, either of which may be null, so it does no
// searching of its own. Optional texts are left unset where the entry has nothing to say.
DeployedCredentialRow wordedRow(const VaultItem* source, const EnrolledClient* client,
                                const DeployedCredential& entry, Date now) {
    using P = DeliveryLedgerProjections;
    const DeliveryDestination& destination = entry.destination;

    DeployedCredentialRow row;
    row.id = entry.id;
    row.name = shownName(destination.name);
    row.store = destination.store;
    row.provider = entry.provider;
    row.target = destination.target;
    row.status = entry.status;
    row.statusLabel = label(entry.status);
    row.sourceVaultItemID = entry.sourceVaultItemID;

    // Reads from the general to the particular: store, then the target if there is one, then the
    // container, separated by middle dots.
    row.detail = destination.store.label();
    if (destination.target) {
        row.detail += " \u00B7 " + label(*destination.target);
    }
    row.detail += " \u00B7 " + shownName(destination.scopeLabel);

    // Exactly one of sourceLabel and sourceMissingNote is set. The id in sourceVaultItemID is kept
    // either way, so it may name an item that is gone.
    if (source) {
        row.sourceLabel = shownName(source->label);
    } else {
        row.sourceMissingNote =
            "The vault item this came from has been deleted. The value is still deployed at "
            "the provider.";
    }
    if (entry.sourceField) {
        row.sourceFieldLabel = fieldLabel(*entry.sourceField);
    }
    // The fingerprint is ASCII hexadecimal, so its first 8 bytes are its first 8 characters.
    row.fingerprintChip = entry.fingerprint.substr(0, 8);
    row.deliveredLabel = "Delivered " + P::absolute(entry.deliveredAt);
    if (entry.lastVerifiedAt) {
        row.verifiedLabel = "Verified " + P::relative(*entry.lastVerifiedAt, now);
    }
    // An expiry equal to now already counts as expired. The flag is shared by the label and the
    // warning below, so the two cannot disagree about it.
    const bool expired = entry.expiresAt && *entry.expiresAt <= now;
    if (entry.expiresAt) {
        row.expiryLabel =
            std::string(expired ? "Expired " : "Expires ") + P::relative(*entry.expiresAt, now);
    }

    // A row carries at most one warning, chosen by status first. The expiry warnings belong to the
    // delivered status; under the other statuses the expiry still shows in expiryLabel.
    switch (entry.status) {
        case DeployedCredentialStatus::delivered:
            // Ordered by urgency, so an expired credential that was also never verified is
            // reported as expired. One that ran out three hours ago reads "expired 3 h ago", and
            // one exactly expiryWarningWindow away already gets the second text.
            if (expired) {
                row.warning = "The provider said this credential expired " +
                              P::relative(*entry.expiresAt, now) + ". Rotate it.";
            } else if (entry.expiresAt &&
                       *entry.expiresAt - now <= DeployedCredentialLedger::expiryWarningWindow) {
                row.warning = "The provider said this credential expires " +
                              P::relative(*entry.expiresAt, now) + ".";
            } else if (!entry.lastVerifiedAt) {
                row.warning = "Never verified since it was delivered.";
            }
            break;
        case DeployedCredentialStatus::verifyFailed:
            row.warning =
                "The last check did not list this name at the provider. The deployment may still "
                "be "
                "fine; check again, or look in the provider's dashboard.";
            break;
        case DeployedCredentialStatus::superseded:
            row.warning =
                "A rotation has delivered a newer credential here. The old one is still valid "
                "until "
                "the rotation finishes.";
            break;
        case DeployedCredentialStatus::revoked:
            row.warning =
                "The credential behind this entry is revoked in Quorvane. Whatever was last "
                "delivered is still what the provider holds.";
            break;
    }

    // Only requests that came through the agent door are labelled. A null client, whether no id
    // was recorded or the id matches no enrolled client, reads "asked by an agent (unenrolled)".
    if (entry.requestedBy == DeliveryDoor::agent) {
        row.requesterLabel = "asked by an agent (" +
                             (client ? client->displayName : std::string("unenrolled")) + ")";
    }
    return row;
}

}  // namespace

// --- Environment card ----------------------------------------------------------------

std::string DeliveryLedgerProjections::headline(const Environment& environment, Provider provider,
                                                const std::vector<DeployedCredential>& rows,
                                                Date now) {
    // The provider is a single argument, so the caller passes rows of one provider;
    // environmentCard calls this once per group.
    const std::string start =
        capitalisedFirst(shownName(environment.name)) + " on " + provider.title();
    std::vector<const DeployedCredential*> live;
    for (const DeployedCredential& entry : rows) {
        if (isLive(entry.status)) {
            live.push_back(&entry);
        }
    }
    // Leaving here when nothing is live also guarantees that the loop below sees at least one
    // entry, which the later use of earliest depends on. The count in this sentence is of all
    // rows, live or not.
    if (live.empty()) {
        return start + " has " +
               counted(static_cast<std::int64_t>(rows.size()), "recorded entry",
                       "recorded entries") +
               ", none of them live.";
    }
    std::string sentence =
        start + " uses " + counted(static_cast<std::int64_t>(live.size()), "key", "keys");
    // One pass gathers what the three endings need. An entry can add to both counters, because a
    // failed check says nothing about whether an earlier one passed.
    std::int64_t failed = 0;
    std::int64_t neverVerified = 0;
    std::optional<Date> earliest;
    for (const DeployedCredential* entry : live) {
        if (entry->status == DeployedCredentialStatus::verifyFailed) {
            ++failed;
        }
        if (!entry->lastVerifiedAt) {
            ++neverVerified;
        } else if (!earliest || *entry->lastVerifiedAt < *earliest) {
            // Keeps the oldest verification, not the newest, so that "all verified" holds for each
            // key: checks made 10 minutes and 3 hours ago give "3 h ago".
            earliest = entry->lastVerifiedAt;
        }
    }
    // A failed check outranks a missing one. With three live keys, one failed and two never
    // verified, the sentence ends ", 1 not verified." and the other two go unmentioned.
    if (failed > 0) {
        return sentence + ", " + std::to_string(failed) + " not verified.";
    }
    // earliest is set here: live is not empty, and each of its entries has a verification time
    // when neverVerified is zero.
    if (neverVerified == 0) {
        return sentence + ", all verified " + relative(*earliest, now) + ".";
    }
    return sentence + ", " + std::to_string(neverVerified) + " never verified.";
}

std::optional<EnvironmentDeliveryProjection> DeliveryLedgerProjections::environmentCard(
    const QuorvaneMetadata& document, const UUID& environmentID, Date now) {
    const Environment* environment = firstWithID(document.environments, environmentID);
    // An unknown environment gives no card at all, which differs from a known one with no
    // deliveries: that gets a card with no groups and an emptyMessage to show.
    if (!environment) {
        return std::nullopt;
    }
    const std::vector<DeployedCredential> entries =
        DeployedCredentialLedger::entriesInEnvironment(document, environmentID);

    const RowLookup lookup(document, entries);
    EnvironmentDeliveryProjection card;
    card.environmentID = environmentID;
    card.environmentName = shownName(environment->name);
    card.health = DeployedCredentialLedger::health(entries, now);

    // Entries share a group when both provider and store match, so one provider with two stores
    // gets two groups. The same text serves as the group's id and must therefore stay unique
    // within the card.
    const auto keyOf = [](const DeployedCredential& entry) {
        return entry.provider.rawValue() + "|" + entry.destination.store.rawValue();
    };
    std::vector<std::string> keys;
    for (const DeployedCredential& entry : entries) {
        std::string key = keyOf(entry);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(std::move(key));
        }
    }
    // Sorting the keys makes the group order independent of the order in which the entries were
    // delivered. Inside a group the rows keep the order of entries.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        std::vector<DeployedCredential> members;
        for (const DeployedCredential& entry : entries) {
            if (keyOf(entry) == key) {
                members.push_back(entry);
            }
        }
        // members cannot be empty, since each key was taken from an entry, so front() is valid and
        // speaks for the whole group.
        EnvironmentDeliveryProjection::ProviderGroup group;
        group.id = key;
        group.provider = members.front().provider;
        group.store = members.front().destination.store;
        group.headline = headline(*environment, group.provider, members, now);
        group.rows.reserve(members.size());
        for (const DeployedCredential& entry : members) {
            group.rows.push_back(indexedRow(lookup, entry, now));
        }
        card.groups.push_back(std::move(group));
    }

    const bool anyLive = std::any_of(entries.begin(), entries.end(),
                                     [](const auto& entry) { return isLive(entry.status); });
    // Takes the first open rotation in document order with a step in this environment, then stops;
    // the card has room for one. Closed rotations are passed over even if they touched it.
    for (const CredentialRotation& rotation : document.rotations) {
        if (!isOpen(rotation.state)) {
            continue;
        }
        const bool touches = std::any_of(
            rotation.steps.begin(), rotation.steps.end(),
            [&](const RotationStep& step) { return step.environmentID == environmentID; });
        if (touches) {
            card.openRotation =
                RotationProjection(rotation, RotationMachine::issuer(rotation, document));
            break;
        }
    }

    card.emptyMessage = "Nothing has been delivered to " + card.environmentName +
                        " yet. Bind a credential to this environment, then use Deliver to put it "
                        "in the provider's own secret store so the deployment keeps working when "
                        "Quorvane is not.";
    card.continuityNote = std::string(EnvironmentDeliveryProjection::continuitySentence);
    // Checking is offered as soon as one entry is live. Otherwise the reason is filled in, so a
    // disabled action comes with its explanation.
    card.canVerify = anyLive;
    if (!anyLive) {
        card.verifyDisabledReason = "There is nothing delivered here to check.";
    }
    return card;
}

// --- Connection tab ------------------------------------------------------------------

ConnectionDeliveryProjection DeliveryLedgerProjections::connectionTab(
    const QuorvaneMetadata& document, const UUID& connectionID, Date now) {
    std::vector<DeployedCredential> entries;
    for (const DeployedCredential& entry : document.deployedCredentials) {
        if (entry.connectionID == connectionID) {
            entries.push_back(entry);
        }
    }

    const RowLookup lookup(document, entries);
    ConnectionDeliveryProjection tab;
    tab.connectionID = connectionID;
    tab.health = DeployedCredentialLedger::health(entries, now);

    std::vector<std::string> environmentTexts;
    for (const DeployedCredential& entry : entries) {
        // The ids are collected as text so that they can be sorted into a stable order; they are
        // parsed back below, which relies on parse accepting what toString wrote.
        std::string text = entry.environmentID.toString();
        if (std::find(environmentTexts.begin(), environmentTexts.end(), text) ==
            environmentTexts.end()) {
            environmentTexts.push_back(std::move(text));
        }
    }
    std::sort(environmentTexts.begin(), environmentTexts.end());

    for (const std::string& text : environmentTexts) {
        const UUID environmentID = *UUID::parse(text);
        const Environment* environment = firstWithID(document.environments, environmentID);
        // An entry can name an environment that the document no longer holds. Without a name or
        // project to show, it gets no group.
        if (!environment) {
            continue;
        }
        ConnectionDeliveryProjection::EnvironmentGroup group;
        group.id = environmentID;
        group.environmentName = shownName(environment->name);
        const Project* project = firstWithID(document.projects, environment->projectID);
        group.projectName = project ? shownName(project->name) : std::string("Unknown project");
        // Counts live entries while all entries become rows. Three rows of which two are live are
        // summed up as "2 credentials delivered here".
        std::int64_t live = 0;
        for (const DeployedCredential& entry : entries) {
            if (entry.environmentID == environmentID) {
                live += isLive(entry.status) ? 1 : 0;
                group.rows.push_back(indexedRow(lookup, entry, now));
            }
        }
        group.summary = counted(live, "credential", "credentials") + " delivered here";
        tab.groups.push_back(std::move(group));
    }

    if (entries.empty()) {
        tab.summary = "Nothing delivered";
    } else {
        const auto live = std::count_if(entries.begin(), entries.end(),
                                        [](const auto& entry) { return isLive(entry.status); });
        tab.summary =
            counted(static_cast<std::int64_t>(live), "credential", "credentials") +
            " delivered across " +
            counted(static_cast<std::int64_t>(tab.groups.size()), "environment", "environments");
    }
    tab.emptyMessage =
        "This connection has not been used to deliver a credential into a provider secret store.";
    tab.continuityNote = std::string(EnvironmentDeliveryProjection::continuitySentence);
    return tab;
}

// --- Rotations -----------------------------------------------------------------------

std::vector<RotationProjection> DeliveryLedgerProjections::rotations(
    const QuorvaneMetadata& document) {
    std::vector<RotationProjection> cards;
    cards.reserve(document.rotations.size());
    for (const CredentialRotation& rotation : document.rotations) {
        // Closed rotations are included, in document order; each card's isOpen lets the reader
        // tell them apart. The issuer is resolved per rotation because it is worked out from the
        // document, not given by the caller.
        cards.emplace_back(rotation, RotationMachine::issuer(rotation, document));
    }
    return cards;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::DeployedCredentialRow>::operator()(
    const quorvane::DeployedCredentialRow& row) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    // An absent text contributes 0 and a present one its hash plus 1, so a missing label and an
    // empty one normally differ. The target below is shifted by 1 for the same reason.
    const auto optionalText = [&](const std::optional<std::string>& value) {
        return value ? text(*value) + 1 : 0;
    };
    std::size_t seed = std::hash<quorvane::UUID>{}(row.id);
    for (const std::string* value :
         {&row.name, &row.detail, &row.statusLabel, &row.fingerprintChip, &row.deliveredLabel}) {
        hashCombine(seed, text(*value));
    }
    hashCombine(seed, static_cast<std::size_t>(row.store.value()));
    hashCombine(seed, std::hash<quorvane::Provider>{}(row.provider));
    hashCombine(seed, row.target ? static_cast<std::size_t>(*row.target) + 1 : 0);
    hashCombine(seed, static_cast<std::size_t>(row.status));
    hashCombine(seed, std::hash<quorvane::UUID>{}(row.sourceVaultItemID));
    // The list holds pointers, so the texts are hashed in place without copying. The order is part
    // of the result: the same warning text stored in another field gives a different sequence to
    // combine.
    for (const std::optional<std::string>* value :
         {&row.sourceLabel, &row.sourceFieldLabel, &row.sourceMissingNote, &row.verifiedLabel,
          &row.expiryLabel, &row.warning, &row.requesterLabel}) {
        hashCombine(seed, optionalText(*value));
    }
    return seed;
}
