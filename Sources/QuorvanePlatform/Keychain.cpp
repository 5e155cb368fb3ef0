// Keychain items on disk.
//
// root/                   (0700, the effective user's, never a link)
//   device.key            32 random bytes (0600): seals items that need no owner
//   owner.key             the owner key pair, private half under the passphrase
//   keys.lock             serialises creation of the two key files
//   <group>/              one directory per access group (0700), named by the
//                         SHA-256 of the group, "implicit" for the implicit group
//     keychain.lock       serialises every write to the group
//     <item>              one file per item (0600), named by the SHA-256 of its
//                         length-framed service and account, so names do not leak
//
// Writes go through ".keychain-<random>.tmp" temporaries in the same directory,
// under that directory's lock; each write first removes any such temporary, which
// can only be left by a writer that died before its rename.
//
// An item file is: magic "QVKI", version, access class, the length of the
// attribute box, the attribute box, and the value box. Boxes are
// XChaCha20-Poly1305 under the device key, except the value of an owner-presence
// item, which is sealed under a random item key that is itself sealed to the
// owner's public key (so adding needs no prompt, reading needs the owner). The
// group, service, account and class are associated data of every box, so a file
// copied or renamed onto another item fails to open.
#include "QuorvanePlatform/Keychain.hpp"

#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/KeychainStorage.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane::platform {

namespace {

namespace storage = keychain_storage;

constexpr std::uint8_t itemMagic[4] = {'Q', 'V', 'K', 'I'};
constexpr std::uint8_t itemVersion = 1;
constexpr std::size_t keySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t sealedItemKeySize = crypto_box_SEALBYTES + keySize;
constexpr std::size_t fixedHeaderSize = 4 + 1 + 1 + 4;
// Larger files are refused before they are read into memory.
constexpr std::size_t largestItemFile = 16u << 20;

constexpr const char* randomFailure = "Quorvane could not read random bytes for a keychain item.";

std::shared_ptr<const Clock> orSystemClock(std::shared_ptr<const Clock> clock) {
    if (clock) {
        return clock;
    }
    return std::shared_ptr<const Clock>(&SystemClock::shared(), [](const Clock*) {});
}

void appendFramed(Bytes& out, std::string_view element) {
    std::string length = std::to_string(element.size());
    out.insert(out.end(), length.begin(), length.end());
    out.push_back(':');
    out.insert(out.end(), element.begin(), element.end());
}

Bytes associatedData(const KeychainItemKey& key, KeychainAccess access, std::string_view box) {
    Bytes aad;
    appendFramed(aad, "quorvane.keychain.item.v1");
    appendFramed(aad, key.accessGroup ? "group" : "implicit");
    appendFramed(aad, key.accessGroup.value_or(""));
    appendFramed(aad, key.service);
    appendFramed(aad, key.account);
    appendFramed(aad, std::to_string(static_cast<int>(access)));
    appendFramed(aad, box);
    return aad;
}

Bytes sealBox(ByteView key, ByteView plaintext, ByteView aad) {
    Bytes box = crypto::randomBytes(nonceSize, randomFailure);
    box.resize(nonceSize + plaintext.size() + tagSize);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(box.data() + nonceSize, &length, plaintext.data(),
                                               plaintext.size(), aad.data(), aad.size(), nullptr,
                                               box.data(), key.data());
    return box;
}

std::optional<SecureBytes> openBox(ByteView key, ByteView box, ByteView aad) {
    if (box.size() < nonceSize + tagSize || key.size() != keySize) {
        return std::nullopt;
    }
    SecureBytes plaintext(box.size() - nonceSize - tagSize);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plaintext.data(), &length, nullptr, box.data() + nonceSize, box.size() - nonceSize,
            aad.data(), aad.size(), box.data(), key.data()) != 0) {
        return std::nullopt;
    }
    return plaintext;
}

std::int64_t microseconds(Date date) {
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

Date fromMicroseconds(std::int64_t value) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(value)));
}

