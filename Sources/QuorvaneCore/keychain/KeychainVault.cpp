/*
 * Keeps protected values in the platform keychain under owner presence, and supplies the
 * SecretVault defaults for vaults that do without names or authentication. KeychainVault holds a
 * launch decision, resolves the custody group from it when a call needs an item, and joins group,
 * service and account into the key it hands to the keychain. The status that comes back becomes a
 * result or an exception: an owner's refusal goes through OwnerAuthenticating, other failures
 * mostly become storage errors carrying the status number. Shorter overloads of save, read and
 * delete_ lead into the fullest one, where the work is done.
 */
#include "QuorvaneCore/keychain/KeychainVault.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

namespace {

using platform::KeychainStatus;

// The shared system clock is not the vault's to delete, so it is wrapped with a deleter that does
// nothing. The result can then be held just like a clock the caller passed in.
std::shared_ptr<const platform::Clock> orSystemClock(std::shared_ptr<const platform::Clock> clock) {
    if (clock) {
        return clock;
    }
    return std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                  [](const platform::Clock*) {});
}

// Closes the parenthesis that the lead leaves open: a lead ending in "item (" with status 7 ends
// in "item (7).". A lead without it would come out unbalanced.
std::string withStatus(std::string_view lead, std::int32_t status) {
    std::string text(lead);
    text += std::to_string(status);
    text += ").";
    return text;
}

// Returns the error instead of throwing it, so the `throw` stands at the call site and the
// compiler sees that the path ends there.
QuorvaneError unavailable(std::int32_t status) {
    return QuorvaneError::storage(withStatus("Protected vault item is unavailable (", status));
}

}  // namespace

// The default drops the authentication and lets the plain overload answer. KeychainVault has its
// own version, which reuses the context that comes with it.
VaultSecret SecretVault::read(const std::string& account, const std::string& prompt,
                              const std::optional<OwnerAuthentication>& /*authentication*/) {
    return read(account, prompt);
}

void SecretVault::save(platform::ByteView value, const std::string& account,
                       const std::optional<OwnerAuthentication>& /*authentication*/) {
    save(value, account);
}

void SecretVault::delete_(const std::string& account,
                          const std::optional<OwnerAuthentication>& /*authentication*/) {
    delete_(account);
}

// No date is a normal answer for a vault that does not record one.
std::optional<platform::Date> SecretVault::storedAt(const std::string& /*account*/) {
    return std::nullopt;
}

// Drops only the name and passes the authentication on, so the value is still saved where names
// are not kept.
void SecretVault::save(platform::ByteView value, const std::string& account,
                       const std::optional<OwnerAuthentication>& authentication,
                       const SavedValueName& /*as*/) {
    save(value, account, authentication);
}

ValueNaming SecretVault::naming(const std::string& /*account*/) {
    return {};
}

// False says that the name was not stored. Nothing is thrown, so a caller can offer a name to a
// vault that keeps none; rename() below answers the same way.
bool SecretVault::name(const std::string& /*account*/, const SavedValueName& /*as*/) {
    return false;
}

// Falls back to the lookup without authentication, so a vault that overrides only that one still
// answers here.
ValueNaming SecretVault::naming(const std::string& account,
                                const std::optional<OwnerAuthentication>& /*authentication*/) {
    return naming(account);
}

bool SecretVault::rename(const std::string& /*account*/, const ValueNaming& /*was*/,
                         const SavedValueName& /*as*/,
                         const std::optional<OwnerAuthentication>& /*authentication*/) {
    return false;
}

// The text holds the item and field IDs but not the item's name, which travels separately as the
// label. Stored items carry this text and rename() rebuilds it as the expected earlier value, so
// changing the format here makes new text differ from what existing items hold.
std::string KeychainVault::genericOf(const SavedValueName& as) {
    // Each inner pair starts with a string, so the library builds an object and not a list of
    // lists. Its keys are kept sorted, which makes dump() give the same text for the same IDs.
    nlohmann::json generic = {{"savedAs", "vaultItem"}, {"item", as.itemID.toString()}};
    if (as.fieldID) {
        generic["field"] = as.fieldID->toString();
    }
    return generic.dump();
}

