/*
 * Checks the sentences that vault and folder changes return, and the refusals they throw, over one
 * small document held in memory. A VaultChanges function only prepares a change; the document is
 * altered when the returned VaultChange is called with it, which lets the case tables be built
 * before any document exists. Every case gets a fresh document from vaults(), so no case sees
 * another's effects. Success comes back as an optional sentence, while a refusal arrives as an
 * exception whose public text is read through Redactor::publicError.
 */
#include "QuorvaneWindow/workspace/VaultChanges.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace vault_changes_tests {

using testing::MetadataDocumentBuilder;

using testing::fixedID;

// A fixed moment, 20,440 days after Date{}, so results do not depend on when the tests run.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
const UUID personal = QuorvaneMetadata::defaultVaultID;
const UUID work = fixedID(10);

// Personal and Work; Work holds Clients (11) > Acme (12) > Invoices (13) and the items
// "Deploy key" (21, in Acme) and "Mail" (22, at its top); Personal holds Solo (14), which
// holds the item "Notes" (23).
QuorvaneMetadata vaults() {
    QuorvaneMetadata document;
    // Assigning the whole list leaves Personal as the only vault, so Work, created next, is the
    // last one.
    document.vaults = {Vault::personal(now)};
    VaultOrganization::createVault("Work", VaultKind::local(), work, now, document);
    // Parents come before the folders inside them, because each call names its parent by id.
    VaultOrganization::createFolder(work, std::nullopt, "Clients", fixedID(11), document);
    VaultOrganization::createFolder(work, fixedID(11), "Acme", fixedID(12), document);
    VaultOrganization::createFolder(work, fixedID(12), "Invoices", fixedID(13), document);
    VaultOrganization::createFolder(personal, std::nullopt, "Solo", fixedID(14), document);
    // The credential version is the item's id plus 100, so item 21 gets version 121 and account
    // "acct-21", clear of the other ids used here.
    auto item = [&](int id, std::string label, const UUID& vault, std::optional<UUID> folder) {
        VaultItem row = MetadataDocumentBuilder::credentialItem(
            fixedID(id), std::move(label), std::nullopt, "acct-" + std::to_string(id),
            fixedID(id + 100), now);
        row.vaultID = vault;
        row.folderID = folder;
        document.vaultItems.push_back(row);
    };
    item(21, "Deploy key", work, fixedID(12));
    item(22, "Mail", work, std::nullopt);
    item(23, "Notes", personal, fixedID(14));
    return document;
}