struct ItemFile {
    KeychainAccess access{};
    ByteView attributeBox;
    ByteView valueBox;
};

std::optional<ItemFile> parseItem(const Bytes& bytes) {
    if (bytes.size() < fixedHeaderSize || !std::equal(itemMagic, itemMagic + 4, bytes.begin()) ||
        bytes[4] != itemVersion) {
        return std::nullopt;
    }
    ItemFile item;
    if (bytes[5] == static_cast<std::uint8_t>(KeychainAccess::afterFirstUnlock)) {
        item.access = KeychainAccess::afterFirstUnlock;
    } else if (bytes[5] == static_cast<std::uint8_t>(KeychainAccess::ownerPresence)) {
        item.access = KeychainAccess::ownerPresence;
    } else {
        return std::nullopt;
    }
    std::size_t attributeLength = std::size_t(bytes[6]) << 24 | std::size_t(bytes[7]) << 16 |
                                  std::size_t(bytes[8]) << 8 | std::size_t(bytes[9]);
    if (attributeLength > bytes.size() - fixedHeaderSize) {
        return std::nullopt;
    }
    item.attributeBox = ByteView(bytes.data() + fixedHeaderSize, attributeLength);
    item.valueBox = ByteView(bytes.data() + fixedHeaderSize + attributeLength,
                             bytes.size() - fixedHeaderSize - attributeLength);
    return item;
}

constexpr const char* damagedItemMessage =
    "The keychain item could not be opened: its file is damaged, or it was moved here from "
    "another item or keychain.";

constexpr const char* deviceKeyName = "device.key";

using storage::groupLockName;
using storage::keysLockName;

std::string groupName(const KeychainItemKey& key) {
    if (!key.accessGroup) {
        return "implicit";
    }
    return crypto::sha256Hex(*key.accessGroup);
}

std::string itemName(const KeychainItemKey& key) {
    Bytes name;
    appendFramed(name, key.service);
    appendFramed(name, key.account);
    return crypto::sha256Hex(ByteView(name));
}

// What went wrong, for results that carry a message.
struct Failure {
    KeychainStatus status = KeychainStatus::success;
    std::string message;

    void set(KeychainStatus failed, std::string why = {}) {
        status = failed;
        message = std::move(why);
    }
    void set(const FileError& error, KeychainStatus missing) {
        status = storage::statusFor(error, missing);
        message = status == missing ? std::string() : std::string(error.what());
    }
    template <typename T>
    void into(KeychainResult<T>& result) const {
        result.status = status;
        result.message = message;
    }
};

// Reads an item's file. The root and group are opened without creating them; an
// absent root, group or file is `itemNotFound`.
std::optional<files::Directory> loadItem(const std::filesystem::path& rootPath,
                                         const KeychainItemKey& key, Bytes& bytes,
                                         Failure& failure) {
    try {
        auto root = storage::openRoot(rootPath, false);
        auto group = root.openPrivateChild(groupName(key), false);
        bytes = group.readFile(itemName(key), largestItemFile);
        return root;
    } catch (const FileError& error) {
        failure.set(error, KeychainStatus::itemNotFound);
        return std::nullopt;
    }
}

// The device key is made once, under the root's key lock, so two processes that
// start together agree on one key. Absent (and not made) is `itemNotFound`.
std::optional<SecureBytes> loadDeviceKey(const files::Directory& root, bool create,
                                         Failure& failure) {
    auto read = [&]() -> std::optional<SecureBytes> {
        Bytes bytes = root.readFile(deviceKeyName, keySize);
        if (bytes.size() != keySize) {
            wipe(bytes);
            failure.set(KeychainStatus::decode, "The keychain's device key file is damaged.");
            return std::nullopt;
        }
        SecureBytes key(bytes);
        wipe(bytes);
        return key;
    };
    try {
        if (root.contains(deviceKeyName)) {
            return read();
        }
        if (!create) {
            failure.set(KeychainStatus::itemNotFound);
            return std::nullopt;
        }
        files::FileLock lock(root, keysLockName);
        if (root.contains(deviceKeyName)) {
            return read();
        }
        SecureBytes key(keySize);
        crypto::randomBytes(key.mutableView(), randomFailure);
        root.replaceFile(deviceKeyName, key.view(), storage::privateFileOptions());
        return key;
    } catch (const FileError& error) {
        failure.set(error, KeychainStatus::itemNotFound);
        if (failure.status == KeychainStatus::decode) {
            failure.message = "The keychain's device key file is damaged.";
        }
        return std::nullopt;
    }
}

