// Keychain items on disk.
//
// root/
//   device.key            32 random bytes (0600): seals items that need no owner
//   owner.key             the owner key pair, private half under the passphrase
//   keys.lock             serialises creation of the two key files
//   <group>/              one directory per access group (0700), named by the
//                         SHA-256 of the group, "implicit" for the implicit group
//     keychain.lock       serialises every write to the group
//     <item>              one file per item (0600), named by the SHA-256 of its
//                         length-framed service and account, so names do not leak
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

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane::platform {

namespace {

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

enum class Loaded { ok, absent, failed };

Loaded loadItemFile(const std::filesystem::path& path, Bytes& out, KeychainStatus& status) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return Loaded::absent;
        }
        status = KeychainStatus::io;
        return Loaded::failed;
    }
    if (size > largestItemFile) {
        status = KeychainStatus::decode;
        return Loaded::failed;
    }
    try {
        out = files::readFile(path);
    } catch (const FileError& failure) {
        if (failure.isNotFound()) {
            return Loaded::absent;
        }
        status = KeychainStatus::io;
        return Loaded::failed;
    }
    return Loaded::ok;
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
        keyring_ = std::make_shared<OwnerKeyring>(root_, nullptr, PasswordHashLimits::interactive(),
                                                  clock_);
    }
}

std::filesystem::path Keychain::defaultRoot() {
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

std::shared_ptr<Keychain> Keychain::system() {
    static std::shared_ptr<Keychain> shared = [] {
        auto root = defaultRoot();
        std::shared_ptr<OwnerPrompt> prompt = std::make_shared<TerminalOwnerPrompt>();
        auto keyring = std::make_shared<OwnerKeyring>(root, prompt);
        return std::make_shared<Keychain>(root, keyring);
    }();
    return shared;
}

std::filesystem::path Keychain::groupDirectory(const KeychainItemKey& key) const {
    if (!key.accessGroup) {
        return root_ / "implicit";
    }
    return root_ / crypto::sha256Hex(*key.accessGroup);
}

std::filesystem::path Keychain::itemPath(const KeychainItemKey& key) const {
    Bytes name;
    appendFramed(name, key.service);
    appendFramed(name, key.account);
    return groupDirectory(key) / crypto::sha256Hex(ByteView(name));
}

namespace {

// The device key is made once, under the root's key lock, so two processes that
// start together agree on one key.
std::optional<SecureBytes> loadDeviceKey(const std::filesystem::path& root, bool create,
                                         KeychainStatus& status) {
    auto path = root / "device.key";
    auto read = [&]() -> std::optional<SecureBytes> {
        Bytes bytes = files::readFile(path);
        if (bytes.size() != keySize) {
            sodium_memzero(bytes.data(), bytes.size());
            status = KeychainStatus::decode;
            return std::nullopt;
        }
        SecureBytes key(bytes);
        sodium_memzero(bytes.data(), bytes.size());
        return key;
    };
    try {
        if (files::exists(path)) {
            return read();
        }
        if (!create) {
            status = KeychainStatus::itemNotFound;
            return std::nullopt;
        }
        files::createDirectories(root, 0700);
        files::FileLock lock(root / "keys.lock");
        if (files::exists(path)) {
            return read();
        }
        SecureBytes key(keySize);
        crypto::randomBytes(key.mutableView(), randomFailure);
        files::atomicReplace(path, key.view());
        return key;
    } catch (const FileError&) {
        status = KeychainStatus::io;
        return std::nullopt;
    }
}

// Assembles an item file; `ownerPublic` is needed only for owner-presence items.
Bytes buildItemFile(const KeychainItemKey& key, KeychainAccess access,
                    const std::string& attributeText, ByteView value, ByteView deviceKey,
                    const std::optional<Bytes>& ownerPublic) {
    Bytes file(itemMagic, itemMagic + 4);
    file.push_back(itemVersion);
    file.push_back(static_cast<std::uint8_t>(access));
    Bytes attributeBox =
        sealBox(deviceKey, asBytes(attributeText), associatedData(key, access, "attributes"));
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::uint8_t>(attributeBox.size() >> shift));
    }
    file.insert(file.end(), attributeBox.begin(), attributeBox.end());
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

std::string attributeJSON(const std::string& label, Date created, Date modified) {
    nlohmann::json attributes = {
        {"label", label}, {"created", microseconds(created)}, {"modified", microseconds(modified)}};
    return attributes.dump();
}

}  // namespace

