#include "QuorvanePlatform/OwnerAuthentication.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane::platform {

namespace {

std::shared_ptr<const Clock> orSystemClock(std::shared_ptr<const Clock> clock) {
    if (clock) {
        return clock;
    }
    return std::shared_ptr<const Clock>(&SystemClock::shared(), [](const Clock*) {});
}

// owner.key: magic, version, public key, Argon2id limits and salt, then the
// private key sealed with XChaCha20-Poly1305 under the derived key. Everything
// before the nonce is authenticated as associated data, so the limits and the
// public key cannot be swapped without the passphrase noticing.
constexpr std::uint8_t ownerMagic[4] = {'Q', 'V', 'O', 'K'};
constexpr std::uint8_t ownerVersion = 1;
constexpr std::size_t publicKeySize = crypto_box_PUBLICKEYBYTES;
constexpr std::size_t privateKeySize = crypto_box_SECRETKEYBYTES;
constexpr std::size_t saltSize = crypto_pwhash_SALTBYTES;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t headerSize = 4 + 1 + publicKeySize + 8 + 8 + saltSize;
constexpr std::size_t ownerFileSize = headerSize + nonceSize + privateKeySize + tagSize;
// A tampered file must not make us allocate without bound.
constexpr std::uint64_t largestMemoryLimit = 1ull << 30;

constexpr const char* randomFailure = "Quorvane could not read random bytes for the owner key.";

void putU64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint64_t getU64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | in[i];
    }
    return value;
}

std::filesystem::path ownerFile(const std::filesystem::path& root) {
    return root / "owner.key";
}

struct OwnerFile {
    Bytes publicKey;
    std::uint64_t operations = 0;
    std::uint64_t memoryBytes = 0;
    Bytes salt;
    ByteView header;
    ByteView nonce;
    ByteView sealed;
};

std::optional<OwnerFile> parseOwnerFile(const Bytes& bytes) {
    if (bytes.size() != ownerFileSize || !std::equal(ownerMagic, ownerMagic + 4, bytes.begin()) ||
        bytes[4] != ownerVersion) {
        return std::nullopt;
    }
    OwnerFile file;
    const std::uint8_t* cursor = bytes.data() + 5;
    file.publicKey.assign(cursor, cursor + publicKeySize);
    cursor += publicKeySize;
    file.operations = getU64(cursor);
    file.memoryBytes = getU64(cursor + 8);
    cursor += 16;
    file.salt.assign(cursor, cursor + saltSize);
    if (file.operations < crypto_pwhash_OPSLIMIT_MIN ||
        file.operations > crypto_pwhash_OPSLIMIT_MAX ||
        file.memoryBytes < crypto_pwhash_MEMLIMIT_MIN || file.memoryBytes > largestMemoryLimit) {
        return std::nullopt;
    }
    file.header = ByteView(bytes.data(), headerSize);
    file.nonce = ByteView(bytes.data() + headerSize, nonceSize);
    file.sealed = ByteView(bytes.data() + headerSize + nonceSize, privateKeySize + tagSize);
    return file;
}

