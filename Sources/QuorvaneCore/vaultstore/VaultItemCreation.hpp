#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// What the owner typed for a new vault item: its fields (a secret one's value in zeroing
// memory) and the files to seal into it.
struct VaultItemDraft {
    struct Field {
        std::string key;
        bool isSecret = false;
        // A secret field's value.
        platform::SecureBytes secret;
        // A plain field's value.
        std::string text;
    };
    struct Attachment {
        std::string fileName;
        platform::SecureBytes bytes;
    };

    std::string label;
    VaultItemType type = VaultItemType::apiKey;
    std::optional<Provider> provider;
    std::vector<Field> fields;
    std::vector<Attachment> attachments;
    platform::UUID vaultID;
    std::optional<platform::UUID> folderID;
};

// The creation of one vault item, whole or not at all: the owner is asked once (to seal
// its attachments, or at its first protected write), the attachments are sealed, each
// secret field's value goes into the keychain under an account of its own, and the item
// joins the document. When any step fails, what the earlier ones wrote is taken back in
// the order written; a value the keychain would not give back is reported, since it then
// sits in the keychain with no item. Blocking: callers run it off the GUI thread.
class VaultItemCreation {
  public:
    static constexpr std::size_t maximumAttachments = 8;
    static constexpr std::string_view attachmentLimitMessage =
        "An item may hold at most 8 attachments.";

    // A creation that failed, with whether a value it wrote stayed behind.
    struct Failure : std::exception {
        std::exception_ptr error;
        bool valueLeftBehind = false;
        Failure(std::exception_ptr error, bool valueLeftBehind)
            : error(std::move(error)), valueLeftBehind(valueLeftBehind) {}
        const char* what() const noexcept override { return "the vault item was not created"; }
    };

    VaultItemCreation(std::shared_ptr<MetadataStore> store, std::shared_ptr<SecretVault> vault,
                      std::shared_ptr<OwnerAuthenticating> authenticator,
                      std::shared_ptr<VaultAttachmentStore> attachments,
                      std::shared_ptr<const platform::Clock> clock = nullptr);

    // Every check that needs no file, so that a draft refused here asks the owner nothing
    // and seals nothing: a label, a kind this build makes, at least one field or file, no
    // secret field without a value, keys and texts the item types take, at most
    // maximumAttachments files. Throws QuorvaneError with the sentence for the owner.
    static void validate(const VaultItemDraft& draft);

    // The vault must take new items and the folder, when one is named, must be in it.
    static void requirePlace(const platform::UUID& vaultID,
                             const std::optional<platform::UUID>& folderID,
                             const QuorvaneMetadata& document);

    // Makes the item (see the class comment); throws Failure. The draft's values are
    // wiped as they are used.
    VaultItem create(VaultItemDraft draft) const;
    // An API-key item of one protected value: the value goes into the keychain first,
    // then the item into the document, which takes the value back when it fails. The
    // write goes with `authentication` when given (a batch asks the owner once, and ends
    // it itself), else with an answer of its own. Throws Failure.
    VaultItem createProtected(
        const std::string& label, const std::optional<Provider>& provider,
        platform::ByteView secret, const platform::UUID& vaultID,
        const std::optional<platform::UUID>& folderID,
        const std::optional<OwnerAuthentication>& authentication = std::nullopt) const;

  private:
    // Removes what a failed creation wrote, in the order written; answers whether any
    // value stayed behind.
    static bool takeBack(SecretVault& vault, const std::vector<std::string>& accounts,
                         const std::optional<OwnerAuthentication>& authentication);

    std::shared_ptr<MetadataStore> store_;
    std::shared_ptr<SecretVault> vault_;
    std::shared_ptr<OwnerAuthenticating> authenticator_;
    std::shared_ptr<VaultAttachmentStore> attachments_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace quorvane