std::optional<SavedValueName> KeychainVault::fromAttributes(const std::string& label,
                                                            const std::string& generic) {
    // With exceptions switched off, text that is not JSON gives a discarded value. is_object() is
    // false for it, so it leaves through the check below.
    const nlohmann::json parsed = nlohmann::json::parse(generic, nullptr, false);
    // The order of the tests matters: value() throws on anything but an object, and operator[] on
    // a const object requires that the key exists.
    if (!parsed.is_object() || parsed.value("savedAs", std::string()) != "vaultItem" ||
        !parsed.contains("item") || !parsed["item"].is_string()) {
        return std::nullopt;
    }
    SavedValueName as;
    const auto item = platform::UUID::parse(parsed["item"].get<std::string>());
    if (!item) {
        return std::nullopt;
    }
    as.itemID = *item;
    as.itemName = label;
    // A missing field is fine and leaves fieldID empty. A field that is present but not a UUID
    // rejects the whole name, because dropping it would pass a field's value off as belonging to
    // the item as a whole.
    if (const auto field = parsed.find("field"); field != parsed.end()) {
        if (!field->is_string() || !platform::UUID::parse(field->get<std::string>())) {
            return std::nullopt;
        }
        as.fieldID = platform::UUID::parse(field->get<std::string>());
    }
    return as;
}

namespace {

// What an item's attributes say of its value's name.
ValueNaming namingOf(const platform::KeychainItemAttributes& found) {
    // save() without a name leaves the generic attribute empty, so this is an unnamed value and
    // there is nothing to parse.
    if (found.generic.empty()) {
        return {ValueNaming::Kind::unnamed, {}};
    }
    if (auto as = KeychainVault::fromAttributes(found.label, found.generic)) {
        return {ValueNaming::Kind::named, *as};
    }
    // Something this build did not write: no name it can stand behind.
    return {ValueNaming::Kind::unnamed, {}};
}

// The context a write goes with: the authentication's own, so that what the owner
// answers for the first write serves the next ones too (a name asked before a deletion).
platform::AuthenticationContext* writeContext(
    const std::optional<OwnerAuthentication>& authentication) {
    // Null means that the write goes without a context. The pointer returned below owns nothing:
    // it is good only while the carrier keeps its context, and the callers here use it within a
    // single keychain call.
    if (!authentication || !authentication->carrier()) {
        return nullptr;
    }
    return authentication->carrier()->context().get();
}

}  // namespace

// Throws the refusal error when the decision is `refuse`, so even the methods that answer keychain
// failures with an empty result or false can throw from here. The read builder serves for all of
// them, as the key depends only on group, service and account.
platform::KeychainItemKey KeychainVault::itemKey(const std::string& account) const {
    auto group = KeychainAccessGroup::resolvedForCustody(accessGroupDecision_);
    return KeychainAccessGroup::readAttributes(std::string(service), account, group).itemKey();
}

// Asks without a context and turns a failed lookup into a default-built answer. The remote check
// stands first, so neither the group nor the keychain is touched in that case. The overload with
// an authentication has no such check and throws on failures instead.
ValueNaming KeychainVault::naming(const std::string& account) {
    if (keychain_->isRemote()) {
        return {};
    }
    auto found = keychain_->attributes(itemKey(account));
    if (!found.ok() || !found.value) {
        return {};
    }
    return namingOf(*found.value);
}

// Passes neither a context nor an expected earlier name and folds each failing status into false.
// rename() is the one that tells failures apart.
bool KeychainVault::name(const std::string& account, const SavedValueName& as) {
    if (keychain_->isRemote()) {
        return false;
    }
    return keychain_->rename(itemKey(account), as.itemName, genericOf(as)) ==
           KeychainStatus::success;
}

// Uses the same guard and lookup as naming(account): a remote keychain, a missing item and a
// failed status all come back as no date.
std::optional<platform::Date> KeychainVault::storedAt(const std::string& account) {
    if (keychain_->isRemote()) {
        return std::nullopt;
    }
    auto found = keychain_->attributes(itemKey(account));
    if (!found.ok() || !found.value) {
        return std::nullopt;
    }
    return found.value->created;
}

ValueNaming KeychainVault::naming(const std::string& account,
                                  const std::optional<OwnerAuthentication>& authentication) {
    auto found = keychain_->attributes(itemKey(account), writeContext(authentication));
    switch (found.status) {
        case KeychainStatus::success:
            // Success without attributes is possible by type, so the optional is tested before it
            // is dereferenced.
            return found.value ? namingOf(*found.value) : ValueNaming{};
        case KeychainStatus::itemNotFound:
            // No value to name.
            return {};
        // These statuses tell how asking the owner ended, so they are raised as a refusal. What
        // reaches the default branch is reported with its status number.
        case KeychainStatus::userCanceled:
        case KeychainStatus::timedOut:
        case KeychainStatus::timedOutAfterGivingWay:
        case KeychainStatus::authFailed:
        case KeychainStatus::callerLeft:
        case KeychainStatus::interactionNotAllowed:
            throw OwnerAuthenticating::refusalOf(found.status);
        default:
            throw unavailable(platform::statusCode(found.status));
    }
}