std::optional<SecureBytes> deriveWrappingKey(ByteView passphrase, ByteView salt,
                                             std::uint64_t operations, std::uint64_t memoryBytes) {
    SecureBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(passphrase.data()),
                      passphrase.size(), salt.data(), operations,
                      static_cast<std::size_t>(memoryBytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

// --- Prompts ------------------------------------------------------------------

bool TerminalOwnerPrompt::isAvailable() const {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

OwnerPrompt::Answer TerminalOwnerPrompt::askPassphrase(const std::string& reason) {
    Answer answer;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return answer;  // unavailable
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return answer;
    }
    std::string question = reason + "\nQuorvane passphrase: ";
    (void)files::writeAll(fd, asBytes(question));

    // Byte by byte without echo and without signals, so Ctrl-C cancels the
    // prompt instead of leaving the terminal with echo off.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);

    constexpr std::size_t capacity = 1024;
    SecureBytes buffer(capacity);
    std::size_t length = 0;
    answer.outcome = OwnerPrompt::Outcome::cancelled;
    for (;;) {
        std::uint8_t byte = 0;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (byte == '\n' || byte == '\r') {
            answer.outcome = OwnerPrompt::Outcome::entered;
            break;
        }
        if (byte == 0x03 || byte == 0x1B || (byte == 0x04 && length == 0)) {
            break;
        }
        if (byte == 0x7F || byte == 0x08) {
            if (length > 0) {
                buffer.data()[--length] = 0;
            }
            continue;
        }
        if (length < capacity) {
            buffer.data()[length++] = byte;
        }
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)files::writeAll(fd, asBytes("\n"));
    ::close(fd);
    if (answer.outcome == OwnerPrompt::Outcome::entered) {
        answer.passphrase = SecureBytes(ByteView(buffer.data(), length));
    }
    return answer;
}

void ScriptedOwnerPrompt::enqueuePassphrase(std::string passphrase) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(passphrase));
}

void ScriptedOwnerPrompt::enqueueCancel() {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::nullopt);
}

void ScriptedOwnerPrompt::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

std::deque<std::string> ScriptedOwnerPrompt::reasonsShown() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}

std::size_t ScriptedOwnerPrompt::promptCount() const {
    std::lock_guard lock(mutex_);
    return reasons_.size();
}

bool ScriptedOwnerPrompt::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

OwnerPrompt::Answer ScriptedOwnerPrompt::askPassphrase(const std::string& reason) {
    std::lock_guard lock(mutex_);
    Answer answer;
    if (!available_) {
        return answer;
    }
    reasons_.push_back(reason);
    answer.outcome = Outcome::cancelled;
    if (answers_.empty()) {
        return answer;
    }
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (next) {
        answer.outcome = Outcome::entered;
        answer.passphrase = SecureBytes(asBytes(*next));
    }
    return answer;
}

// --- Limits -------------------------------------------------------------------

PasswordHashLimits PasswordHashLimits::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashLimits PasswordHashLimits::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// --- Authentication context ---------------------------------------------------

AuthenticationContext::AuthenticationContext(std::shared_ptr<const Clock> clock)
    : clock_(orSystemClock(std::move(clock))) {}

void AuthenticationContext::setLocalizedReason(std::string reason) {
    std::lock_guard lock(mutex_);
    reason_ = std::move(reason);
}

std::string AuthenticationContext::localizedReason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

void AuthenticationContext::setReuseDuration(std::chrono::duration<double> duration) {
    std::lock_guard lock(mutex_);
    reuseDuration_ = std::clamp(duration, std::chrono::duration<double>(0),
                                std::chrono::duration<double>(maximumReuseDuration));
}

std::chrono::duration<double> AuthenticationContext::reuseDuration() const {
    std::lock_guard lock(mutex_);
    return reuseDuration_;
}

std::optional<Date> AuthenticationContext::evaluatedAt() const {
    std::lock_guard lock(mutex_);
    return evaluatedAt_;
}

std::set<std::string> AuthenticationContext::accounts() const {
    std::lock_guard lock(mutex_);
    return accounts_;
}

bool AuthenticationContext::isInvalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

void AuthenticationContext::invalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    ownerKey_.clear();
}

void AuthenticationContext::arm(SecureBytes ownerKey, std::set<std::string> accounts) {
    std::lock_guard lock(mutex_);
    if (invalidated_) {
        return;
    }
    ownerKey_ = std::move(ownerKey);
    accounts_ = std::move(accounts);
    evaluatedAt_ = clock_->now();
    evaluatedAtMonotonic_ = clock_->monotonicNow();
}

std::optional<SecureBytes> AuthenticationContext::ownerKeyFor(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (invalidated_ || !evaluatedAt_ || ownerKey_.empty()) {
        return std::nullopt;
    }
    auto age = clock_->monotonicNow() - evaluatedAtMonotonic_;
    if (age > unlockWindow) {
        ownerKey_.clear();
        return std::nullopt;
    }
    if (age < std::chrono::nanoseconds(0) || accounts_.count(account) == 0) {
        return std::nullopt;
    }
    return SecureBytes(ownerKey_.view());
}

