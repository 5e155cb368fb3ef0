/*
 * Composes what one item row shows, offers and reads aloud, in a single pass through
 * VaultItemRowContent::of. The pass settles the shown label and path first, then the chips, then
 * the clipboard lease if it belongs to this item, then the actions and the move menu. The spoken
 * sentence comes last because it reuses those results. The copy texts and the move menu come from
 * static helpers that can also be called on their own. A per-thread cache of formatted days is all
 * that outlives a call.
 */
#include "QuorvanePresentation/content/vault/VaultItemRowContent.hpp"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace vault_item_row_content_detail {

using platform::text::joined;

std::string worded(std::string_view original) {
    return std::string(PlatformWording::text(VaultItemRowContent::wordingPlace, original));
}

using platform::text::counted;

// Adds a folder and then, recursively, its subfolders, so a parent stands directly above its
// children in the menu. The indent comes from the node's own depth, not from the recursion: depth
// 0 has no mark, depth 2 reads "— — Name".
void appendFolders(const VaultItemRow& row, const VaultSection& vault,
                   const VaultFolderNode& node, std::vector<VaultItemRowContent::MoveEntry>& menu) {
    VaultItemRowContent::MoveEntry entry;
    for (std::int64_t level = 0; level < node.depth; ++level) {
        entry.title += VaultItemRowContent::depthMark;
    }
    entry.title += shownName(node.name);
    entry.vaultID = vault.id;
    entry.folderID = node.id;
    // The folder the item is already in stays visible but cannot be chosen. An item without a
    // folder matches no node here; its place is marked on the vault's own entry instead.
    if (row.folderID == node.id) {
        entry.title += VaultItemRowContent::hereSuffix;
        entry.enabled = false;
    }
    menu.push_back(std::move(entry));
    for (const VaultFolderNode& child : node.children) {
        appendFolders(row, vault, child, menu);
    }
}

// The day an item was added, as "MMM d, y" in the local zone. A scrolled list asks for it
// row after row, and a date formatter costs more than the rest of the row; items are often
// added minutes apart. Every zone's offset from UTC, and every change of it, has been a whole
// number of quarter hours since 1980, so a quarter hour of UTC after then falls on one local
// day: the day is formatted once per quarter hour.
std::string addedDay(Date moment) {
    using namespace std::chrono;
    constexpr std::int64_t quarterHour = 15 * 60;
    constexpr std::int64_t since = 315'532'800;  // 1980-01-01T00:00:00Z
    const std::int64_t seconds =
        duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    // Earlier moments bypass the cache. This also keeps negative seconds out of the division
    // below, which rounds toward zero and would put the quarter hours on both sides of 1970 into
    // one slot.
    if (seconds < since) {
        return platform::localMomentWithPattern(moment, "MMM d, y");
    }
    // The cutoff is itself a multiple of 900, so slots begin on whole quarter hours: 09:00:00 and
    // 09:14:59 UTC share one, 09:15:00 starts the next.
    const std::int64_t slot = seconds / quarterHour;
    // One map per thread, so lookups need no lock.
    thread_local std::unordered_map<std::int64_t, std::string> days;
    const auto found = days.find(slot);
    if (found != days.end()) {
        return found->second;
    }
    // Bounds the memory by emptying the whole map at 4096 days; the days still in use are simply
    // formatted again.
    if (days.size() >= 4096) {
        days.clear();
    }
    std::string day = platform::localMomentWithPattern(moment, "MMM d, y");
    days.emplace(slot, day);
    return day;
}

}  // namespace vault_item_row_content_detail

// The pointer leads into `actions`, so it lasts only as long as this content and its unmodified
// list. Expect null for reveal and copy when the item has no primary value.
const VaultItemRowContent::Action* VaultItemRowContent::action(ActionKind kind) const {
    for (const Action& candidate : actions) {
        if (candidate.kind == kind) {
            return &candidate;
        }
    }
    return nullptr;
}

std::string VaultItemRowContent::bindings(std::int64_t count) {
    return vault_item_row_content_detail::counted(count, "binding");
}