bool KeychainVault::rename(const std::string& account, const ValueNaming& was,
                           const SavedValueName& as,
                           const std::optional<OwnerAuthentication>& authentication) {
    // An unknown earlier name gives no expected text to compare with, so the call ends before the
    // keychain is reached.
    if (was.kind == ValueNaming::Kind::unknown) {
        return false;
    }
    // The generic attribute as this build wrote it for `was`; none for an unnamed value.
    const std::string expected =
        was.kind == ValueNaming::Kind::named ? genericOf(was.as) : std::string();
    // The expected text goes along with the new name. It is built from IDs only, so two values of
    // `was` that differ just in the item's name give the same expectation.
    const KeychainStatus status = keychain_->rename(itemKey(account), as.itemName, genericOf(as),
                                                    writeContext(authentication), expected);
    switch (status) {
        case KeychainStatus::success:
            return true;
        // A vanished item leaves nothing to rename and is answered with false, not with an
        // exception.
        case KeychainStatus::itemNotFound:
            return false;
        case KeychainStatus::userCanceled:
        case KeychainStatus::timedOut:
        case KeychainStatus::timedOutAfterGivingWay:
        case KeychainStatus::authFailed:
        case KeychainStatus::callerLeft:
            throw OwnerAuthenticating::refusalOf(status);
        default:
            throw QuorvaneError::storage(withStatus("Could not rename protected vault item (",
                                                    platform::statusCode(status)));
    }
}

// Copies the process-wide decision. A refusing decision does not throw during construction; the
// error comes from the first call that resolves the group.
KeychainVault::KeychainVault() : KeychainVault(KeychainAccessGroup::current()) {}

KeychainVault::KeychainVault(KeychainAccessGroup::LaunchDecision accessGroupDecision)
    : KeychainVault(std::move(accessGroupDecision), platform::Keychain::system()) {}

// A null keychain or clock is replaced by the system's own, so the methods use both members
// without testing them.
KeychainVault::KeychainVault(KeychainAccessGroup::LaunchDecision accessGroupDecision,
                             std::shared_ptr<platform::Keychain> keychain,
                             std::shared_ptr<const platform::Clock> clock)
    : accessGroupDecision_(std::move(accessGroupDecision)),
      keychain_(keychain ? std::move(keychain) : platform::Keychain::system()),
      clock_(orSystemClock(std::move(clock))) {}

void KeychainVault::save(platform::ByteView value, const std::string& account) {
    save(value, account, std::nullopt);
}

void KeychainVault::save(platform::ByteView value, const std::string& account,
                         const std::optional<OwnerAuthentication>& authentication) {
    save(value, account, authentication, std::optional<SavedValueName>());
}

void KeychainVault::save(platform::ByteView value, const std::string& account,
                         const std::optional<OwnerAuthentication>& authentication,
                         const SavedValueName& as) {
    // The wrapping picks the overload that does the work. Passing `as` bare would match this same
    // overload again and recurse without end.
    save(value, account, authentication, std::optional<SavedValueName>(as));
}

void KeychainVault::save(platform::ByteView value, const std::string& account,
                         const std::optional<OwnerAuthentication>& authentication,
                         const std::optional<SavedValueName>& as) {
    // Owner presence here means sealing to the owner key, which exists only once
    // the owner has set a passphrase. Without it nothing can be protected so that
    // only the owner opens it, which is exactly a missing user-presence control.
    const auto& keyring = keychain_->keyring();
    // The keyring pointer is tested before it is used. The check also runs before the group is
    // resolved, so when both would fail, the missing passphrase is what gets reported.
    if (!keyring || !keyring->hasPassphrase()) {
        throw QuorvaneError::storage(std::string(userPresenceControlMessage));
    }
    auto group = KeychainAccessGroup::resolvedForCustody(accessGroupDecision_);
    auto attributes = KeychainAccessGroup::saveAttributes(std::string(service), account, group);
    // This is an add, with no fallback to overwriting: an account already in use comes back as
    // duplicateItem and is raised as an error, so replacing a value takes a delete_ first. Label
    // and generic text are both empty when no name is given, which namingOf() later reads as
    // unnamed.
    auto status = keychain_->add(attributes.itemKey(), value,
                                 platform::KeychainAccess::ownerPresence,
                                 as ? as->itemName : std::string(), writeContext(authentication),
                                 as ? genericOf(*as) : std::string());
    switch (status) {
        case KeychainStatus::success:
            return;
        case KeychainStatus::duplicateItem:
            throw QuorvaneError::storage(std::string(duplicateMessage));
        case KeychainStatus::notAvailable:
            // The owner key is gone after all (the keychain reports it this way).
            throw QuorvaneError::storage(std::string(userPresenceControlMessage));
        case KeychainStatus::userCanceled:
        case KeychainStatus::timedOut:
        case KeychainStatus::timedOutAfterGivingWay:
        case KeychainStatus::callerLeft:
        case KeychainStatus::authFailed:
            // The owner did not confirm the write: nothing was saved.
            throw OwnerAuthenticating::refusalOf(status);
        default:
            throw QuorvaneError::storage(
                withStatus("Could not save protected vault item (", platform::statusCode(status)));
    }
}

