/*
 * Turns the item projection, the connections, the audit and a stored preference string into the
 * rows, steps and wording of the vault dashboard. The row builders put names through shownName,
 * format dates with the caller's dateText, and prefix each row id with its kind, so that a
 * deletion row and a certificate row about one item stay distinct. The two dismissal functions
 * read the stored string through the same parser, and withDismissal returns the new string for the
 * caller to store. Nothing is kept between calls except the constant table of quick-action cards.
 */
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane::VaultDashboardContent {

namespace vault_dashboard_detail {

// Splits at commas and skips empty pieces; the set then sorts the ids and drops repeats. "B,,A,B"
// gives {A, B}.
std::set<std::string> storedIDs(std::string_view stored) {
    std::set<std::string> out;
    std::size_t start = 0;
    // For an empty string, or after a trailing comma, start equals the size: find reports no
    // comma, nothing is added and the loop ends.
    while (start <= stored.size()) {
        const std::size_t comma = stored.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? stored.size() : comma;
        if (end > start) {
            out.emplace(stored.substr(start, end - start));
        }
        // Must leave before start is advanced: npos + 1 wraps to 0, and the scan would begin again
        // without end.
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

}  // namespace vault_dashboard_detail

// The floor at zero keeps a small grant from becoming a negative height: 30 gives 0.
double bodyHeight(double granted) {
    return std::max(granted - 24.0 - 12.0, 0.0);
}

// The comparison is strict, so a card of exactly 108 points already gets the wide gap of 20.
double quickActionSpacing(double cardHeight) {
    return cardHeight < 108 ? 8 : 20;
}

// Takes the rows by value and moves them in, so the module owns its list and later changes to the
// dashboard's rows do not reach it.
ViewAllModule issuesModule(std::vector<ModuleRow> rows) {
    return {"issues", std::string(issuesTitle), std::move(rows)};
}

ViewAllModule activityModule(std::vector<ModuleRow> rows) {
    return {"activity", std::string(activityTitle), std::move(rows)};
}

std::string_view pinnedTabLabel(PinnedTab tab) {
    return tab == PinnedTab::secrets ? "Pinned secrets" : "Pinned collections";
}

std::string_view pinnedEmptyMessage(PinnedTab tab) {
    return tab == PinnedTab::secrets
               ? "No pinned secrets. Quorvane keeps no pins, so this stays empty."
               : "No pinned collections. Quorvane keeps no pins, so this stays empty.";
}

// The two steps are judged independently: with an item in the active vault the second reads
// "Completed" even while the first still says "Loading…".
std::vector<ChecklistStep> checklistSteps(bool hasLoaded, const VaultLandingProjection& projection,
                                          const platform::UUID& activeVaultID) {
    // Items of other vaults do not count, so switching to an empty vault brings the "Next step"
    // text back.
    const bool hasItem = std::ranges::any_of(
        projection.rows(), [&](const VaultItemRow& row) { return row.vaultID == activeVaultID; });
    // Until the workspace has loaded nothing is known to be ready, so the step says so
    // rather than claiming it is complete.
    return {
        {"ready", "Vault ready", hasLoaded ? "Completed" : "Loading\u2026", hasLoaded},
        {"first", "Add your first secret", hasItem ? "Completed" : "Next step", hasItem},
    };
}

// Compares whole entries with the exact text of toString(), so an id written in another letter
// case counts as not dismissed.
bool isDismissed(std::string_view stored, const platform::UUID& vaultID) {
    return vault_dashboard_detail::storedIDs(stored).contains(vaultID.toString());
}

// Parses and rebuilds the whole string, so the result is in the stored form whatever came in:
// "B,,A" with C dismissed gives "A,B,C". Repeating a call changes nothing more, and removing the
// last id gives an empty string.
std::string withDismissal(std::string_view stored, const platform::UUID& vaultID, bool dismissed) {
    std::set<std::string> ids = vault_dashboard_detail::storedIDs(stored);
    if (dismissed) {
        ids.insert(vaultID.toString());
    } else {
        ids.erase(vaultID.toString());
    }
    std::string joined;
    for (const std::string& id : ids) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += id;
    }
    return joined;
}

// Indexes the connections by item first, so that each item looks up its own instead of scanning
// them all. The maps hold pointers into `connections`, which are used only within this call.
// Entries with equal keys keep their insertion order, so an item's rows follow the order of
// `connections`; a connection whose item is not in the projection yields no row.
std::vector<ModuleRow> issueRows(const VaultLandingProjection& projection,
                                 const std::function<platform::Date()>& now,
                                 const DateText& dateText,
                                 const std::vector<Connection>& connections) {
    // The credential's end date lives on the connection's verification, not on the item:
    // an expiring provider key is the vault's concern all the same.
    std::multimap<platform::UUID, const Connection*> expiringByItem;
    // A credential its provider refused at the last verification is as much the vault's
    // concern: nothing works with it until it is verified again or replaced.
    std::multimap<platform::UUID, const Connection*> failedByItem;
    for (const Connection& connection : connections) {
        if (connection.verification && connection.verification->providerExpiresAt) {
            expiringByItem.emplace(connection.vaultItemID, &connection);
        }
        // Tested apart from the end date, so one connection can enter both maps and give two rows,
        // told apart by the "cred-" and "verify-" prefixes.
        if (connection.state == ConnectionState::failed) {
            failedByItem.emplace(connection.vaultItemID, &connection);
        }
    }
    std::vector<ModuleRow> rows;
    for (const VaultItemRow& item : projection.rows()) {
        for (const VaultItemAttachment& attachment : item.attachments()) {
            if (!attachment.certificate || !attachment.certificate->notAfter) {
                continue;
            }
            const platform::Date notAfter = *attachment.certificate->notAfter;
            // Held in one variable so that the horizon test and the choice between "expired" and
            // "expires" below use the same moment.
            const platform::Date at = now();
            // An end exactly 2,592,000 seconds (30 × 86,400) ahead is still listed; one second
            // later is not. An end equal to `at` reads "expires", since only an earlier one counts
            // as expired.
            if (notAfter > at + std::chrono::seconds(certificateHorizonSeconds)) {
                continue;
            }
            // An ended certificate says so: "expires" with a past date reads as a mistake.
            const std::string verb = notAfter < at ? "Certificate expired " : "Certificate expires ";
            rows.push_back({"cert-" + attachment.id(), shownName(item.label()),
                            verb + dateText(notAfter), item.id, "Replace"});
        }
        // An item without such connections gets an empty range, and the loop is skipped.
        const auto [first, last] = expiringByItem.equal_range(item.id);
        for (auto entry = first; entry != last; ++entry) {
            const Connection& connection = *entry->second;
            // Both optionals can be dereferenced unchecked because only connections that have them
            // were put into this map.
            const platform::Date endsAt = *connection.verification->providerExpiresAt;
            const platform::Date at = now();
            if (endsAt > at + std::chrono::seconds(certificateHorizonSeconds)) {
                continue;
            }
            const std::string verb = endsAt < at ? "Credential expired " : "Credential expires ";
            // The connection's name follows the date because several credentials of one item would
            // otherwise share a title and could read alike.
            rows.push_back({"cred-" + connection.id.toString(), shownName(item.label()),
                            verb + dateText(endsAt) + " \u00B7 " + shownName(connection.label),
                            item.id, "Replace"});
        }
        const auto [firstFailed, lastFailed] = failedByItem.equal_range(item.id);
        for (auto entry = firstFailed; entry != lastFailed; ++entry) {
            const Connection& connection = *entry->second;
            rows.push_back({"verify-" + connection.id.toString(), shownName(item.label()),
                            "Verification failed \u00B7 " + shownName(connection.label), item.id,
                            "Review"});
        }
        if (item.deletionPending) {
            rows.push_back({"del-" + item.id.toString(), shownName(item.label()),
                            "Deletion reserved and unfinished", item.id, "Review"});
        }
    }
    return rows;
}

// Collects the listed events, sorts them and turns the first ones into rows. The sort has to come
// before the cut, or the limit would keep the first twenty listed instead of the newest twenty.
std::vector<ModuleRow> activityRows(const QuorvaneMetadata& state,
                                    const std::vector<ReceiptInvocation>& invocations,
                                    const DateText& dateText) {
    std::vector<const AuditEvent*> events = listedReceipts(state.audit, invocations);
    const RunsLeftOpen runs = runsLeftOpen(invocations);
    // Only pointers are rearranged, so the audit in `state` keeps its own order.
    std::ranges::stable_sort(events, [](const AuditEvent* a, const AuditEvent* b) {
        return a->at > b->at;
    });
    std::vector<ModuleRow> rows;
    for (const AuditEvent* event : events) {
        if (rows.size() == activityLimit) {
            break;
        }
        // Each row says what the request came to: three rows of one operation read alike
        // otherwise, the failed one among them.
        rows.push_back({"audit-" + event->id.toString(), ReceiptLine::operationTitle(event->operation),
                        std::string(ReceiptLine(*event, runs).statusTitle()) + " \u00B7 " +
                            dateText(event->at),
                        std::nullopt, "Review"});
    }
    return rows;
}

// The smaller of the two counts keeps the end iterator inside the vector: a limit of 5 over 3 rows
// copies 3, and a limit of 0 gives an empty list.
std::vector<ModuleRow> leading(const std::vector<ModuleRow>& rows, std::size_t limit) {
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(limit, rows.size()))};
}

