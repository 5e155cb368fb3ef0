/*
 * Saves, renames and imports vault items, and reads picked files into drafts. Saves and renames
 * refuse bad input at once, before a background job starts; an import tests its rows inside the
 * job. The jobs work on copied shared pointers, and their callbacks report back to the model.
 * Saves and imports get their VaultItemCreation from itemCreation, and single saves send job
 * errors to failedSave, which unwraps them for the caller. A rename has no callback to its caller
 * and speaks through the notice and the error message instead.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneCore/vaultstore/VaultItemCreation.hpp"
#include "QuorvaneCore/vaultstore/VaultItemRenaming.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Adds a bare s, so it suits nouns with a regular plural: 0 gives "0 rows", 1 gives "1 row", 2
// gives "2 rows".
std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace


// An empty check turns the shape test off. saveProtectedItem calls it directly, while commitImport
// calls its own copy inside the background job, so the function must work from both places.
void WorkspaceModel::setCredentialShapeCheck(CredentialShapeCheck check) {
    credentialShapeCheck_ = std::move(check);
}

// Bad input and a refused shape reach done before this method returns; later results arrive
// through the job's callbacks. done is called without a test, so it must be callable.
void WorkspaceModel::saveProtectedItem(const std::string& label,
                                       const std::optional<Provider>& provider,
                                       platform::SecureBytes secret,
                                       const std::optional<UUID>& vaultID,
                                       const std::optional<UUID>& folderID, ItemSaved done,
                                       const std::string& action, const std::string& prompt) {
    const std::string trimmedLabel = platform::text::trimmed(label);
    try {
        if (trimmedLabel.empty() || secret.empty()) {
            throw QuorvaneError::invalidInput("A label and value are required.");
        }
        if (credentialShapeCheck_) {
            if (auto refusal = credentialShapeCheck_(provider, secret.view())) {
                throw *refusal;
            }
        }
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    // Settled here rather than in the job, so a switch of the active vault meanwhile does not move
    // the item.
    const UUID vault = vaultID.value_or(state().activeVaultID);
    const auto creation = itemCreation();
    // Shared by the job and the failure callback, so that both clear the same buffer, whichever
    // way the save ends.
    auto value = std::make_shared<platform::SecureBytes>(std::move(secret));
    background().run(
        this,
        [creation, value, trimmedLabel, provider, vault, folderID, action, prompt] {
            // The save is the first step of the owner's action, where there is one: what the
            // owner types for it is kept for the action's later steps.
            std::optional<platform::PromptForOwnerAction> step;
            if (!action.empty()) {
                step.emplace(action);
            }
            // Asked in the caller's words, where it gave some.
            std::optional<OwnerAuthentication> asked;
            // Without a prompt, asked stays empty and createProtected is handed no authentication.
            if (!prompt.empty()) {
                asked = OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
                if (asked->carrier() && asked->carrier()->context()) {
                    asked->carrier()->context()->setLocalizedReason(prompt);
                }
            }
            const EndsAuthentication ending(asked);
            auto item = creation->createProtected(trimmedLabel, provider, value->view(), vault,
                                                  folderID, asked);
            value->clear();
            return item;
        },
        [this, done](VaultItem item) { refresh([done, item] { done(item, nullptr); }); },
        [this, done, value](std::exception_ptr error) {
            value->clear();
            failedSave(error, done);
        });
}

// Turns the form's drafts into one VaultItemDraft, which validate judges here and create consumes
// in the job. As the job moves from the draft, nothing may read it afterwards.
void WorkspaceModel::saveTypedItem(const std::string& label, const VaultItemType& type,
                                   const std::optional<Provider>& provider,
                                   std::vector<DraftField> fields,
                                   std::vector<DraftAttachment> attachments,
                                   const std::optional<UUID>& vaultID,
                                   const std::optional<UUID>& folderID, ItemSaved done) {
    // The typed values leave the form's strings for zeroing memory at once, and the strings
    // are wiped whatever comes next.
    auto draft = std::make_shared<VaultItemDraft>();
    draft->label = label;
    draft->type = type;
    draft->provider = provider;
    draft->vaultID = vaultID.value_or(state().activeVaultID);
    draft->folderID = folderID;
    for (auto& field : fields) {
        // A field whose name is blank is left out without an error, yet its value is still wiped
        // below. The name is trimmed for this test alone and goes on as typed: "  " is dropped, "
        // PIN " keeps its blanks.
        if (!platform::text::trimmed(field.key).empty()) {
            VaultItemDraft::Field made;
            made.key = field.key;
            made.isSecret = field.isSecret;
            if (field.isSecret) {
                made.secret = platform::SecureBytes(platform::asBytes(field.value));
            } else {
                made.text = field.value;
            }
            draft->fields.push_back(std::move(made));
        }
        std::fill(field.value.begin(), field.value.end(), '\0');
    }
    for (auto& attachment : attachments) {
        draft->attachments.push_back({attachment.fileName, std::move(attachment.bytes)});
    }
    // Every check that needs no file runs before anything is written, so a refused save
    // asks the owner nothing and seals nothing.
    try {
        VaultItemCreation::validate(*draft);
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    attachmentStore();
    const auto creation = itemCreation();
    background().run(
        this, [creation, draft] { return creation->create(std::move(*draft)); },
        [this, done](VaultItem item) { refresh([done, item] { done(item, nullptr); }); },
        [this, done](std::exception_ptr error) { failedSave(error, done); });
}

// attachmentStore() runs first, as the constructor is handed the attachmentStore_ member itself.
// Each call builds a new object, which the job keeps alive through its captured pointer.
std::shared_ptr<const VaultItemCreation> WorkspaceModel::itemCreation() {
    attachmentStore();
    return std::make_shared<const VaultItemCreation>(store_, vault_, authenticator_,
                                                     attachmentStore_);
}

// error must hold an exception, as it is rethrown to learn its type. A creation failure is
// unwrapped, so done gets the underlying cause, and a value left behind is told separately through
// the error message. Other errors are passed on unchanged.
void WorkspaceModel::failedSave(std::exception_ptr error, const ItemSaved& done) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultItemCreation::Failure& failed) {
        if (failed.valueLeftBehind) {
            setErrorMessage(std::string(valueLeftBehindMessage));
        }
        done(std::nullopt, failed.error);
    } catch (...) {
        done(std::nullopt, error);
    }
}

// Reads one regular file whole into a draft with a fresh ID, or throws. Media type and role are
// judged from the content alone, so a misleading extension has no say in them.
WorkspaceModel::DraftAttachment WorkspaceModel::inspectAttachment(
    const std::filesystem::path& path) {
    const auto unreadable = [] {
        return VaultAttachmentError::storage(std::string(unreadableFileMessage));
    };
    // A device, a pipe or a socket may never end, or end when someone else decides: what
    // the path names is looked at before it is opened, only a regular file is read, and
    // never more than one byte past the limit.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        throw unreadable();
    }
    // O_NONBLOCK keeps open from waiting if a pipe took the path's place after the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. Both cases are then refused by
    // the fstat test.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        throw unreadable();
    }
    // Closes the descriptor on the throws below as well as on return.
    struct Closing {
        int descriptor;
        ~Closing() { ::close(descriptor); }
    } closing{descriptor};
    // The file opened must be the one looked at, not one swapped in between.
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_dev != named.st_dev || facts.st_ino != named.st_ino) {
        throw unreadable();
    }
    const auto limit = static_cast<std::size_t>(VaultAttachmentSniffer::maximumBytes) + 1;
    // One byte more than the reported size is asked for. A 10-byte file gives wanted == 11, so the
    // loop reads 10, then gets 0 and stops; if the file has grown, the extra byte fills too. From
    // the maximum size up, wanted is capped at maximumBytes + 1, enough for inspect to see that
    // the limit is passed.
    const std::size_t wanted =
        std::min(limit, static_cast<std::size_t>(std::max<off_t>(facts.st_size, 0)) + 1);
    platform::SecureBytes bytes(wanted);
    std::size_t filled = 0;
    while (filled < wanted) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, wanted - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw unreadable();
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Cut to the bytes that arrived, so the unused tail of the buffer is neither inspected nor
    // handed on.
    platform::SecureBytes content(platform::ByteView(bytes.data(), filled));
    bytes.clear();
    const VaultAttachmentKind kind = VaultAttachmentSniffer::inspect(content.view());
    DraftAttachment draft;
    draft.id = UUID::random();
    draft.fileName = VaultAttachmentSniffer::sanitizedFileName(path.filename().string());
    draft.bytes = std::move(content);
    draft.mediaType = kind.mediaType;
    draft.role = kind.role;
    return draft;
}

void WorkspaceModel::updateVaultItem(const VaultItem& item, const std::string& label,
                                     const std::optional<Provider>& provider) {
    // Remembered now, so the notice goes to the page where the rename began even if the owner has
    // moved on.
    const ShellPage page = activePage();
    const std::string newLabel = platform::text::trimmed(label);
    if (newLabel.empty()) {
        setErrorMessage("A label is required.");
        return;
    }
    // Counted in characters as a reader sees them, not in bytes: 128 accented letters pass though
    // they take more than 128 bytes, and a 129th is refused.
    if (platform::text::graphemeCount(newLabel) > 128) {
        setErrorMessage("A label may be at most 128 characters.");
        return;
    }
    const VaultItem seen = item;
    const auto writeRow = [seen, newLabel, provider](QuorvaneMetadata& document) {
        auto stored = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                   [&](const VaultItem& row) { return row.id == seen.id; });
        if (stored == document.vaultItems.end()) {
            throw QuorvaneError::invalidInput("That protected vault item no longer exists.");
        }
        // The keychain's names were changed for the values the row reached when the owner
        // began: a row that reaches others now is not the one renamed.
        if (stored->keychainAccount != seen.keychainAccount ||
            stored->credentialVersion != seen.credentialVersion ||
            VaultItemTypes::keychainAccounts(*stored) != VaultItemTypes::keychainAccounts(seen) ||
            MetadataRemoval::deletionReservation(seen.id, document)) {
            throw QuorvaneError::policyDenied(
                "The protected vault item changed or is being deleted. Review it again.");
        }
        // Connections matter only when the provider really changes: a plain rename of an item used
        // by two connections goes through, while a change of provider is refused with "2
        // connections" in the sentence.
        if (stored->provider != provider) {
            const auto users = static_cast<std::size_t>(
                std::count_if(document.connections.begin(), document.connections.end(),
                              [&](const Connection& connection) {
                                  return connection.vaultItemID == seen.id;
                              }));
            if (users > 0) {
                throw QuorvaneError::policyDenied(
                    stored->label + " is used by " + plural(users, "connection") +
                    ". Remove them before changing its provider: a connection's stored "
                    "verification attests a capability for one provider.");
            }
            stored->provider = provider;
        }
        stored->label = newLabel;
        return "Saved " + newLabel + ".";
    };
    auto store = store_;
    auto vault = vault_;
    background().run(
        this,
        [store, vault, seen, newLabel, writeRow] {
            // The keychain names the item's values by its name too: the owner's rename goes
            // there first, with the owner's answer, and comes back if the row's write fails.
            return VaultItemRenaming(*vault).rename(seen, newLabel, [&] {
                // writeRow runs inside the store's update, so its checks see the document being
                // written, not the one shown when the owner began.
                return store->updateResult(
                    [&](QuorvaneMetadata& document) { return writeRow(document); });
            });
        },
        [this, page](std::string sentence) {
            refresh([this, page, sentence] { setNotice(page, sentence); });
        },
        [this, seen](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const QuorvaneError& refusal) {
                // Errors of another kind leave the try block without a return and are worded by
                // ownSentence below.
                if (refusal.kind() == QuorvaneError::Kind::approvalDenied) {
                    // A cancel or a passphrase not taken: said as that, with what it means.
                    setErrorMessage(
                        refusal.ending() == QuorvaneError::Ending::declined
                            ? "The rename was cancelled. " + quotedName(seen.label) +
                                  " keeps its name."
                            : quotedName(seen.label) + " keeps its name. " + refusal.what());
                    return;
                }
            } catch (...) {
            }
            setErrorMessage(ownSentence(error));
        });
}

// Rows are saved in order up to the first that fails. done then gets the number saved and a
// sentence naming the failed row; when all rows are saved the sentence is absent.
void WorkspaceModel::commitImport(
    std::shared_ptr<CredentialImportPlan> plan, const UUID& vaultID,
    const std::optional<UUID>& folderID,
    std::function<void(std::int64_t saved, std::optional<std::string> failure)> done) {
    const auto creation = itemCreation();
    auto shapeCheck = credentialShapeCheck_;
    struct Outcome {
        std::int64_t saved = 0;
        std::optional<std::string> failure;
        bool valueLeftBehind = false;
    };
    background().run(
        this,
        [creation, shapeCheck, plan, vaultID, folderID] {
            Outcome outcome;
            // The owner confirms the import's writes once.
            const std::optional<OwnerAuthentication> authentication =
                OwnerAuthentication::forWrites(platform::SystemClock::shared().now());
            const EndsAuthentication ending(authentication);
            for (auto& record : plan->records) {
                try {
                    const std::string label = platform::text::trimmed(record.label);
                    if (label.empty() || record.secret.empty()) {
                        throw QuorvaneError::invalidInput("A label and value are required.");
                    }
                    if (shapeCheck) {
                        if (auto refusal = shapeCheck(std::nullopt, record.secret.view())) {
                            throw *refusal;
                        }
                    }
                    creation->createProtected(label, std::nullopt, record.secret.view(), vaultID,
                                              folderID, authentication);
                    ++outcome.saved;
                } catch (...) {
                    // Taken apart as in failedSave: the wrapper's cause replaces error, so the
                    // sentence below tells the real reason. The left-behind flag travels in the
                    // outcome, because the message is set in the callback and not in the job.
                    std::exception_ptr error = std::current_exception();
                    try {
                        std::rethrow_exception(error);
                    } catch (const VaultItemCreation::Failure& failed) {
                        error = failed.error;
                        outcome.valueLeftBehind = failed.valueLeftBehind;
                    } catch (...) {
                    }
                    outcome.failure =
                        "Line " + std::to_string(record.line) + " (" + record.label +
                        ") could not be saved: " + Redactor::publicError(error) + " " +
                        plural(static_cast<std::size_t>(outcome.saved), "row") +
                        " before it were saved and were left in place.";
                    break;
                }
            }
            // The plan is cleared whether the rows were saved, refused or not reached, so a caller
            // cannot commit the same plan again.
            plan->clear();
            return outcome;
        },
        [this, done](Outcome outcome) {
            if (outcome.valueLeftBehind) {
                setErrorMessage(std::string(valueLeftBehindMessage));
            }
            refresh([done, outcome] { done(outcome.saved, outcome.failure); });
        },
        [this, done, plan](std::exception_ptr error) {
            // Reached when something outside the per-row try throws, such as the authentication.
            // The reason goes to setErrorMessage, and done gets zero rows and no sentence of its
            // own.
            plan->clear();
            setErrorMessage(ownSentence(error));
            done(0, std::nullopt);
        });
}

}  // namespace quorvane