VaultSecret KeychainVault::read(const std::string& account, const std::string& prompt) {
    return read(account, prompt, std::nullopt);
}

VaultSecret KeychainVault::read(const std::string& account, const std::string& prompt,
                                const std::optional<OwnerAuthentication>& authentication) {
    std::shared_ptr<platform::AuthenticationContext> context;
    if (authentication) {
        // The result may be null, which is handled below together with a call that came without an
        // authentication. The time comes from the vault's clock, the same one a new context is
        // built with.
        context = authentication->keychainContext(account, clock_->now());
    }
    // An invalidated context opens nothing any more; its holder has finished with
    // it, so the owner is asked again rather than the read being refused.
    if (!context || context->isInvalidated()) {
        // Nothing to reuse: a context that stands for no earlier unlock, so the
        // keychain asks the owner now.
        context = std::make_shared<platform::AuthenticationContext>(clock_);
        // Set on the new context only; one that came with the authentication keeps its own reuse
        // duration.
        context->setReuseDuration(std::chrono::duration<double>::zero());
    }
    // Has to precede the read, during which the owner may be asked. A reused context gets the new
    // prompt too, so it does not show the reason of an earlier request.
    context->setLocalizedReason(prompt);

    auto group = KeychainAccessGroup::resolvedForCustody(accessGroupDecision_);
    auto attributes = KeychainAccessGroup::readAttributes(std::string(service), account, group);
    // The keychain borrows the context. The local shared_ptr keeps it alive through the call even
    // if the authentication lets go of its own.
    auto result = keychain_->read(attributes.itemKey(), context.get());
    switch (result.status) {
        case KeychainStatus::success:
            // A success that brings no value is raised as unavailable with status 0, since
            // dereferencing the empty result would be undefined.
            if (!result.value) {
                throw unavailable(0);
            }
            // The only copy the vault keeps is the platform buffer, wiped when it goes.
            return VaultSecret(result.value->view());
        case KeychainStatus::userCanceled:
        case KeychainStatus::timedOut:
        case KeychainStatus::timedOutAfterGivingWay:
        case KeychainStatus::callerLeft:
        case KeychainStatus::authFailed:
        case KeychainStatus::interactionNotAllowed:
            // Nobody could be asked for the passphrase: said as that, never as a keychain
            // status the owner cannot read.
            throw OwnerAuthenticating::refusalOf(result.status);
        // Reading a missing item is an error of its own kind, while delete_ takes the same status
        // as work already done.
        case KeychainStatus::itemNotFound:
            throw QuorvaneError::destinationNotFound();
        default:
            throw unavailable(platform::statusCode(result.status));
    }
}

void KeychainVault::delete_(const std::string& account) {
    delete_(account, std::nullopt);
}

void KeychainVault::delete_(const std::string& account,
                            const std::optional<OwnerAuthentication>& authentication) {
    // Has to resolve to the same group and service as save(), because a different key would find
    // nothing and the itemNotFound below would make that look like a finished deletion.
    auto group = KeychainAccessGroup::resolvedForCustody(accessGroupDecision_);
    auto attributes = KeychainAccessGroup::deleteAttributes(std::string(service), account, group);
    auto status = keychain_->remove(attributes.itemKey(), writeContext(authentication));
    // Deleting twice is fine: the second call finds no item and returns normally, so a caller can
    // repeat a deletion without first checking that the item exists.
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) {
        return;
    }
    // The owner did not confirm the deletion, so it is raised as a refusal, which a caller can
    // tell apart from the storage error below.
    if (status == KeychainStatus::userCanceled || status == KeychainStatus::timedOut ||
        status == KeychainStatus::timedOutAfterGivingWay ||
        status == KeychainStatus::callerLeft || status == KeychainStatus::authFailed) {
        throw OwnerAuthenticating::refusalOf(status);
    }
    throw QuorvaneError::storage(
        withStatus("Could not delete protected vault item (", platform::statusCode(status)));
}

}  // namespace quorvane
