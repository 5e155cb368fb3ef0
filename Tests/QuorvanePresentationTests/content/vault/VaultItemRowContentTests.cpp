/*
 * Checks what VaultItemRowContent::of makes of one vault row: texts, chips, actions and the
 * accessibility sentence. The cases build a World, take its single row through row(), change the
 * counts or flags they care about and pass it to contentOf() together with a projection made from
 * the untouched document. Clipboard and disclosure state arrive through the Input, and the clock
 * is a constant, so dates and expiry come out the same on each run. The move menu is the
 * exception: its test calls moveMenuOf() directly and looks at the entries instead of the row
 * content.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/VaultItemRowContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace vault_item_row_content_tests {

using platform::UUID;
using Kind = VaultItemRowContent::ActionKind;
using Lease = SecretDisclosureState::Lease;

// Mind the argument order: last goes into byte 15 and first into byte 0. The first byte keeps the
// kinds of record apart, 0x20 for vaults, 0x30 for items, 0x40 for folders and 0x50 for fields, so
// uuid(1, 0x30) and uuid(1, 0x40) differ although both end in 1.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// Counted from the Unix epoch this is 15 January 2027, 08:00 UTC. The accessibility test spells
// that day out, so changing the number means changing its expected text too.
const platform::Date now = platform::Date(std::chrono::seconds(1'800'000'000));

// "Personal" (writable, folders Work › Sub and Home), the writable "Team" without folders and
// the archived "Attic", which is not writable.
struct World {
    // The fresh document has to bring the default vault with it: the constructor adds only Team
    // and Attic, yet the expected texts name Personal.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(now);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID attic = uuid(3, 0x20);
    UUID work = uuid(1, 0x40);
    UUID sub = uuid(2, 0x40);
    UUID home = uuid(3, 0x40);
    // The lease cases match on this id. Where a case needs some other item it uses uuid(9, 0x30),
    // which the document does not hold.
    UUID itemID = uuid(1, 0x30);

    World() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), now));
        // The second date is what sets this vault apart from Team, which is given only one. It
        // makes the vault archived and so keeps it out of the move menu.
        Vault archived(attic, "Attic", VaultKind::local(), now, now);
        document.vaults.push_back(archived);
        document.folders.push_back(Folder(work, personal, std::nullopt, "Work", 0));
        // The last argument counts within one parent: Work is 0 and Home is 1 at the root, while
        // Sub starts again at 0 below Work. The move menu test relies on the resulting order Work,
        // Sub, Home.
        document.folders.push_back(Folder(sub, personal, work, "Sub", 0));
        document.folders.push_back(Folder(home, personal, std::nullopt, "Home", 1));
        VaultItem item;
        item.id = itemID;
        item.label = "Stripe live";
        item.vaultID = personal;
        // The folder has to belong to the vault set just above. Sub lies under Work in Personal,
        // which gives the path "Personal / Work / Sub" that many expected texts contain.
        item.folderID = sub;
        item.provider = Provider::stripe;
        item.createdAt = now;
        // Assigning the list leaves exactly one item in it. row() depends on that, because it
        // takes the first row without looking at its id.
        document.vaultItems = {item};
    }

    // Builds a new projection from the document on each call; nothing is cached in World.
    VaultLandingProjection projection() const { return VaultLandingProjection(document); }
};

// A row as the projection would give it, with the counts and fields a case needs.
VaultItemRow row(const World& world) {
    // front() needs at least one row, which World's single item provides. The row is copied out of
    // the temporary projection, so a case can change it without touching the document or the rows
    // of other cases.
    VaultItemRow row = world.projection().rows().front();
    // The field's name ends up in the reveal label, "Reveal Secret Key of Stripe live", and its
    // being the only secret field makes the protection chip read "Concealed" without a number.
    row.setFields({VaultItemField::secret(uuid(1, 0x50), "Secret Key", std::string("acct.1"))});
    // Without this flag the row has no Reveal and no Copy action, and looking either of them up
    // would find nothing.
    row.setHasPrimaryValue(true);
    return row;
}

// The input is taken by value, so setting the clock leaves the caller's copy alone, and a time the
// caller had put there is overwritten. Leaving the argument out means the wide layout, no
// clipboard lease and no disclosure in flight.
VaultItemRowContent contentOf(const VaultItemRow& row, const World& world,
                              VaultItemRowContent::Input input = {}) {
    input.now = now;
    return VaultItemRowContent::of(row, world.projection(), input);
}

// Keeps the order of the actions, so one comparison checks both which actions exist and how they
// are arranged. Disabled actions are listed like enabled ones; enablement has to be checked
// separately.
std::vector<std::string> titles(const VaultItemRowContent& content) {
    std::vector<std::string> titles;
    for (const auto& action : content.actions) {
        titles.push_back(action.title);
    }
    return titles;
}

// The wide layout spreads its facts over the subtitle, two chips and the bound count. The compact
// one has a single line for them, so its subtitle starts with the provider in place of "API Key"
// and ends with the number of bindings.
TEST(VaultItemRowContent, TextsAndChipsOfTheWideAndCompactLayouts) {
    World world;
    VaultItemRow item = row(world);
    // One is the only count with the singular "1 binding", and it is also the smallest that is
    // emphasised. The second half of the test uses 0, which reads "0 bindings" and is not
    // emphasised.
    item.bindingCount = 1;
    VaultItemRowContent wide = contentOf(item, world);
    EXPECT_EQ(wide.label, "Stripe live");
    EXPECT_EQ(wide.subtitle, "API Key \u00B7 Personal / Work / Sub");
    // The extra parentheses are needed because the macro would otherwise split the braced value at
    // its commas. Comparing whole chips covers text, tint and symbol together.
    EXPECT_EQ(wide.provider, (VaultItemRowContent::Chip{"Stripe", VaultItemRowContent::Tint::accent,
                                                         std::string("checkmark.seal")}));
    EXPECT_EQ(wide.protection.text, "Concealed");
    EXPECT_EQ(wide.protection.symbol, std::optional<std::string>("eye.slash"));
    EXPECT_EQ(wide.bound, "1");
    EXPECT_TRUE(wide.boundIsEmphasised);
    EXPECT_FALSE(wide.deletionWarning);

    VaultItemRowContent::Input compact;
    compact.compact = true;
    EXPECT_EQ(contentOf(item, world, compact).subtitle,
              "Stripe \u00B7 Personal / Work / Sub \u00B7 1 binding");

    // Without provider: "Generic" in the neutral tint and no symbol, everywhere.
    item.provider = std::nullopt;
    item.bindingCount = 0;
    const VaultItemRowContent generic = contentOf(item, world);
    EXPECT_EQ(generic.provider,
              (VaultItemRowContent::Chip{"Generic", VaultItemRowContent::Tint::neutral, std::nullopt}));
    EXPECT_FALSE(generic.boundIsEmphasised);
    EXPECT_EQ(contentOf(item, world, compact).subtitle,
              "Generic \u00B7 Personal / Work / Sub \u00B7 0 bindings");
    // 21 characters are exactly "Stripe live, Generic,": 11 for the label, 2 for the comma and
    // space, 7 for the provider and 1 for the closing comma. Only this start is compared, as the
    // full sentence has its own test.
    EXPECT_EQ(generic.accessibilityText.substr(0, 21), "Stripe live, Generic,");
}

// The number appears from two secret fields on. None and one both read plain "Concealed", so a row
// without secret fields does not show "0 concealed".
TEST(VaultItemRowContent, ProtectionChipFollowsTheConcealedFieldsOrTheCertificate) {
    World world;
    struct Case {
        int secretFields;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{0, "Concealed"}, {1, "Concealed"}, {2, "2 concealed"},
                                           {3, "3 concealed"}}) {
        // A new row for each count, whose one field from row() is then replaced by the list built
        // here. That is how the case with 0 fields really has none.
        VaultItemRow item = row(world);
        std::vector<VaultItemField> fields;
        for (int index = 0; index < c.secretFields; ++index) {
            // 0x51 keeps these ids apart from the 0x50 that row() uses, and the index makes them
            // differ from each other within the list.
            fields.push_back(VaultItemField::secret(uuid(static_cast<std::uint8_t>(index), 0x51),
                                                    "Field " + std::to_string(index),
                                                    "acct." + std::to_string(index)));
        }
        item.setFields(std::move(fields));
        EXPECT_EQ(contentOf(item, world).protection.text, c.text) << c.secretFields;
    }

    VaultItemRow certificate = row(world);
    CertificateSummary summary;
    summary.subject = "CN=api";
    // Ten days, or 240 hours, after the same constant that contentOf() passes as the clock. The
    // row's chip and the expected chip therefore measure the same distance to expiry.
    summary.notAfter = now + std::chrono::hours(24 * 10);
    // The attachments are set as a whole list, so the present ones are copied first, the
    // certificate is added to the copy and the result is handed back. Setting a list with just the
    // new entry would drop the others.
    std::vector<VaultItemAttachment> attachments = certificate.attachments();
    attachments.emplace_back(std::string(64, 'a'), world.personal, "application/x-pem-file",
                             "api.pem", 10, VaultAttachmentRole::certificate, summary, now);
    certificate.setAttachments(std::move(attachments));
    const VaultItemRowContent content = contentOf(certificate, world);
    // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // it is empty, and an EXPECT would carry on into it.
    ASSERT_TRUE(content.certificate);
    // The expected chip comes from CertificateExpiryChipContent itself. This ties the row to that
    // type without repeating its wording, so a change of wording there does not break this test.
    EXPECT_EQ(*content.certificate, CertificateExpiryChipContent::of(summary, now));
}

// The copy button and its sentence for each state of the item's clipboard lease.
TEST(VaultItemRowContent, CopyTitleAndSentenceFollowTheItemsLease) {
    World world;
    const VaultItemRow item = row(world);
    struct Case {
        // Empty when nothing was copied. Otherwise it carries the item's id, the seconds left and
        // the outcome, in that order.
        std::optional<Lease> lease;
        std::string title;
        std::string sentence;
    };
    const UUID id = world.itemID;
    // The outcome is looked at before the seconds: a superseded lease with 3 seconds left reads
    // "Replaced", not "Clears in 3s". While pending, 12 and 1 give a countdown and 0 gives
    // "Clearing…". Only the spoken sentence has a singular, "1 second", as the title abbreviates
    // the unit.
    const std::vector<Case> cases = {
        {std::nullopt, "Copy", "Copy Stripe live to the clipboard"},
        {Lease{id, 12, ClipboardLeaseOutcome::pending}, "Clears in 12s",
         "Stripe live is on the clipboard, clearing in 12 seconds"},
        {Lease{id, 1, ClipboardLeaseOutcome::pending}, "Clears in 1s",
         "Stripe live is on the clipboard, clearing in 1 second"},
        {Lease{id, 0, ClipboardLeaseOutcome::pending}, "Clearing\u2026",
         "Stripe live is on the clipboard, clearing in 0 seconds"},
        {Lease{id, 0, ClipboardLeaseOutcome::cleared}, "Cleared",
         "Stripe live was cleared from the clipboard"},
        {Lease{id, 3, ClipboardLeaseOutcome::superseded}, "Replaced",
         "Quorvane left the clipboard alone: something else wrote to it after the copy"},
        // Another item's lease leaves this row's copy as it was.
        {Lease{uuid(9, 0x30), 12, ClipboardLeaseOutcome::pending}, "Copy",
         "Copy Stripe live to the clipboard"},
    };
    for (const Case& c : cases) {
        VaultItemRowContent::Input input;
        input.disclosure.lease = c.lease;
        const VaultItemRowContent content = contentOf(item, world, input);
        EXPECT_EQ(content.copyTitle, c.title);
        EXPECT_EQ(content.copyAccessibility, c.sentence);
        // action() hands out a pointer, so the test stops here if the row has no Copy; the next
        // lines dereference it.
        ASSERT_NE(content.action(Kind::copy), nullptr);
        // The copy texts exist twice, once on the content and once on its action. Both must follow
        // the lease together, or a view using one would disagree with a view using the other.
        EXPECT_EQ(content.action(Kind::copy)->title, c.title);
        EXPECT_EQ(content.action(Kind::copy)->accessibilityLabel, c.sentence);
        // Tests that there is a lease before reading its id. It is false both without a lease and
        // for the lease of uuid(9, 0x30).
        const bool own = c.lease && c.lease->itemID == id;
        const std::string tail = ", " + c.sentence;
        // The length is checked first because the subtraction is unsigned: with a text shorter
        // than the tail it would wrap to a huge position and compare() would throw.
        const bool ends = content.accessibilityText.size() >= tail.size() &&
                          content.accessibilityText.compare(content.accessibilityText.size() -
                                                                tail.size(),
                                                            tail.size(), tail) == 0;
        // The clipboard sentence closes the accessibility text only for this item's own lease.
        // "Copy Stripe live to the clipboard" belongs to the button and must not be read out as
        // part of the row.
        EXPECT_EQ(ends, own) << content.accessibilityText;
    }
}

TEST(VaultItemRowContent, SixActionsWithLabelsHintsAndEnablement) {
    World world;
    VaultItemRow item = row(world);
    const VaultItemRowContent ready = contentOf(item, world);
    EXPECT_EQ(titles(ready),
              (std::vector<std::string>{"Reveal", "Copy", "Details", "Move to", "Edit", "Delete"}));
    const auto* reveal = ready.action(Kind::reveal);
    EXPECT_EQ(reveal->accessibilityLabel, "Reveal Secret Key of Stripe live");
    // The expected hint is looked up with the same group and original that the content is meant to
    // use, so the comparison holds whichever wording the platform gets. The hints compared with
    // literals further down have no such lookup in the test.
    EXPECT_EQ(reveal->accessibilityHint,
              std::string(PlatformWording::text("Vault item row",
                                                VaultItemRowContent::revealHintOriginal)));
    EXPECT_EQ(ready.action(Kind::copy)->accessibilityHint,
              std::string(PlatformWording::text("Vault item row",
                                                VaultItemRowContent::copyHintOriginal)));
    EXPECT_EQ(ready.action(Kind::details)->accessibilityLabel, "Open Stripe live");
    EXPECT_EQ(ready.action(Kind::details)->accessibilityHint,
              std::string("Shows every field masked, with its own reveal and copy, and any "
                          "sealed attachment"));
    EXPECT_EQ(ready.action(Kind::move)->accessibilityLabel,
              "Move Stripe live to another vault or folder");
    EXPECT_EQ(ready.action(Kind::move)->accessibilityHint,
              std::string(VaultItemRowContent::moveHint));
    EXPECT_EQ(ready.action(Kind::edit)->accessibilityLabel, "Edit Stripe live");
    EXPECT_FALSE(ready.action(Kind::edit)->accessibilityHint);
    EXPECT_EQ(ready.action(Kind::remove)->accessibilityLabel, "Delete Stripe live");
    EXPECT_TRUE(ready.action(Kind::remove)->destructive);
    EXPECT_EQ(ready.action(Kind::remove)->accessibilityHint,
              std::string("Asks for confirmation and names exactly what is removed"));
    // With no disclosure in flight and no deletion pending, nothing is disabled. The later cases
    // each switch on one of these and look at what changes.
    for (const auto& action : ready.actions) {
        EXPECT_TRUE(action.enabled) << action.title;
    }

    // Bindings alone do not make Delete explain; a connection or a runtime use does.
    item.bindingCount = 4;
    EXPECT_EQ(contentOf(item, world).action(Kind::remove)->accessibilityHint,
              std::string("Asks for confirmation and names exactly what is removed"));
    // The unary plus turns each lambda into a plain function pointer. Without it the three
    // closures would have three different types and the braced list could not be deduced.
    for (auto set : {+[](VaultItemRow& r) { r.connectionCount = 1; },
                     +[](VaultItemRow& r) { r.runtimeSourceCount = 1; },
                     +[](VaultItemRow& r) { r.runtimeInjectionCount = 2; }}) {
        // Starts from a new row so that the counts do not add up: each of the three must change
        // the hint by itself.
        VaultItemRow used = row(world);
        set(used);
        EXPECT_EQ(contentOf(used, world).action(Kind::remove)->accessibilityHint,
                  std::string("Explains what still uses this item"));
    }

    // Another disclosure under way disables Reveal and Copy in every row, with its hint.
    VaultItemRowContent::Input busy;
    // The id belongs to an item other than this row's. That is the point: one disclosure blocks
    // Reveal and Copy in rows it has nothing to do with, while Move stays available.
    busy.disclosure.inFlight = uuid(9, 0x30);
    const VaultItemRowContent waiting = contentOf(row(world), world, busy);
    EXPECT_FALSE(waiting.action(Kind::reveal)->enabled);
    EXPECT_FALSE(waiting.action(Kind::copy)->enabled);
    EXPECT_TRUE(waiting.action(Kind::move)->enabled);
    EXPECT_EQ(waiting.action(Kind::reveal)->accessibilityHint,
              std::string("Another disclosure is waiting for your Quorvane passphrase."));

    // No primary value: the actions start with Details.
    VaultItemRow note = row(world);
    // The row keeps its secret field from row(), so it is this flag and not the field list that
    // takes Reveal and Copy away. They are left out, not shown disabled.
    note.setHasPrimaryValue(false);
    EXPECT_EQ(titles(contentOf(note, world)),
              (std::vector<std::string>{"Details", "Move to", "Edit", "Delete"}));
}

// Both reasons for disabling are set at once, a deletion pending on this row and a disclosure
// under way elsewhere, so that the hint shows which of them wins.
TEST(VaultItemRowContent, APendingDeletionDisablesRevealCopyAndMoveAndSaysWhy) {
    World world;
    VaultItemRow item = row(world);
    item.deletionPending = true;
    VaultItemRowContent::Input busy;
    busy.disclosure.inFlight = uuid(9, 0x30);
    const VaultItemRowContent content = contentOf(item, world, busy);
    EXPECT_EQ(content.deletionWarning,
              std::optional<std::string>("Deletion pending \u2014 a protected deletion was "
                                         "reserved and did not finish"));
    for (Kind kind : {Kind::reveal, Kind::copy}) {
        EXPECT_FALSE(content.action(kind)->enabled);
        // The deletion outranks the disclosure in flight.
        EXPECT_EQ(content.action(kind)->accessibilityHint,
                  std::string("A protected deletion is reserved for this item, so Quorvane will "
                              "not disclose it."));
    }
    EXPECT_FALSE(content.action(Kind::move)->enabled);
    EXPECT_EQ(content.action(Kind::move)->accessibilityHint,
              std::string("A protected deletion is reserved for this item, so it cannot be moved"));
    // A pending deletion leaves these three open, Delete included, so the item can still be
    // inspected, edited and deleted.
    for (Kind kind : {Kind::details, Kind::edit, Kind::remove}) {
        EXPECT_TRUE(content.action(kind)->enabled);
    }
    EXPECT_NE(content.accessibilityText.find("deletion pending, reveal and copy unavailable"),
              std::string::npos);
}

// The first text has the six parts of a quiet row: label, provider, concealment, place, bindings
// and date. The second adds connections, the pending deletion and the clipboard sentence, in this
// order, which makes nine.
TEST(VaultItemRowContent, TheNinePartAccessibilityText) {
    World world;
    VaultItemRow item = row(world);
    item.bindingCount = 1;
    EXPECT_EQ(contentOf(item, world).accessibilityText,
              "Stripe live, Stripe, value concealed, filed in Personal / Work / Sub, 1 binding, "
              "added Jan 15, 2027");

    item.bindingCount = 2;
    item.connectionCount = 1;
    item.deletionPending = true;
    VaultItemRowContent::Input input;
    // 7 seconds left on this item's own lease. The sentence still comes last, after the deletion
    // notice.
    input.disclosure.lease = Lease{world.itemID, 7, ClipboardLeaseOutcome::pending};
    EXPECT_EQ(contentOf(item, world, input).accessibilityText,
              "Stripe live, Stripe, value concealed, filed in Personal / Work / Sub, 2 bindings, "
              "added Jan 15, 2027, 1 connection, deletion pending, reveal and copy unavailable, "
              "Stripe live is on the clipboard, clearing in 7 seconds");
    // The comma after "connections" is matched too. It is there because deletionPending is still
    // set from above, so another part follows even though this call passes no lease.
    item.connectionCount = 3;
    EXPECT_NE(contentOf(item, world).accessibilityText.find(", 3 connections,"),
              std::string::npos);
}

// Each writable vault gives its own entry, then its folders depth first, then a divider. Folder
// titles get one dash per level, so Sub, two levels down, has two.
TEST(VaultItemRowContent, MoveMenuListsWritableVaultsAndTheirFoldersMarkingHere) {
    World world;
    using Entry = VaultItemRowContent::MoveEntry;
    const auto menuTitles = [](const std::vector<Entry>& menu) {
        std::vector<std::string> lines;
        for (const Entry& entry : menu) {
            // Flattens an entry to one line, so that a whole menu can be compared at once: a
            // divider becomes "---" and a disabled entry gets " [off]" after its title.
            lines.push_back(entry.isDivider ? "---" : entry.title + (entry.enabled ? "" : " [off]"));
        }
        return lines;
    };
    // The item sits in Personal › Work › Sub; the archived Attic is left out.
    const VaultItemRow filed = row(world);
    EXPECT_EQ(menuTitles(VaultItemRowContent::moveMenuOf(filed, world.projection())),
              (std::vector<std::string>{"Personal", "\u2014 Work", "\u2014 \u2014 Sub (here) [off]",
                                        "\u2014 Home", "---", "Team", "---"}));
    // Taken again as entries, since the flattened lines have no ids. The positions follow the list
    // above: 1 is Work, 4 the first divider and 5 Team.
    const std::vector<Entry> menu = VaultItemRowContent::moveMenuOf(filed, world.projection());
    EXPECT_EQ(menu[1].vaultID, world.personal);
    EXPECT_EQ(menu[1].folderID, std::optional<UUID>(world.work));
    EXPECT_EQ(menu[5].vaultID, world.team);
    // An entry without a folder means the root of the vault, which is where choosing a vault's own
    // line puts the item.
    EXPECT_FALSE(menu[5].folderID);

    // At the vault's root the vault's own entry is the one marked.
    VaultItemRow root = filed;
    // Only the row changes; the document still has the item in Sub. The mark therefore follows the
    // row handed in and not the item in the document.
    root.folderID = std::nullopt;
    EXPECT_EQ(menuTitles(VaultItemRowContent::moveMenuOf(root, world.projection()))[0],
              "Personal (here) [off]");

    // An item of the archived vault is offered every writable target.
    VaultItemRow archived = filed;
    archived.vaultID = world.attic;
    archived.folderID = std::nullopt;
    for (const Entry& entry : VaultItemRowContent::moveMenuOf(archived, world.projection())) {
        // Nothing in the menu is the place where this item sits, so no entry is marked or
        // disabled. Dividers are let through whatever their flag says.
        EXPECT_TRUE(entry.isDivider || entry.enabled) << entry.title;
    }
}

}  // namespace vault_item_row_content_tests
}  // namespace quorvane
