#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// What a value saved through Quorvane was saved as: the vault item it is the value of, by
// id and name, and the field it is for a field of a composite item. The keychain keeps it
// beside the value, written only with the owner's passphrase, so that nothing an agent can
// write (the document's rows) names the value for the owner.
struct SavedValueName {
    platform::UUID itemID;
    std::string itemName;
    std::optional<platform::UUID> fieldID;

    friend bool operator==(const SavedValueName&, const SavedValueName&) = default;
};

// What the keychain says of a value's name: `unknown` where it cannot be read without
// asking the owner (or there is no value), `unnamed` for a value saved before Quorvane
// named its values, `named` with what it was saved as.
struct ValueNaming {
    enum class Kind { unknown, unnamed, named };
    Kind kind = Kind::unknown;
    SavedValueName as;
};

// Where every protected value is saved, read and deleted. Every failure is a
// QuorvaneError and leaves the stored values as they were; nothing is retried.
// An implementation that overrides only the two-argument read keeps the default
// of the other with `using SecretVault::read;`.
class SecretVault {
  public:
    virtual ~SecretVault() = default;

    virtual void save(platform::ByteView value, const std::string& account) = 0;
    // A write needs the owner: a vault whose keychain asks for that (the broker service's,
    // reached from another process) takes `authentication` as the owner's answer while it
    // lasts, and asks when it is absent or over. By default it is ignored.
    virtual void save(platform::ByteView value, const std::string& account,
                      const std::optional<OwnerAuthentication>& authentication);
    // The same, the value named as `as` in the keychain. By default the name is dropped.
    virtual void save(platform::ByteView value, const std::string& account,
                      const std::optional<OwnerAuthentication>& authentication,
                      const SavedValueName& as);
    // What the keychain keeps of the value's name; by default unknown.
    virtual ValueNaming naming(const std::string& account);
    // The same where the keychain tells it only to the owner: `authentication` as the owner's
    // answer while it lasts (a deletion asks the name under the authentication it deletes
    // with, so the owner is asked once for both). Throws the owner's refusal, or the
    // keychain's failure; unknown for an account that holds nothing. By default as above.
    virtual ValueNaming naming(const std::string& account,
                               const std::optional<OwnerAuthentication>& authentication);
    // Names a value the keychain holds as `as` (a value of an earlier release, once the owner
    // passed a prompt that told it); false where it cannot. By default false.
    virtual bool name(const std::string& account, const SavedValueName& as);
    virtual VaultSecret read(const std::string& account, const std::string& prompt) = 0;
    // By default the authentication is ignored; a vault that can use it overrides this.
    virtual VaultSecret read(const std::string& account, const std::string& prompt,
                             const std::optional<OwnerAuthentication>& authentication);
    // Deleting an account that holds nothing succeeds ("delete" is a C++ keyword).
    virtual void delete_(const std::string& account) = 0;
    // When the value under `account` was stored, as the keychain keeps it beside the value
    // (no process of the owner's user can write it there); none where it is not known
    // without asking the owner. By default none.
    virtual std::optional<platform::Date> storedAt(const std::string& account);
    // As save takes it; several deletions with one authentication ask the owner once.
    virtual void delete_(const std::string& account,
                         const std::optional<OwnerAuthentication>& authentication);
};

// Protected values as owner-presence items of the keychain, one per account under
// one fixed service. A value is never overwritten in place: a changed value goes
// to a new item under a new account. Immutable and cheap to copy; usable from any
// thread. Each operation is one blocking keychain call, and a read may wait while
// the owner is asked.
class KeychainVault final : public SecretVault {
  public:
    static constexpr std::string_view service = "com.quorvane.brightloam20260910.secret";

    static constexpr std::string_view userPresenceControlMessage =
        "Could not create Keychain user-presence control.";
    static constexpr std::string_view duplicateMessage =
        "A protected vault record already exists. Create a new vault item to rotate it safely.";

    // The process's decision and keychain.
    KeychainVault();
    explicit KeychainVault(KeychainAccessGroup::LaunchDecision accessGroupDecision);
    KeychainVault(KeychainAccessGroup::LaunchDecision accessGroupDecision,
                  std::shared_ptr<platform::Keychain> keychain,
                  std::shared_ptr<const platform::Clock> clock = nullptr);

    const KeychainAccessGroup::LaunchDecision& accessGroupDecision() const {
        return accessGroupDecision_;
    }

    void save(platform::ByteView value, const std::string& account) override;
    // The authentication's context goes with the write, whatever accounts it covers, and
    // an owner asked now arms it for the writes after.
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication) override;
    // The label is the item's name; the generic attribute its id and field.
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication,
              const SavedValueName& as) override;
    // Both only on the keychain's own files (the service's): over the service's endpoint
    // the name is unknown and none is given.
    ValueNaming naming(const std::string& account) override;
    // Over the service's endpoint, the item's attributes read with the owner's proof.
    ValueNaming naming(const std::string& account,
                       const std::optional<OwnerAuthentication>& authentication) override;
    bool name(const std::string& account, const SavedValueName& as) override;
    // The generic attribute of a value named `as`, and back; none for text that is not one.
    static std::string genericOf(const SavedValueName& as);
    static std::optional<SavedValueName> fromAttributes(const std::string& label,
                                                        const std::string& generic);
    VaultSecret read(const std::string& account, const std::string& prompt) override;
    // Reuses the authentication's context when it covers the account and is at most
    // 60 seconds old; otherwise the owner is asked now, with `prompt`.
    VaultSecret read(const std::string& account, const std::string& prompt,
                     const std::optional<OwnerAuthentication>& authentication) override;
    void delete_(const std::string& account) override;
    void delete_(const std::string& account,
                 const std::optional<OwnerAuthentication>& authentication) override;
    // Only from the keychain's own files: the service's keychain reached from another
    // process would ask the owner.
    std::optional<platform::Date> storedAt(const std::string& account) override;

  private:
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication,
              const std::optional<SavedValueName>& as);

    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace quorvane