// --- Owner keyring ------------------------------------------------------------

OwnerKeyring::OwnerKeyring(std::filesystem::path root, std::shared_ptr<OwnerPrompt> prompt,
                           PasswordHashLimits limits, std::shared_ptr<const Clock> clock)
    : root_(std::move(root)),
      limits_(limits),
      clock_(orSystemClock(std::move(clock))),
      prompt_(prompt ? std::move(prompt) : std::make_shared<UnavailableOwnerPrompt>()) {
    if (sodium_init() < 0) {
        std::abort();
    }
}

void OwnerKeyring::setPrompt(std::shared_ptr<OwnerPrompt> prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = prompt ? std::move(prompt) : std::make_shared<UnavailableOwnerPrompt>();
}

std::shared_ptr<OwnerPrompt> OwnerKeyring::prompt() const {
    std::lock_guard lock(mutex_);
    return prompt_;
}

bool OwnerKeyring::hasPassphrase() const {
    return files::exists(ownerFile(root_));
}

bool OwnerKeyring::canAuthenticateOwner() const {
    return hasPassphrase() && prompt()->isAvailable();
}

KeychainResult<Bytes> OwnerKeyring::publicKey() const {
    KeychainResult<Bytes> result;
    Bytes bytes;
    try {
        bytes = files::readFile(ownerFile(root_));
    } catch (const FileError& error) {
        result.status = error.isNotFound() ? KeychainStatus::notAvailable : KeychainStatus::io;
        return result;
    }
    auto file = parseOwnerFile(bytes);
    if (!file) {
        result.status = KeychainStatus::decode;
        return result;
    }
    result.value = std::move(file->publicKey);
    return result;
}

KeychainResult<SecureBytes> OwnerKeyring::unwrap(ByteView passphrase) const {
    KeychainResult<SecureBytes> result;
    Bytes bytes;
    try {
        bytes = files::readFile(ownerFile(root_));
    } catch (const FileError& error) {
        result.status = error.isNotFound() ? KeychainStatus::notAvailable : KeychainStatus::io;
        return result;
    }
    auto file = parseOwnerFile(bytes);
    if (!file) {
        result.status = KeychainStatus::decode;
        return result;
    }
    auto wrapping = deriveWrappingKey(passphrase, file->salt, file->operations, file->memoryBytes);
    if (!wrapping) {
        result.status = KeychainStatus::io;  // out of memory for the derivation
        return result;
    }
    SecureBytes privateKey(privateKeySize);
    unsigned long long opened = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            privateKey.data(), &opened, nullptr, file->sealed.data(), file->sealed.size(),
            file->header.data(), file->header.size(), file->nonce.data(), wrapping->data()) != 0 ||
        opened != privateKeySize) {
        // Wrong passphrase, or a file that was altered: neither unlocks anything.
        result.status = KeychainStatus::authFailed;
        return result;
    }
    Bytes derivedPublic(publicKeySize);
    crypto_scalarmult_base(derivedPublic.data(), privateKey.data());
    if (!crypto::constantTimeEqual(derivedPublic, file->publicKey)) {
        result.status = KeychainStatus::decode;
        return result;
    }
    result.value = std::move(privateKey);
    return result;
}