KeychainStatus Keychain::add(const KeychainItemKey& key, ByteView value, KeychainAccess access,
                             const std::string& label) {
    KeychainStatus status = KeychainStatus::success;
    auto deviceKey = loadDeviceKey(root_, true, status);
    if (!deviceKey) {
        return status;
    }
    std::optional<Bytes> ownerPublic;
    if (access == KeychainAccess::ownerPresence) {
        auto result = keyring_->publicKey();
        if (!result.ok()) {
            return result.status;
        }
        ownerPublic = std::move(result.value);
    }
    try {
        auto directory = groupDirectory(key);
        files::createDirectories(directory, 0700);
        files::FileLock lock(directory / "keychain.lock");
        auto path = itemPath(key);
        if (files::exists(path)) {
            return KeychainStatus::duplicateItem;
        }
        Date now = clock_->now();
        Bytes file = buildItemFile(key, access, attributeJSON(label, now, now), value,
                                   deviceKey->view(), ownerPublic);
        files::atomicReplace(path, file);
        return KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

KeychainResult<KeychainItemAttributes> Keychain::attributes(const KeychainItemKey& key) {
    KeychainResult<KeychainItemAttributes> result;
    Bytes bytes;
    switch (loadItemFile(itemPath(key), bytes, result.status)) {
        case Loaded::absent:
            result.status = KeychainStatus::itemNotFound;
            return result;
        case Loaded::failed:
            return result;
        case Loaded::ok:
            break;
    }
    auto item = parseItem(bytes);
    if (!item) {
        result.status = KeychainStatus::decode;
        return result;
    }
    auto deviceKey = loadDeviceKey(root_, false, result.status);
    if (!deviceKey) {
        if (result.status == KeychainStatus::itemNotFound) {
            result.status = KeychainStatus::decode;  // an item without its key cannot open
        }
        return result;
    }
    auto plaintext = openBox(deviceKey->view(), item->attributeBox,
                             associatedData(key, item->access, "attributes"));
    if (!plaintext) {
        result.status = KeychainStatus::decode;
        return result;
    }
    auto parsed = nlohmann::json::parse(toString(plaintext->view()), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("label") || !parsed["label"].is_string() ||
        !parsed.contains("created") || !parsed["created"].is_number_integer() ||
        !parsed.contains("modified") || !parsed["modified"].is_number_integer()) {
        result.status = KeychainStatus::decode;
        return result;
    }
    KeychainItemAttributes attributes;
    attributes.access = item->access;
    attributes.label = parsed["label"].get<std::string>();
    attributes.created = fromMicroseconds(parsed["created"].get<std::int64_t>());
    attributes.modified = fromMicroseconds(parsed["modified"].get<std::int64_t>());
    result.value = std::move(attributes);
    return result;
}

KeychainResult<SecureBytes> Keychain::read(const KeychainItemKey& key,
                                           AuthenticationContext* context) {
    KeychainResult<SecureBytes> result;
    Bytes bytes;
    switch (loadItemFile(itemPath(key), bytes, result.status)) {
        case Loaded::absent:
            result.status = KeychainStatus::itemNotFound;
            return result;
        case Loaded::failed:
            return result;
        case Loaded::ok:
            break;
    }
    auto item = parseItem(bytes);
    if (!item) {
        result.status = KeychainStatus::decode;
        return result;
    }
    // The attribute box is authenticated on every read too, so no altered byte
    // anywhere in the file goes unnoticed.
    auto deviceKey = loadDeviceKey(root_, false, result.status);
    if (!deviceKey) {
        if (result.status == KeychainStatus::itemNotFound) {
            result.status = KeychainStatus::decode;  // an item without its key cannot open
        }
        return result;
    }
    if (!openBox(deviceKey->view(), item->attributeBox,
                 associatedData(key, item->access, "attributes"))) {
        result.status = KeychainStatus::decode;
        return result;
    }
    Bytes aad = associatedData(key, item->access, "value");
    std::optional<SecureBytes> value;
    if (item->access == KeychainAccess::afterFirstUnlock) {
        value = openBox(deviceKey->view(), item->valueBox, aad);
    } else {
        if (item->valueBox.size() < sealedItemKeySize) {
            result.status = KeychainStatus::decode;
            return result;
        }
        auto publicKey = keyring_->publicKey();
        if (!publicKey.ok()) {
            result.status = publicKey.status == KeychainStatus::notAvailable
                                ? KeychainStatus::authFailed
                                : publicKey.status;
            return result;
        }
        auto privateKey = keyring_->privateKeyForRead(context, key.account);
        if (!privateKey.ok()) {
            result.status = privateKey.status;
            return result;
        }
        SecureBytes itemKey(keySize);
        if (crypto_box_seal_open(itemKey.data(), item->valueBox.data(), sealedItemKeySize,
                                 publicKey.value->data(), privateKey.value->data()) != 0) {
            result.status = KeychainStatus::decode;
            return result;
        }
        value = openBox(itemKey.view(), item->valueBox.subspan(sealedItemKeySize), aad);
    }
    if (!value) {
        result.status = KeychainStatus::decode;
        return result;
    }
    result.value = std::move(value);
    return result;
}

KeychainStatus Keychain::update(const KeychainItemKey& key, ByteView value) {
    try {
        auto directory = groupDirectory(key);
        if (!files::exists(directory)) {
            return KeychainStatus::itemNotFound;
        }
        files::FileLock lock(directory / "keychain.lock");
        auto current = attributes(key);
        if (!current.ok()) {
            return current.status;
        }
        KeychainStatus status = KeychainStatus::success;
        auto deviceKey = loadDeviceKey(root_, false, status);
        if (!deviceKey) {
            return status == KeychainStatus::itemNotFound ? KeychainStatus::decode : status;
        }
        Bytes existing = files::readFile(itemPath(key));
        auto item = parseItem(existing);
        if (!item) {
            return KeychainStatus::decode;
        }
        std::optional<Bytes> ownerPublic;
        if (item->access == KeychainAccess::ownerPresence) {
            auto publicKey = keyring_->publicKey();
            if (!publicKey.ok()) {
                return publicKey.status;
            }
            ownerPublic = std::move(publicKey.value);
        }
        Bytes file = buildItemFile(
            key, item->access,
            attributeJSON(current.value->label, current.value->created, clock_->now()), value,
            deviceKey->view(), ownerPublic);
        files::atomicReplace(itemPath(key), file);
        return KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

KeychainStatus Keychain::remove(const KeychainItemKey& key) {
    try {
        auto directory = groupDirectory(key);
        if (!files::exists(directory)) {
            return KeychainStatus::success;
        }
        files::FileLock lock(directory / "keychain.lock");
        std::error_code error;
        if (std::filesystem::remove(itemPath(key), error)) {
            files::syncDirectory(directory);
        }
        return error ? KeychainStatus::io : KeychainStatus::success;
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

}  // namespace quorvane::platform