std::string VaultItemRowContent::copyTitleOf(
    const std::optional<SecretDisclosureState::Lease>& lease) {
    return lease ? lease->copyTitle() : std::string("Copy");
}

// With a pending lease of 45 seconds on "Key" this reads "Key is on the clipboard, clearing in 45
// seconds". A superseded lease leaves the switch for the last sentence, the only one that does not
// name the item.
std::string VaultItemRowContent::copyAccessibilityOf(
    const std::string& label, const std::optional<SecretDisclosureState::Lease>& lease) {
    if (!lease) {
        return "Copy " + label + " to the clipboard";
    }
    switch (lease->outcome) {
        case ClipboardLeaseOutcome::pending:
            return label + " is on the clipboard, clearing in " +
                   vault_item_row_content_detail::counted(lease->remainingSeconds, "second");
        case ClipboardLeaseOutcome::cleared:
            return label + " was cleared from the clipboard";
        case ClipboardLeaseOutcome::superseded:
            break;
    }
    return "Quorvane left the clipboard alone: something else wrote to it after the copy";
}

// Lists, for each writable vault, the vault itself, its folders depth first and a divider, the
// last vault included. An entry without a folderID stands for the top level of its vault. When the
// item's own vault is not writable, no entry carries the "(here)" mark.
std::vector<VaultItemRowContent::MoveEntry> VaultItemRowContent::moveMenuOf(
    const VaultItemRow& row, const VaultLandingProjection& projection) {
    std::vector<MoveEntry> menu;
    for (const VaultSection& vault : projection.vaults()) {
        if (!vault.isWritable) {
            continue;
        }
        MoveEntry root;
        root.title = shownName(vault.name);
        root.vaultID = vault.id;
        // Marked only when the item is in no folder. For an item inside a folder this entry stays
        // enabled, which is how it is moved back out to the top level.
        if (row.vaultID == vault.id && !row.folderID) {
            root.title += hereSuffix;
            root.enabled = false;
        }
        menu.push_back(std::move(root));
        // A vault missing from the folder map still gets its own entry and its divider.
        const auto folders = projection.foldersByVault().find(vault.id);
        if (folders != projection.foldersByVault().end()) {
            for (const VaultFolderNode& top : folders->second) {
                vault_item_row_content_detail::appendFolders(row, vault, top, menu);
            }
        }
        MoveEntry divider;
        divider.isDivider = true;
        divider.vaultID = vault.id;
        divider.enabled = false;
        menu.push_back(std::move(divider));
    }
    return menu;
}

