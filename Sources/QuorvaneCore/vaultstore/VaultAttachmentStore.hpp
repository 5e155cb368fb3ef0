#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The error of the attachment sniffer and the sealed attachment store. Its description
// is its owner sentence; `storage` carries one of the store's own sentences.
class VaultAttachmentError : public OwnerFacingError {
  public:
    enum class Case { tooLarge, storage, empty, unsupportedType, notFound, authenticationFailed };

    static VaultAttachmentError tooLarge(std::int64_t limit);
    static VaultAttachmentError storage(std::string message);
    static VaultAttachmentError empty();
    static VaultAttachmentError unsupportedType();
    static VaultAttachmentError notFound();
    static VaultAttachmentError authenticationFailed();

    Case errorCase() const noexcept { return case_; }
    std::int64_t limit() const noexcept { return limit_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultAttachmentError& a, const VaultAttachmentError& b) noexcept {
        return a.case_ == b.case_ && a.limit_ == b.limit_ &&
               a.ownerSentence() == b.ownerSentence();
    }

  private:
    VaultAttachmentError(Case errorCase, std::int64_t limit, std::string description);

    Case case_;
    std::int64_t limit_;
};

// What a file's bytes say it is.
struct VaultAttachmentKind {
    std::string mediaType;
    VaultAttachmentRole role;

    friend bool operator==(const VaultAttachmentKind&, const VaultAttachmentKind&) = default;
};

// Decides from a file's bytes alone whether it may become an attachment and as what
// (PNG, JPEG, HEIC, PDF, PEM text or a DER certificate); its name plays no part. Pure.
struct VaultAttachmentSniffer {
    VaultAttachmentSniffer() = delete;

    static constexpr std::int64_t maximumBytes = 10'485'760;

    // The kind, or absent for empty or unrecognised bytes.
    static std::optional<VaultAttachmentKind> mediaType(platform::ByteView bytes);
    // The kind, or empty, tooLarge or unsupportedType, checked in that order.
    static VaultAttachmentKind inspect(platform::ByteView bytes);
    // The name to record and show: path separators, colons and NUL become hyphens,
    // control, format and line-break characters go, blanks are trimmed, an empty name is
    // "Attachment", and at most 128 characters (grapheme clusters) stay, with the blanks
    // the cut leaves at the end trimmed again.
    static std::string sanitizedFileName(std::string_view name);
};

// The facts of an X.509 certificate given as DER bytes or PEM text (its first
// certificate block), for display. Never fails: what cannot be read gives no summary.
struct CertificateReader {
    CertificateReader() = delete;

    static std::optional<CertificateSummary> summary(platform::ByteView bytes);
};

// The sealed files of vault items: one AES-256-GCM box per distinct content in
// attachments/<VAULT>/ below the metadata directory, named by its content address, under
// a key derived from the vault's content key, which is a protected value of the secret
// vault. Only the description (VaultItemAttachment) enters the metadata document.
//
// Operations on one store that change files run one at a time; reading the content key,
// which may ask the owner, happens outside that, so a waiting prompt holds up nothing
// else. Separate stores over one directory stay safe because a sealed file reaches its
// name only by an atomic replace and its name is its content's address.
class VaultAttachmentStore {
  public:
    using MakeContentKey = std::function<platform::SecureBytes()>;

    static constexpr std::string_view formatRevision = "quorvane.attachment.v1";
    static constexpr double publicationGrace = 600;
    static constexpr std::string_view keychainService =
        "com.quorvane.brightloam20260910.attachment-key";
    static constexpr std::string_view contentKeyPrompt = "Open sealed attachments in this vault";
    static constexpr std::string_view cleanupDebtFileName = "cleanup-debt.json";