// An item's file needs its device key: without one it cannot open.
std::optional<SecureBytes> deviceKeyForItem(const files::Directory& root, Failure& failure) {
    auto key = loadDeviceKey(root, false, failure);
    if (!key && failure.status == KeychainStatus::itemNotFound) {
        failure.set(KeychainStatus::decode,
                    "The keychain item could not be opened: the keychain's device key is "
                    "missing.");
    }
    return key;
}

// Reads and parses an item's file, whose boxes are views into `bytes`, and finds the device
// key that opens them; absent, with `result` saying why, when any of the three fails.
template <typename T>
std::optional<SecureBytes> openItem(const std::filesystem::path& rootPath,
                                    const KeychainItemKey& key, Bytes& bytes, ItemFile& item,
                                    KeychainResult<T>& result) {
    Failure failure;
    auto root = loadItem(rootPath, key, bytes, failure);
    std::optional<ItemFile> parsed;
    if (root) {
        parsed = parseItem(bytes);
        if (!parsed) {
            failure.set(KeychainStatus::decode, damagedItemMessage);
        }
    }
    std::optional<SecureBytes> deviceKey;
    if (parsed) {
        item = *parsed;
        deviceKey = deviceKeyForItem(*root, failure);
    }
    if (!deviceKey) {
        failure.into(result);
    }
    return deviceKey;
}

std::optional<KeychainItemAttributes> decodeAttributes(const KeychainItemKey& key,
                                                       const ItemFile& item, ByteView deviceKey) {
    auto plaintext =
        openBox(deviceKey, item.attributeBox, associatedData(key, item.access, "attributes"));
    if (!plaintext) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(toString(plaintext->view()), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("label") || !parsed["label"].is_string() ||
        !parsed.contains("created") || !parsed["created"].is_number_integer() ||
        !parsed.contains("modified") || !parsed["modified"].is_number_integer()) {
        return std::nullopt;
    }
    KeychainItemAttributes attributes;
    attributes.access = item.access;
    attributes.label = parsed["label"].get<std::string>();
    // Items of an earlier build have none.
    if (const auto generic = parsed.find("generic");
        generic != parsed.end() && generic->is_string()) {
        attributes.generic = generic->get<std::string>();
    }
    attributes.created = fromMicroseconds(parsed["created"].get<std::int64_t>());
    attributes.modified = fromMicroseconds(parsed["modified"].get<std::int64_t>());
    return attributes;
}

}  // namespace

Keychain::Keychain(std::filesystem::path root, std::shared_ptr<OwnerKeyring> keyring,
                   std::shared_ptr<const Clock> clock)
    : root_(std::move(root)),
      keyring_(std::move(keyring)),
      clock_(orSystemClock(std::move(clock))) {
    if (sodium_init() < 0) {
        std::abort();
    }
    if (!keyring_) {
        keyring_ =
            std::make_shared<OwnerKeyring>(root_, nullptr, PasswordHashLimits::moderate(), clock_);
    }
}