SettingsSection agentInstructionSection() {
    return SettingsSection::mcp;
}

// Falls back to the security section when the route knows no section called "account", so the
// control still leads somewhere.
SettingsSection linkAccountSection() {
    return SettingsRoute::section(std::string_view("account")).value_or(SettingsSection::security);
}

// Built on the first call and kept until the program ends, so callers may hold the reference; the
// views inside point at string literals.
const std::vector<QuickActionCard>& quickActionCards() {
    static const std::vector<QuickActionCard> cards{
        {"add-secret", "Add secret", "key.fill"},
        {"import-or-export", "Import or export", "square.and.arrow.up"},
        {"new-collection", "New collection", "folder.badge.plus"},
        {"copy-agent-instruction", "Copy agent instruction", "terminal.fill"},
    };
    return cards;
}

// The place and the original sentence together are what the wording table is asked with, so
// editing either string changes the lookup and not just the text.
std::string exportRowDetail() {
    return std::string(PlatformWording::text(
        "Import or export chooser",
        "Not built in this version: nothing in Quorvane can read a value without you at the OS "
        "prompt, so there is no file to write."));
}

// For the import row this gives "Import secrets. Bring in a CSV, a browser export, or images."
std::string chooserRowLabel(std::string_view title, std::string_view detail) {
    return std::string(title) + ". " + std::string(detail);
}

std::string welcomeBody() {
    return std::string(PlatformWording::text(
        "Vault first-run card",
        "Nothing has been created on this Mac yet. Every value you save becomes its own Keychain "
        "record that macOS unlocks with your presence \u2014 there is no passphrase to set, and "
        "nothing to write down."));
}

std::string linkAccountTitle() {
    return "Link this computer";
}

std::string linkAccountHint() {
    return "Opens Settings, where this computer is linked to your Quorvane account";
}

}  // namespace quorvane::VaultDashboardContent