VaultItemRowContent VaultItemRowContent::of(const VaultItemRow& row,
                                            const VaultLandingProjection& projection,
                                            const Input& input) {
    using vault_item_row_content_detail::counted;
    using vault_item_row_content_detail::joined;
    using vault_item_row_content_detail::worded;

    VaultItemRowContent content;
    content.id = row.id;
    content.compact = input.compact;
    content.selected = input.selected;
    content.label = shownName(row.label());
    // Refers to the name as shown, not the raw one, so the labels built below match what the row
    // displays.
    const std::string& label = content.label;
    const std::string path = shownName(joined(row.locationPath(), " / "), longestShownLine);
    const std::string providerTitle = row.providerTitle();
    if (input.compact) {
        content.subtitle = providerTitle + std::string(separator) + path +
                           std::string(separator) + bindings(row.bindingCount);
    } else {
        content.subtitle = row.type.title() + std::string(separator) + path;
    }
    if (row.deletionPending) {
        content.deletionWarning = std::string(deletionWarningText);
    }

    // Decided by whether a provider is set, not by its title; the generic chip carries no symbol.
    if (row.provider) {
        content.provider = {providerTitle, Tint::accent, std::string(providerSymbol)};
    } else {
        content.provider = {std::string(genericTitle), Tint::neutral, std::nullopt};
    }
    // Judged against the moment passed in rather than a clock read here, so equal inputs give
    // equal content.
    const std::optional<CertificateSummary> certificate = row.certificate();
    if (certificate) {
        content.certificate = CertificateExpiryChipContent::of(*certificate, input.now);
    }
    const std::int64_t concealed = row.protectedFieldCount();
    // Zero and one protected field both read plain "Concealed"; the number appears from two on, as
    // in "2 concealed".
    content.protection = {concealed < 2 ? std::string(concealedText)
                                        : std::to_string(concealed) + " concealed",
                          Tint::neutral, std::string(concealedSymbol)};
    content.bound = std::to_string(row.bindingCount);
    content.boundIsEmphasised = row.bindingCount >= 1;

    std::optional<SecretDisclosureState::Lease> lease;
    // The lease on the page may belong to another item. Dropping it here keeps this row at "Copy"
    // and leaves the clipboard out of its spoken sentence.
    if (input.disclosure.lease && input.disclosure.lease->itemID == row.id) {
        lease = input.disclosure.lease;
    }
    // Unlike the lease, this is not compared with the row's id: a disclosure under way for one
    // item disables reveal and copy on the others too.
    const bool busy = input.disclosure.inFlight.has_value();
    content.copyTitle = copyTitleOf(lease);
    content.copyAccessibility = copyAccessibilityOf(label, lease);

    // A pending deletion is checked before a running disclosure because it is the reason that
    // remains once the disclosure ends.
    const auto disclosureHint = [&](std::string_view ready) {
        if (row.deletionPending) {
            return std::string(deletionHint);
        }
        if (busy) {
            return worded(busyHintOriginal);
        }
        return worded(ready);
    };
    // Has to test the same two conditions as the hint above, so that a disabled action is the one
    // that explains why.
    const bool discloses = !row.deletionPending && !busy;
    if (row.hasPrimaryValue()) {
        content.actions.push_back({ActionKind::reveal, "reveal", "Reveal",
                                   "Reveal " + row.primaryFieldName() + " of " + label,
                                   disclosureHint(revealHintOriginal), discloses, false});
        content.actions.push_back({ActionKind::copy, "copy", content.copyTitle,
                                   content.copyAccessibility, disclosureHint(copyHintOriginal),
                                   discloses, false});
    }
    // Stays enabled during a pending deletion or a running disclosure; only reveal, copy and move
    // are ever disabled.
    content.actions.push_back({ActionKind::details, "details", "Details", "Open " + label,
                               std::string(detailsHint), true, false});
    // Only a pending deletion blocks moving; a disclosure under way does not.
    content.actions.push_back({ActionKind::move, "move", std::string(moveTitle),
                               "Move " + label + " to another vault or folder",
                               std::string(row.deletionPending ? moveDeletionHint : moveHint),
                               !row.deletionPending, false});
    content.actions.push_back(
        {ActionKind::edit, "edit", "Edit", "Edit " + label, std::nullopt, true, false});
    // Changes the hint alone. Delete remains enabled for an item in use, because pressing it is
    // what leads to the explanation the hint announces.
    const bool referenced =
        row.connectionCount != 0 || row.runtimeSourceCount != 0 || row.runtimeInjectionCount != 0;
    content.actions.push_back({ActionKind::remove, "delete", "Delete", "Delete " + label,
                               std::string(referenced ? deleteBlockedHint : deleteHint), true,
                               true});
    content.moveMenu = moveMenuOf(row, projection);

    // The order is the order of reading, with the name first. Bindings are spoken even at none, as
    // "0 bindings", while connections are added below only from one on.
    std::vector<std::string> parts = {
        label,
        providerTitle,
        "value concealed",
        "filed in " + path,
        bindings(row.bindingCount),
        "added " + vault_item_row_content_detail::addedDay(row.createdAt)};
    if (row.connectionCount >= 1) {
        parts.push_back(counted(row.connectionCount, "connection"));
    }
    if (row.deletionPending) {
        parts.push_back("deletion pending, reveal and copy unavailable");
    }
    // Repeats the copy action's label, so the clipboard state is heard with the row as a whole and
    // not only on the button.
    if (lease) {
        parts.push_back(content.copyAccessibility);
    }
    content.accessibilityText = joined(parts, ", ");
    return content;
}

}  // namespace quorvane