std::filesystem::path Keychain::defaultRoot() {
    // The broker service under its own account keeps its owner's keychain where only the
    // account can open it, whatever the environment says.
    if (ServiceIdentity::accountUser()) {
        return ServiceAccount::keychainRoot(ServiceIdentity::owner());
    }
    if (!BundleSettings::main().isProductionChannel()) {
        if (const char* moved = std::getenv("QUORVANE_KEYCHAIN_DIRECTORY"); moved && *moved) {
            return std::filesystem::path(moved);
        }
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return std::filesystem::path(data) / "quorvane" / "keychain";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local" / "share" / "quorvane" / "keychain";
}

Keychain::Keychain(Connector connector, std::shared_ptr<OwnerPrompt> prompt,
                   std::shared_ptr<const Clock> clock)
    : clock_(orSystemClock(std::move(clock))),
      remote_(std::make_shared<RemoteKeychain>(std::move(connector))) {
    if (sodium_init() < 0) {
        std::abort();
    }
    keyring_ = std::make_shared<OwnerKeyring>(remote_, std::move(prompt), clock_);
}

namespace {

struct SystemKeychain {
    std::mutex mutex;
    std::shared_ptr<Keychain> made;
    Keychain::Connector forwarded;
};

SystemKeychain& systemKeychain() {
    static SystemKeychain shared;
    return shared;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::system() {
    auto& shared = systemKeychain();
    std::lock_guard guard(shared.mutex);
    if (!shared.made) {
        std::shared_ptr<OwnerPrompt> prompt = std::make_shared<TerminalOwnerPrompt>();
        if (shared.forwarded) {
            shared.made = std::make_shared<Keychain>(shared.forwarded, prompt);
        } else {
            auto root = defaultRoot();
            auto keyring = std::make_shared<OwnerKeyring>(root, prompt);
            shared.made = std::make_shared<Keychain>(root, keyring);
        }
    }
    return shared.made;
}

bool Keychain::forwardSystem(Connector connector) {
    auto& shared = systemKeychain();
    std::lock_guard guard(shared.mutex);
    if (shared.made || !connector) {
        return false;
    }
    shared.forwarded = std::move(connector);
    return true;
}

namespace {

// Seals the attribute text and appends its box, its length first.
void appendAttributeBox(Bytes& file, const KeychainItemKey& key, KeychainAccess access,
                        const std::string& attributeText, ByteView deviceKey) {
    Bytes attributeBox =
        sealBox(deviceKey, asBytes(attributeText), associatedData(key, access, "attributes"));
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::uint8_t>(attributeBox.size() >> shift));
    }
    file.insert(file.end(), attributeBox.begin(), attributeBox.end());
}

// Assembles an item file; `ownerPublic` is needed only for owner-presence items.
Bytes buildItemFile(const KeychainItemKey& key, KeychainAccess access,
                    const std::string& attributeText, ByteView value, ByteView deviceKey,
                    const std::optional<Bytes>& ownerPublic) {
    Bytes file(itemMagic, itemMagic + 4);
    file.push_back(itemVersion);
    file.push_back(static_cast<std::uint8_t>(access));
    appendAttributeBox(file, key, access, attributeText, deviceKey);
    Bytes aad = associatedData(key, access, "value");
    if (access == KeychainAccess::afterFirstUnlock) {
        Bytes valueBox = sealBox(deviceKey, value, aad);
        file.insert(file.end(), valueBox.begin(), valueBox.end());
        return file;
    }
    SecureBytes itemKey(keySize);
    crypto::randomBytes(itemKey.mutableView(), randomFailure);
    Bytes sealedKey(sealedItemKeySize);
    crypto_box_seal(sealedKey.data(), itemKey.data(), itemKey.size(), ownerPublic->data());
    Bytes valueBox = sealBox(itemKey.view(), value, aad);
    file.insert(file.end(), sealedKey.begin(), sealedKey.end());
    file.insert(file.end(), valueBox.begin(), valueBox.end());
    return file;
}

std::string attributeJSON(const std::string& label, const std::string& generic, Date created,
                          Date modified) {
    nlohmann::json attributes = {
        {"label", label}, {"created", microseconds(created)}, {"modified", microseconds(modified)}};
    // Written only when there is one, so that an item without it reads as it always did.
    if (!generic.empty()) {
        attributes["generic"] = generic;
    }
    return attributes.dump();
}

}  // namespace

KeychainStatus Keychain::add(const KeychainItemKey& key, ByteView value, KeychainAccess access,
                             const std::string& label, AuthenticationContext* context,
                             const std::string& generic) {
    if (remote_) {
        return remote_->add(key, value, access, label, context, *keyring_->prompt(), generic);
    }
    try {
        auto root = storage::openRoot(root_, true);
        Failure failure;
        auto deviceKey = loadDeviceKey(root, true, failure);
        if (!deviceKey) {
            return failure.status;
        }
        std::optional<Bytes> ownerPublic;
        if (access == KeychainAccess::ownerPresence) {
            auto result = keyring_->publicKey();
            if (!result.ok()) {
                return result.status;
            }
            ownerPublic = std::move(result.value);
        }
        auto group = root.openPrivateChild(groupName(key), true);
        files::FileLock lock(group, groupLockName);
        const auto name = itemName(key);
        if (group.contains(name)) {
            return KeychainStatus::duplicateItem;
        }
        Date now = clock_->now();
        Bytes file = buildItemFile(key, access, attributeJSON(label, generic, now, now), value,
                                   deviceKey->view(), ownerPublic);
        group.replaceFile(name, file, storage::privateFileOptions());
        return KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

KeychainResult<KeychainItemAttributes> Keychain::attributes(const KeychainItemKey& key,
                                                            AuthenticationContext* context) {
    if (remote_) {
        return remote_->attributes(key, context, *keyring_->prompt());
    }
    KeychainResult<KeychainItemAttributes> result;
    Bytes bytes;
    ItemFile item;
    auto deviceKey = openItem(root_, key, bytes, item, result);
    if (!deviceKey) {
        return result;
    }
    result.value = decodeAttributes(key, item, deviceKey->view());
    if (!result.value) {
        Failure{KeychainStatus::decode, damagedItemMessage}.into(result);
    }
    return result;
}

namespace {

// The queue of this process's own prompts, for a keychain that keeps its files itself:
// never destroyed, as the prompts that wait on it may outlive any owner of it.
OwnerPromptQueue& ownPromptQueue() {
    static OwnerPromptQueue* const own = new OwnerPromptQueue();
    return *own;
}

}  // namespace

std::optional<HeldPromptTurn> Keychain::takePromptTurn(
    std::chrono::steady_clock::time_point deadline,
    const std::shared_ptr<IPCCancellation>& cancellation) {
    if (remote_) {
        return remote_->takePromptTurn(deadline, cancellation);
    }
    OwnerPromptQueue* const own = &ownPromptQueue();
    static const auto counts = std::make_shared<PromptWaitingBoard>();
    // The queue tells its counts on one thread of its own, one after another.
    static std::atomic<std::uint64_t> told{0};
    // Listed as this process's own, which brings it forward itself.
    PromptListing listing;
    listing.process = ::getpid();
    listing.raise = [](std::uint64_t turn) { ShownPrompts::ofThisProcess().raise(turn); };
    auto turn = own->take(
        {own, 0},
        [](std::uint64_t number, std::size_t waiting) { counts->update(number, waiting, ++told); },
        [cancellation] { return cancellation && cancellation->cancelled(); }, deadline, {},
        std::move(listing));
    if (!turn) {
        return std::nullopt;
    }
    counts->add(turn->prompt());
    auto held = std::make_shared<OwnerPromptQueue::Turn>(std::move(*turn));
    PromptTurn prompt = held->prompt();
    // What this process says of its own prompt is all this queue has to go by; a turn let
    // go without an approval is told as answered by nobody.
    return HeldPromptTurn(std::move(prompt), [held](bool approved) {
        if (approved) {
            held->end(true);
        } else {
            held->end();
        }
    });
}

std::optional<WaitingList> Keychain::waitingPrompts(
    const WaitingList& seen, std::chrono::steady_clock::time_point deadline,
    const std::shared_ptr<IPCCancellation>& cancellation) {
    if (remote_) {
        return remote_->waitingPrompts(seen, deadline, cancellation);
    }
    // A queue of this process alone: nobody else claims a place in it.
    WaitingList list;
    list.prompts = ownPromptQueue().nextListing(
        seen.prompts, ::getpid(),
        [cancellation] { return cancellation && cancellation->cancelled(); }, deadline);
    return list;
}

bool Keychain::bringPromptForward(std::uint64_t id) {
    if (remote_) {
        return remote_->bringPromptForward(id);
    }
    return ownPromptQueue().raise(id);
}

std::optional<PromptStandingNow> Keychain::promptStanding() {
    if (remote_) {
        return remote_->promptStanding();
    }
    return std::nullopt;
}

KeychainResult<SecureBytes> Keychain::read(const KeychainItemKey& key,
                                           AuthenticationContext* context) {
    if (remote_) {
        return remote_->read(key, context, *keyring_->prompt());
    }
    return readFromFiles(key, [&](const std::string& account) {
        return keyring_->privateKeyForRead(context, account);
    });
}

KeychainResult<SecureBytes> Keychain::readFromFiles(const KeychainItemKey& key,
                                                    const OwnerKeyStep& ownerKey) {
    KeychainResult<SecureBytes> result;
    Bytes bytes;
    ItemFile item;
    auto deviceKey = openItem(root_, key, bytes, item, result);
    if (!deviceKey) {
        return result;
    }
    // The attribute box is authenticated on every read too, so no altered byte
    // anywhere in the file goes unnoticed.
    if (!openBox(deviceKey->view(), item.attributeBox,
                 associatedData(key, item.access, "attributes"))) {
        Failure{KeychainStatus::decode, damagedItemMessage}.into(result);
        return result;
    }
    Bytes aad = associatedData(key, item.access, "value");
    std::optional<SecureBytes> value;
    if (item.access == KeychainAccess::afterFirstUnlock) {
        value = openBox(deviceKey->view(), item.valueBox, aad);
    } else {
        if (item.valueBox.size() < sealedItemKeySize) {
            Failure{KeychainStatus::decode, damagedItemMessage}.into(result);
            return result;
        }
        auto publicKey = keyring_->publicKey();
        if (!publicKey.ok()) {
            result.status = publicKey.status == KeychainStatus::notAvailable
                                ? KeychainStatus::authFailed
                                : publicKey.status;
            result.message = publicKey.message;
            return result;
        }
        auto privateKey = ownerKey(key.account);
        if (!privateKey.ok()) {
            result.status = privateKey.status;
            result.message = privateKey.message;
            return result;
        }
        SecureBytes itemKey(keySize);
        if (crypto_box_seal_open(itemKey.data(), item.valueBox.data(), sealedItemKeySize,
                                 publicKey.value->data(), privateKey.value->data()) != 0) {
            Failure{KeychainStatus::decode, damagedItemMessage}.into(result);
            return result;
        }
        value = openBox(itemKey.view(), item.valueBox.subspan(sealedItemKeySize), aad);
    }
    if (!value) {
        Failure{KeychainStatus::decode, damagedItemMessage}.into(result);
        return result;
    }
    result.value = std::move(value);
    return result;
}

namespace {

// An existing item's file as a rewrite in place finds it, under its group's lock.
struct HeldItem {
    const Bytes& existing;
    const ItemFile& item;
    ByteView deviceKey;
    const KeychainItemAttributes& current;
};
using Rewrite = std::function<KeychainStatus(const HeldItem& held, Bytes& replacement)>;

// Reads, parses and opens the attributes of an existing item under its group's lock, so no
// other writer comes between, and replaces the file with what `rewrite` makes of it; the
// file stays as it was when `rewrite` answers anything but success. An absent root, group
// or file is `itemNotFound`.
KeychainStatus rewriteItem(const std::filesystem::path& rootPath, const KeychainItemKey& key,
                           const Rewrite& rewrite) {
    std::optional<files::Directory> root;
    std::optional<files::Directory> group;
    try {
        root.emplace(storage::openRoot(rootPath, false));
        group.emplace(root->openPrivateChild(groupName(key), false));
    } catch (const FileError& error) {
        return storage::statusFor(error, KeychainStatus::itemNotFound);
    }
    try {
        files::FileLock lock(*group, groupLockName);
        storage::sweepTemporaries(*group);
        const auto name = itemName(key);
        Bytes existing;
        try {
            existing = group->readFile(name, largestItemFile);
        } catch (const FileError& error) {
            return storage::statusFor(error, KeychainStatus::itemNotFound);
        }
        auto item = parseItem(existing);
        if (!item) {
            return KeychainStatus::decode;
        }
        Failure failure;
        auto deviceKey = deviceKeyForItem(*root, failure);
        if (!deviceKey) {
            return failure.status;
        }
        auto current = decodeAttributes(key, *item, deviceKey->view());
        if (!current) {
            return KeychainStatus::decode;
        }
        Bytes replacement;
        const KeychainStatus made =
            rewrite(HeldItem{existing, *item, deviceKey->view(), *current}, replacement);
        if (made != KeychainStatus::success) {
            return made;
        }
        group->replaceFile(name, replacement, storage::privateFileOptions());
        return KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

}  // namespace

KeychainStatus Keychain::update(const KeychainItemKey& key, ByteView value,
                                AuthenticationContext* context) {
    if (remote_) {
        return remote_->update(key, value, context, *keyring_->prompt());
    }
    return rewriteItem(root_, key, [&](const HeldItem& held, Bytes& replacement) {
        std::optional<Bytes> ownerPublic;
        if (held.item.access == KeychainAccess::ownerPresence) {
            auto publicKey = keyring_->publicKey();
            if (!publicKey.ok()) {
                return publicKey.status;
            }
            ownerPublic = std::move(publicKey.value);
        }
        replacement = buildItemFile(key, held.item.access,
                                    attributeJSON(held.current.label, held.current.generic,
                                                  held.current.created, clock_->now()),
                                    value, held.deviceKey, ownerPublic);
        return KeychainStatus::success;
    });
}

KeychainStatus Keychain::rename(const KeychainItemKey& key, const std::string& label,
                                const std::string& generic, AuthenticationContext* context,
                                const std::optional<std::string>& onlyWhile) {
    if (remote_) {
        return remote_->rename(key, label, generic, onlyWhile, context, *keyring_->prompt());
    }
    return rewriteItem(root_, key, [&](const HeldItem& held, Bytes& replacement) {
        if (onlyWhile && held.current.generic != *onlyWhile) {
            // Named otherwise since the caller looked: no item of that name to rename.
            return KeychainStatus::itemNotFound;
        }
        // Only the attribute box is sealed again: the value's box (and the item key sealed
        // to the owner) stays byte for byte, so nothing needs the owner to open it.
        replacement.assign(held.existing.begin(), held.existing.begin() + 6);
        appendAttributeBox(replacement, key, held.item.access,
                           attributeJSON(label, generic, held.current.created, clock_->now()),
                           held.deviceKey);
        replacement.insert(replacement.end(), held.item.valueBox.begin(),
                           held.item.valueBox.end());
        return KeychainStatus::success;
    });
}

KeychainStatus Keychain::remove(const KeychainItemKey& key, AuthenticationContext* context) {
    if (remote_) {
        return remote_->remove(key, context, *keyring_->prompt());
    }
    std::optional<files::Directory> group;
    try {
        auto root = storage::openRoot(root_, false);
        group.emplace(root.openPrivateChild(groupName(key), false));
    } catch (const FileError& error) {
        // No root or no group: the item is not there, which counts as removed.
        return error.isNotFound() ? KeychainStatus::success : KeychainStatus::io;
    }
    try {
        files::FileLock lock(*group, groupLockName);
        storage::sweepTemporaries(*group);
        group->removeFile(itemName(key));
        return KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

}  // namespace quorvane::platform
