/*
 * Brings picked image files into a vault, one protected item per image. inspectImage reads a file
 * through inspectAttachment and keeps its facts without its bytes; sealImages later takes a list
 * of these, reads the files again one at a time in a background job, seals them under a single
 * owner authentication and adds a metadata row for each. The first failure ends the batch, and
 * what was saved before it stays. Success or failure, the result is an ImageBatchOutcome that
 * reaches done through refresh.
 */
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

namespace workspace_model_image_import {

// The vault must take new items and a named folder must be in it.
void requireImagePlace(const UUID& vaultID, const std::optional<UUID>& folderID,
                       const QuorvaneMetadata& document) {
    VaultOrganization::requireWritableVault(vaultID, document);
    if (folderID && std::none_of(document.folders.begin(), document.folders.end(),
                                 [&](const Folder& folder) {
                                     return folder.id == *folderID && folder.vaultID == vaultID;
                                 })) {
        throw QuorvaneError::invalidInput("That folder is no longer in this vault.");
    }
}

std::string imageCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " image" : " images");
}

}  // namespace workspace_model_image_import

namespace image_import = workspace_model_image_import;

// Costs a full read of the file, since media type and role come from its content. The role is
// passed on as found: a file that is no image is not refused here but by sealImages. The bytes are
// dropped, so a long list of picks does not hold the files in memory.
WorkspaceModel::PickedImage WorkspaceModel::inspectImage(const std::filesystem::path& path) {
    DraftAttachment draft = inspectAttachment(path);
    PickedImage picked;
    picked.id = draft.id;
    picked.path = path;
    picked.fileName = draft.fileName;
    picked.mediaType = draft.mediaType;
    picked.role = draft.role;
    picked.byteCount = static_cast<std::int64_t>(draft.bytes.size());
    draft.bytes.clear();
    return picked;
}

// With three images where the second fails, done gets saved == 1, the second's name and its error,
// and the third is not read. A stop through cancel is told apart by stopped, with no failure set.
void WorkspaceModel::sealImages(std::vector<PickedImage> images, const UUID& vaultID,
                                const std::optional<UUID>& folderID,
                                std::shared_ptr<std::atomic<bool>> cancel,
                                std::function<void(ImageBatchOutcome)> done) {
    // The job gets its own shared pointers and does not capture this, so inspectAttachment must
    // stay static to be callable in it.
    auto store = store_;
    auto authenticator = authenticator_;
    attachmentStore();
    auto sealer = attachmentStore_;
    auto batch = std::make_shared<std::vector<PickedImage>>(std::move(images));
    if (!cancel) {
        cancel = std::make_shared<std::atomic<bool>>(false);
    }
    background().run(
        this,
        [store, authenticator, sealer, batch, vaultID, folderID, cancel] {
            ImageBatchOutcome outcome;
            if (batch->empty()) {
                return outcome;
            }
            std::optional<OwnerAuthentication> authentication;
            // Bound while the optional is still empty, as the owner is asked inside the loop. It
            // is declared after authentication, so it is destroyed first, on every way out of the
            // job.
            const EndsAuthentication ending(authentication);
            for (std::size_t index = 0; index < batch->size(); ++index) {
                // The flag is looked at between images, from the second on: an image once begun is
                // carried through, and a batch cancelled before it starts still handles its first.
                if (index > 0 && cancel->load()) {
                    outcome.stopped = true;
                    break;
                }
                const PickedImage& image = (*batch)[index];
                std::set<std::string> sealed;
                try {
                    // Checked before the prompt, so a place already gone costs the owner no
                    // question, and again inside the update, because the vault or folder can go
                    // while a file is read and sealed.
                    image_import::requireImagePlace(vaultID, folderID, store->load());
                    // Asked once, for the whole batch, before the first file is read.
                    if (!authentication) {
                        authentication = authenticator->authenticateOwner(
                            "Seal " + image_import::imageCount(batch->size()) +
                                " as protected items",
                            VaultAttachmentStore::unlockedAccounts(vaultID));
                    }
                    DraftAttachment draft = inspectAttachment(image.path);
                    if (draft.role != VaultAttachmentRole::image) {
                        draft.bytes.clear();
                        throw VaultAttachmentError::storage("That file is no longer an image.");
                    }
                    platform::Bytes bytes(draft.bytes.data(),
                                          draft.bytes.data() + draft.bytes.size());
                    draft.bytes.clear();
                    VaultItemAttachment attachment =
                        sealer->seal(bytes, image.fileName, vaultID, authentication,
                                     platform::SystemClock::shared().now());
                    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
                    sealed.insert(attachment.id());
                    VaultItem item;
                    item.id = UUID::random();
                    item.label = image.fileName;
                    item.keychainAccount = UUID::random().toString();
                    item.vaultID = vaultID;
                    item.folderID = folderID;
                    item.setType(VaultItemType::custom);
                    item.fields = {};
                    item.attachments = {std::move(attachment)};
                    item.createdAt = platform::SystemClock::shared().now();
                    store->update([&](QuorvaneMetadata& document) {
                        image_import::requireImagePlace(vaultID, folderID, document);
                        document.vaultItems.push_back(item);
                    });
                    ++outcome.saved;
                } catch (...) {
                    // An error from the prompt lands here as well, and is then reported under the
                    // first file's name.
                    outcome.failure = std::current_exception();
                    outcome.failedFileName = image.fileName;
                    // Empty unless seal returned, so this clean-up is for an attachment whose row
                    // could not be written after it.
                    if (!sealed.empty()) {
                        try {
                            const QuorvaneMetadata document = store->load();
                            sealer->removeUnreferenced(
                                vaultID, VaultItemTypes::referencedAttachmentIDs(vaultID, document),
                                sealed, platform::SystemClock::shared().now());
                        } catch (...) {
                            // The attachment store's own clean-up takes what stays.
                        }
                    }
                    break;
                }
            }
            return outcome;
        },
        [this, done](ImageBatchOutcome outcome) {
            refresh([done, outcome] { done(outcome); });
        },
        [this, done](std::exception_ptr error) {
            ImageBatchOutcome outcome;
            outcome.failure = error;
            refresh([done, outcome] { done(outcome); });
        });
}

}  // namespace quorvane