TEST(VaultChanges, SuccessSentencesSayWhatChangedAndThatNoValueWasTouched) {
    struct Case {
        const char* name;
        VaultChange change;
        // Empty where the change succeeds but has nothing to tell, as when a vault is selected.
        std::optional<std::string> sentence;
        std::function<void(const QuorvaneMetadata&)> check;
    };
    // The counts follow from vaults(). Deleting Work takes Clients, Acme and Invoices (3 folders)
    // and moves Deploy key and Mail (2 items). Deleting Personal takes Solo and moves Notes, which
    // gives the singular wording. Acme directly holds one item, Deploy key. Names passed with
    // surrounding spaces, tabs or newlines must appear trimmed in the sentence.
    const std::vector<Case> cases = {
        {"create a vault", VaultChanges::createVault("  Side  \n", fixedID(30), now),
         "Created the vault Side and made it active.",
         [](const QuorvaneMetadata& document) { EXPECT_EQ(document.activeVaultID, fixedID(30)); }},
        {"rename a vault", VaultChanges::renameVault(work, "\t Office \n"),
         "Renamed the vault to Office.",
         [](const QuorvaneMetadata& document) {
             EXPECT_EQ(document.vaults.back().name, "Office");
         }},
        {"archive",
         VaultChanges::setVaultArchived(work, true, now),
         "Archived the vault. Every item and folder it holds was kept, and no value was touched.",
         {}},
        {"delete a vault, items moved", VaultChanges::deleteVault(work, personal),
         "Deleted Work and 3 folders. 2 items moved to Personal; no value was touched.",
         [](const QuorvaneMetadata& document) { EXPECT_EQ(document.vaults.size(), 1u); }},
        {"delete the other vault",
         VaultChanges::deleteVault(personal, work),
         "Deleted Personal and 1 folder. 1 item moved to Work; no value was touched.",
         {}},
        {"select a vault", VaultChanges::selectVault(work), std::nullopt,
         [](const QuorvaneMetadata& document) { EXPECT_EQ(document.activeVaultID, work); }},
        {"create a folder",
         VaultChanges::createFolder(work, fixedID(11), " Beta ", fixedID(31)),
         "Created the folder Beta.",
         {}},
        {"rename a folder",
         VaultChanges::renameFolder(fixedID(13), " Bills "),
         "Renamed the folder to Bills.",
         {}},
        {"delete an empty folder",
         VaultChanges::deleteFolder(fixedID(13), false),
         "Deleted Invoices.",
         {}},
        {"delete a folder with one item",
         VaultChanges::deleteFolder(fixedID(12), true),
         "Deleted Acme. 1 item moved up one level; no value was touched.",
         {}},
        {"move a folder",
         VaultChanges::moveFolder(fixedID(13), std::nullopt),
         "Moved the folder.",
         {}},
        {"move an item into a folder",
         VaultChanges::moveItem(fixedID(23), work, fixedID(11), "Notes"),
         "Moved Notes to Work / Clients. Its protected value was not touched.",
         {}},
        {"move an item to a vault's top level",
         VaultChanges::moveItem(fixedID(21), personal, std::nullopt, "Deploy key"),
         "Moved Deploy key to Personal. Its protected value was not touched.",
         {}},
        {"duplicate a folder",
         VaultChanges::duplicateFolderStructure(fixedID(11)),
         "Duplicated the folder structure. No protected items or permissions were copied.",
         {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuorvaneMetadata document = vaults();
        // This comparison also applies the change, so it has to come before the check, which looks
        // at the altered document.
        EXPECT_EQ(testCase.change(document), testCase.sentence);
        // Calling an empty std::function would throw, so cases without a check are skipped.
        if (testCase.check) {
            testCase.check(document);
        }
    }
}

TEST(VaultChanges, RefusalsKeepTheOrganisationRulesSentence) {
    struct Case {
        const char* name;
        VaultChange change;
        // Empty where only the refusal itself matters and its wording is not pinned.
        std::string refusal;
    };
    // Invoices lies two levels below Clients, so the move is refused only if the rule looks past
    // direct children. "work" must clash with "Work", so vault names are compared without regard
    // to case. Nothing in vaults() has id 99.
    const std::vector<Case> cases = {
        {"folder into its own descendant", VaultChanges::moveFolder(fixedID(11), fixedID(13)),
         "A folder cannot be moved inside one of its own folders."},
        {"unknown vault", VaultChanges::renameVault(fixedID(99), "Other"),
         "That vault no longer exists."},
        {"duplicate vault name", VaultChanges::createVault("work", fixedID(30), now), ""},
        {"unknown folder", VaultChanges::deleteFolder(fixedID(99), true), ""},
        {"gone folder structure", VaultChanges::duplicateFolderStructure(fixedID(99)),
         "The folder no longer exists."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuorvaneMetadata document = vaults();
        try {
            testCase.change(document);
            // Reached only if nothing was thrown. It records the failure without throwing, so the
            // handler below does not take it for a refusal.
            ADD_FAILURE() << "the change went ahead";
        } catch (const std::exception& error) {
            if (!testCase.refusal.empty()) {
                EXPECT_EQ(Redactor::publicError(error), testCase.refusal);
            }
        }
    }
}

}  // namespace vault_changes_tests
}  // namespace quorvane