KeychainStatus OwnerKeyring::writeOwnerFile(ByteView passphrase, ByteView publicKey,
                                            ByteView privateKey) {
    Bytes file(ownerMagic, ownerMagic + 4);
    file.push_back(ownerVersion);
    file.insert(file.end(), publicKey.begin(), publicKey.end());
    putU64(file, limits_.operations);
    putU64(file, limits_.memoryBytes);
    Bytes salt = crypto::randomBytes(saltSize, randomFailure);
    file.insert(file.end(), salt.begin(), salt.end());
    auto wrapping = deriveWrappingKey(passphrase, salt, limits_.operations, limits_.memoryBytes);
    if (!wrapping) {
        return KeychainStatus::io;
    }
    Bytes nonce = crypto::randomBytes(nonceSize, randomFailure);
    Bytes sealed(privateKeySize + tagSize);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealedLength, privateKey.data(),
                                               privateKey.size(), file.data(), file.size(), nullptr,
                                               nonce.data(), wrapping->data());
    file.insert(file.end(), nonce.begin(), nonce.end());
    file.insert(file.end(), sealed.begin(), sealed.end());
    try {
        files::createDirectories(root_, 0700);
        files::atomicReplace(ownerFile(root_), file);
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
    return KeychainStatus::success;
}

KeychainStatus OwnerKeyring::setPassphrase(ByteView passphrase) {
    if (passphrase.empty()) {
        return KeychainStatus::param;
    }
    try {
        files::createDirectories(root_, 0700);
        files::FileLock lock(root_ / "keys.lock");
        if (hasPassphrase()) {
            return KeychainStatus::duplicateItem;
        }
        Bytes publicKey(publicKeySize);
        SecureBytes privateKey(privateKeySize);
        crypto_box_keypair(publicKey.data(), privateKey.data());
        return writeOwnerFile(passphrase, publicKey, privateKey.view());
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

KeychainStatus OwnerKeyring::changePassphrase(ByteView current, ByteView replacement) {
    if (replacement.empty()) {
        return KeychainStatus::param;
    }
    try {
        files::createDirectories(root_, 0700);
        files::FileLock lock(root_ / "keys.lock");
        auto unwrapped = unwrap(current);
        if (!unwrapped.ok()) {
            return unwrapped.status;
        }
        auto publicKeyResult = publicKey();
        if (!publicKeyResult.ok()) {
            return publicKeyResult.status;
        }
        return writeOwnerFile(replacement, *publicKeyResult.value, unwrapped.value->view());
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

KeychainResult<SecureBytes> OwnerKeyring::askAndUnwrap(const std::string& reason) {
    KeychainResult<SecureBytes> result;
    if (!hasPassphrase()) {
        result.status = KeychainStatus::notAvailable;
        return result;
    }
    auto currentPrompt = prompt();
    if (!currentPrompt->isAvailable()) {
        result.status = KeychainStatus::interactionNotAllowed;
        return result;
    }
    auto answer = currentPrompt->askPassphrase(reason);
    switch (answer.outcome) {
        case OwnerPrompt::Outcome::unavailable:
            result.status = KeychainStatus::interactionNotAllowed;
            return result;
        case OwnerPrompt::Outcome::cancelled:
            result.status = KeychainStatus::userCanceled;
            return result;
        case OwnerPrompt::Outcome::entered:
            break;
    }
    return unwrap(answer.passphrase.view());
}

KeychainStatus OwnerKeyring::evaluate(AuthenticationContext& context, const std::string& reason,
                                      std::set<std::string> accounts) {
    if (context.isInvalidated()) {
        return KeychainStatus::authFailed;
    }
    auto unwrapped = askAndUnwrap(reason);
    if (!unwrapped.ok()) {
        return unwrapped.status;
    }
    context.setLocalizedReason(reason);
    context.arm(std::move(*unwrapped.value), std::move(accounts));
    return KeychainStatus::success;
}

KeychainResult<SecureBytes> OwnerKeyring::privateKeyForRead(AuthenticationContext* context,
                                                            const std::string& account) {
    if (context != nullptr) {
        if (context->isInvalidated()) {
            return {KeychainStatus::authFailed, std::nullopt};
        }
        if (auto key = context->ownerKeyFor(account)) {
            return {KeychainStatus::success, std::move(*key)};
        }
    }
    std::string reason = context != nullptr ? context->localizedReason() : std::string();
    if (reason.empty()) {
        reason = "Quorvane wants to use a protected item.";
    }
    return askAndUnwrap(reason);
}

}  // namespace quorvane::platform
