#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/keychain/ValueNaming.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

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
    // Names a value the keychain holds as `as`, on the keychain's own files; false where it
    // cannot. By default false.
    virtual bool name(const std::string& account, const SavedValueName& as);
    // The same, read with the owner's answer where the keychain asks for one (the service's,
    // reached from another process: the first such read asks, the next ones reuse it while
    // it lasts). Throws the owner's refusal, or a storage error. By default naming(account).
    virtual ValueNaming naming(const std::string& account,
                               const std::optional<OwnerAuthentication>& authentication);
    // Names the value under `account` as `as`, but only while the keychain still names it as
    // `was` says (named so, or unnamed), which the keychain checks as it writes: false, and
    // nothing changed, where it names it otherwise now or holds no value there. A write: it
    // goes with `authentication` as a save does, and throws as a save does. By default false.
    virtual bool rename(const std::string& account, const ValueNaming& was,
                        const SavedValueName& as,
                        const std::optional<OwnerAuthentication>& authentication);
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
    bool name(const std::string& account, const SavedValueName& as) override;
    ValueNaming naming(const std::string& account,
                       const std::optional<OwnerAuthentication>& authentication) override;
    bool rename(const std::string& account, const ValueNaming& was, const SavedValueName& as,
                const std::optional<OwnerAuthentication>& authentication) override;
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
    platform::KeychainItemKey itemKey(const std::string& account) const;
    void save(platform::ByteView value, const std::string& account,
              const std::optional<OwnerAuthentication>& authentication,
              const std::optional<SavedValueName>& as);

    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace quorvane