    static constexpr std::string_view sealFailedMessage = "The attachment could not be sealed.";
    static constexpr std::string_view writeFailedMessage = "Could not write the sealed attachment.";
    static constexpr std::string_view createFileMessage =
        "Could not create the sealed attachment file.";
    static constexpr std::string_view removeFailedMessage =
        "A sealed attachment could not be removed. It is recorded for the next cleanup.";
    static constexpr std::string_view makeKeyMessage = "Could not create an attachment key.";
    static constexpr std::string_view saveKeyMessage =
        "Could not create an attachment key for this vault.";
    static constexpr std::string_view readKeyPrefix =
        "The attachment key for this vault could not be read: ";
    static constexpr std::string_view missingKeyMessage =
        "The attachment key for this vault is missing, so the attachments sealed under it "
        "cannot be opened. No new key was made, and nothing was changed.";

    // The default key maker draws 32 bytes from the kernel's random source.
    VaultAttachmentStore(std::filesystem::path directory, std::shared_ptr<SecretVault> vault,
                         MakeContentKey makeContentKey = {});
    VaultAttachmentStore(const VaultAttachmentStore&) = delete;
    VaultAttachmentStore& operator=(const VaultAttachmentStore&) = delete;

    // directory/attachments/<VAULT in upper case>/.
    std::filesystem::path vaultDirectory(const platform::UUID& vaultID) const;

    // Seals the file and returns its description. The bytes are taken over at once: the
    // caller's buffer is empty afterwards, whatever the outcome, and every copy of the
    // plaintext and the keys is wiped before this returns. A refused file (empty, too
    // large, unrecognised) fails before the owner is asked. Sealing content already
    // stored writes nothing, unless the stored file no longer opens.
    VaultItemAttachment seal(platform::Bytes& bytes, const std::string& fileName,
                             const platform::UUID& vaultID,
                             const std::optional<OwnerAuthentication>& authentication,
                             platform::Date at);
    // The plaintext, in a zeroing container. An invalid identifier or a missing file is
    // notFound before the owner is asked.
    VaultSecret open(const VaultItemAttachment& attachment,
                     const std::optional<OwnerAuthentication>& authentication);
    // Removes the vault's sealed files that `referenced` does not name and that are in
    // `alsoRemove`, in the cleanup debt, or older than the publication grace; returns how
    // many went. A file that cannot be removed is recorded in the debt and the pass ends
    // with an error after finishing.
    std::int64_t removeUnreferenced(const platform::UUID& vaultID,
                                    const std::set<std::string>& referenced,
                                    const std::set<std::string>& alsoRemove, platform::Date now);
    std::set<std::string> cleanupDebt(const platform::UUID& vaultID);
    // The valid identifiers of the sealed files present.
    std::set<std::string> storedIDs(const platform::UUID& vaultID);

    // The accounts an owner authentication must cover for seal and open to read the
    // vault's key without a prompt of their own.
    static std::set<std::string> unlockedAccounts(const platform::UUID& vaultID);
    // "vault-content-key." and the vault in upper case.
    static std::string contentKeyAccount(const platform::UUID& vaultID);
    // Exactly 64 characters, each 0-9 or a-f: the only names a sealed file can have.
    static bool isValidID(std::string_view id) noexcept;
    // The content address: HMAC-SHA-256, keyed with the content key, of the identifier
    // domain with its final zero byte, the media type's UTF-8 length as two big-endian
    // bytes, the media type and the plaintext, in lower-case hexadecimal.
    static std::string contentAddress(platform::ByteView plaintext, std::string_view mediaType,
                                      const VaultSecret& contentKey);

  private:
    VaultSecret contentKey(const platform::UUID& vaultID,
                           const std::optional<OwnerAuthentication>& authentication);
    VaultSecret readContentKey(const std::string& account,
                               const std::optional<OwnerAuthentication>& authentication);
    void write(platform::ByteView bytes, const std::filesystem::path& destination);
    bool opensAsStored(const std::filesystem::path& file, const VaultSecret& fileKey,
                       platform::ByteView aad, platform::ByteView plaintext) const;

    std::filesystem::path directory_;
    std::shared_ptr<SecretVault> vault_;
    MakeContentKey makeContentKey_;
    std::mutex mutex_;
};

}  // namespace quorvane
