/*
 * Keeps an owner's private key in a passphrase-sealed file and hands it out after the passphrase
 * has been asked for and checked. A check runs from a prompt through the counted check, which
 * writes the attempt down before trying it, to the unsealing of the file. The resulting key can be
 * armed in an authentication context, which gives out copies for named accounts until its unlock
 * window ends. A keyring is either local, working on files under its root, or remote, passing the
 * work to a broker connection. Locks are taken in one order, the key lock before the count's lock,
 * and the terminal and scripted prompts are interchangeable sources of the passphrase.
 */
#include "QuorvanePlatform/OwnerAuthentication.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/KeychainStorage.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"

namespace quorvane::platform {

namespace {

// The system clock is a shared object that this pointer does not own, hence the deleter that does
// nothing. Callers can then hold either clock through the same pointer type.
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
// parseOwnerFile refuses any other value in byte 4, so a changed layout under the same number
// would be misread instead of refused.
constexpr std::uint8_t ownerVersion = 1;
constexpr std::size_t publicKeySize = crypto_box_PUBLICKEYBYTES;
constexpr std::size_t privateKeySize = crypto_box_SECRETKEYBYTES;
constexpr std::size_t saltSize = crypto_pwhash_SALTBYTES;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// With libsodium's sizes this is 4 + 1 + 32 + 8 + 8 + 16 = 69 bytes. The whole file adds a 24-byte
// nonce, the 32-byte key and a 16-byte tag, which makes 141. The order of the terms is the order
// in which writeOwnerFile appends and parseOwnerFile reads.
constexpr std::size_t headerSize = 4 + 1 + publicKeySize + 8 + 8 + saltSize;
constexpr std::size_t ownerFileSize = headerSize + nonceSize + privateKeySize + tagSize;
// The limits are checked before the associated data can be: a tampered file
// must not make us derive for hours or allocate without bound first.
constexpr std::uint64_t largestOperations = 8;
// 1 GiB; the refusal message shifts it right by 20 to show it as 1024 MiB.
constexpr std::uint64_t largestMemoryLimit = 1ull << 30;

constexpr const char* ownerFileName = "owner.key";
constexpr const char* randomFailure = "Quorvane could not read random bytes for the owner key.";
constexpr const char* damagedOwnerFile =
    "The owner key file is damaged or is not an owner key file, so it cannot be unlocked.";

// Writes the highest byte first whatever the machine's byte order, so the file can move between
// machines: 258 becomes six zero bytes, then 1, then 2.
void putU64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Inverse of putU64. The caller must have eight readable bytes at `in`; the shift binds tighter
// than the `|`, so each byte lands in the freed low eight bits.
std::uint64_t getU64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | in[i];
    }
    return value;
}

// A parsed owner.key. The three views point into `raw` at fixed offsets without checking its size,
// so they hold only for an object filled by parseOwnerFile, and only as long as that object lives.
struct OwnerFile {
    Bytes raw;
    Bytes publicKey;
    PasswordHashLimits limits;
    Bytes salt;

    ByteView header() const { return ByteView(raw.data(), headerSize); }
    ByteView nonce() const { return ByteView(raw.data() + headerSize, nonceSize); }
    ByteView sealed() const {
        return ByteView(raw.data() + headerSize + nonceSize, privateKeySize + tagSize);
    }
};

// Both ends are inclusive. The same test guards limits read from a file and limits given to a
// local keyring, so a keyring cannot write a file that it would later refuse to read.
bool withinAcceptedLimits(std::uint64_t operations, std::uint64_t memoryBytes) {
    return operations >= crypto_pwhash_OPSLIMIT_MIN && operations <= largestOperations &&
           memoryBytes >= crypto_pwhash_MEMLIMIT_MIN && memoryBytes <= largestMemoryLimit;
}

KeychainResult<OwnerFile> parseOwnerFile(Bytes bytes) {
    KeychainResult<OwnerFile> result;
    // The size is compared first, and exactly: the reads of the magic, the version and every field
    // below rely on it and do no bounds checks of their own.
    if (bytes.size() != ownerFileSize || !std::equal(ownerMagic, ownerMagic + 4, bytes.begin()) ||
        bytes[4] != ownerVersion) {
        result.status = KeychainStatus::decode;
        result.message = damagedOwnerFile;
        return result;
    }
    OwnerFile file;
    // Skips the magic and the version. The public key then starts at offset 5, the operations at
    // 37, the memory limit at 45 and the salt at 53, which ends at 69 where the nonce begins.
    const std::uint8_t* cursor = bytes.data() + 5;
    file.publicKey.assign(cursor, cursor + publicKeySize);
    cursor += publicKeySize;
    const std::uint64_t operations = getU64(cursor);
    const std::uint64_t memoryBytes = getU64(cursor + 8);
    cursor += 16;
    if (!withinAcceptedLimits(operations, memoryBytes)) {
        result.status = KeychainStatus::decode;
        result.message =
            "The owner key file asks for a passphrase derivation of " + std::to_string(operations) +
            " passes over " + std::to_string(memoryBytes) +
            " bytes, outside what Quorvane accepts (1 to " + std::to_string(largestOperations) +
            " passes over at most " + std::to_string(largestMemoryLimit >> 20) +
            " MiB); the file may have been altered, so it was not used.";
        return result;
    }
    // The narrowing cast comes after the range check, so the value is at most 1 GiB and fits even
    // a 32-bit size_t.
    file.limits = {operations, static_cast<std::size_t>(memoryBytes)};
    file.salt.assign(cursor, cursor + saltSize);
    // Moved last, once nothing more is read through `cursor`, which points into these bytes.
    file.raw = std::move(bytes);
    result.value = std::move(file);
    return result;
}

// owner.key as it is now in the opened root. A missing file is `notAvailable`.
KeychainResult<OwnerFile> loadOwnerFile(const files::Directory& root) {
    Bytes bytes;
    try {
        // The read limit is the exact size of a valid file, so an oversized one is not taken into
        // memory whole.
        bytes = root.readFile(ownerFileName, ownerFileSize);
    } catch (const FileError& error) {
        KeychainResult<OwnerFile> result;
        result.status = keychain_storage::statusFor(error, KeychainStatus::notAvailable);
        // Damage gets the fixed sentence and other failures the error's own text. An absent file
        // gets no message, since having no passphrase yet is an ordinary state.
        if (result.status == KeychainStatus::decode) {
            result.message = damagedOwnerFile;
        } else if (result.status != KeychainStatus::notAvailable) {
            result.message = error.what();
        }
        return result;
    }
    return parseOwnerFile(std::move(bytes));
}

KeychainResult<OwnerFile> loadOwnerFile(const std::filesystem::path& rootPath) {
    try {
        // The inner overload turns read errors into results itself, so the catch below deals with
        // a root that cannot be opened.
        return loadOwnerFile(keychain_storage::openRoot(rootPath, false));
    } catch (const FileError& error) {
        KeychainResult<OwnerFile> result;
        result.status = keychain_storage::statusFor(error, KeychainStatus::notAvailable);
        if (result.status != KeychainStatus::notAvailable) {
            result.message = error.what();
        }
        return result;
    }
}

// The result depends on the passphrase, the salt and both limits together, so a file can be opened
// only with the salt and limits stored in it. `salt` must hold `saltSize` bytes, as its length is
// not passed on. Nothing is returned when Argon2id fails, which the callers report as `io` and not
// as a wrong passphrase.
std::optional<SecureBytes> deriveWrappingKey(ByteView passphrase, ByteView salt,
                                             const PasswordHashLimits& limits) {
    SecureBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(passphrase.data()),
                      passphrase.size(), salt.data(), limits.operations, limits.memoryBytes,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    return key;
}

// The status matters to countedCheck: `authFailed` leaves the attempt counted as wrong, while `io`
// and `decode` say nothing about the passphrase and have the count put back. A new failure path
// here has to choose between them with that in mind.
KeychainResult<SecureBytes> unwrapOwnerFile(const OwnerFile& file, ByteView passphrase) {
    KeychainResult<SecureBytes> result;
    auto wrapping = deriveWrappingKey(passphrase, file.salt, file.limits);
    if (!wrapping) {
        result.status = KeychainStatus::io;
        result.message = "Quorvane ran out of memory deriving the key from the passphrase.";
        return result;
    }
    SecureBytes privateKey(privateKeySize);
    // Receives the length of the opened text: 48 sealed bytes less the 16-byte tag give the 32 of
    // a private key.
    unsigned long long opened = 0;
    auto sealed = file.sealed();
    auto header = file.header();
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            privateKey.data(), &opened, nullptr, sealed.data(), sealed.size(), header.data(),
            header.size(), file.nonce().data(), wrapping->data()) != 0 ||
        opened != privateKeySize) {
        // Wrong passphrase, or a file that was altered: neither unlocks anything.
        result.status = KeychainStatus::authFailed;
        return result;
    }
    // The public key is computed again from the opened private key. If the two halves did not
    // belong together, whatever was encrypted to the stored public key could not be opened with
    // this private key, so the pair is refused as damaged.
    Bytes derivedPublic(publicKeySize);
    crypto_scalarmult_base(derivedPublic.data(), privateKey.data());
    if (!crypto::constantTimeEqual(derivedPublic, file.publicKey)) {
        result.status = KeychainStatus::decode;
        result.message = damagedOwnerFile;
        return result;
    }
    result.value = std::move(privateKey);
    return result;
}

// Writes owner.key under `limits`. The caller holds the root's key lock.
KeychainStatus writeOwnerFile(const files::Directory& root, ByteView passphrase, ByteView publicKey,
                              ByteView privateKey, const PasswordHashLimits& limits) {
    // `file` grows in the layout's order, and what it holds at the time of sealing is the
    // associated data. A field added to the header must therefore be appended before the
    // encryption and read back at the same place.
    Bytes file(ownerMagic, ownerMagic + 4);
    file.push_back(ownerVersion);
    file.insert(file.end(), publicKey.begin(), publicKey.end());
    putU64(file, limits.operations);
    putU64(file, limits.memoryBytes);
    // A fresh salt for each write means that the same passphrase gives a different wrapping key
    // every time the file is rewritten.
    Bytes salt = crypto::randomBytes(saltSize, randomFailure);
    file.insert(file.end(), salt.begin(), salt.end());
    auto wrapping = deriveWrappingKey(passphrase, salt, limits);
    if (!wrapping) {
        return KeychainStatus::io;
    }
    Bytes nonce = crypto::randomBytes(nonceSize, randomFailure);
    Bytes sealed(privateKeySize + tagSize);
    unsigned long long sealedLength = 0;
    // The nonce and the sealed key are appended only after this call. If they were in `file`
    // already, they would count as associated data, and unwrapOwnerFile, which authenticates just
    // the first 69 bytes, could not open the result.
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealedLength, privateKey.data(),
                                               privateKey.size(), file.data(), file.size(), nullptr,
                                               nonce.data(), wrapping->data());
    file.insert(file.end(), nonce.begin(), nonce.end());
    file.insert(file.end(), sealed.begin(), sealed.end());
    try {
        root.replaceFile(ownerFileName, file, keychain_storage::privateFileOptions());
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
    return KeychainStatus::success;
}

// Counts UTF-8 characters by leaving out continuation bytes, those of the form 10xxxxxx. "é" is
// the bytes C3 A9 and counts once. The text is not checked for being valid UTF-8.
std::size_t characterCount(ByteView text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](std::uint8_t byte) { return (byte & 0xC0) != 0x80; }));
}

// --- Wrong passphrases --------------------------------------------------------

// passphrase-attempts: {"failed": <wrong passphrases since the last unlock>, "last": <the
// last one's time, microseconds since the epoch>}. Its own lock, since a change of
// passphrase checks the current one while it holds the key lock. The lock is held across
// each check, so every check of one keychain, from any thread or process, reads the count
// the one before it left.
constexpr const char* attemptsFileName = "passphrase-attempts";
constexpr const char* attemptsLockName = "passphrase-attempts.lock";
// Ample for a real record: with both numbers at their longest, 20 characters each, the text
// writeAttempts produces is 59 bytes.
constexpr std::size_t largestAttemptsFile = 256;

// Why a passphrase was not checked at all: the count that guards it could not be kept.
constexpr const char* uncountableMessage =
    "Quorvane could not keep its count of wrong passphrases, so it did not check this one. "
    "Try again; if it goes on, the broker service's keychain directory cannot be written.";

// The default values are the cleared record, which countedCheck writes after a right passphrase.
struct AttemptRecord {
    std::uint64_t failed = 0;
    std::int64_t last = 0;
};

std::int64_t microsecondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

// A missing record is no failures. One that cannot be read is absent here, and the
// checks refuse over it; one that reads but holds no count was never written whole by
// this program (it replaces the file at once), and counts as a wait just begun rather
// than as none.
std::optional<AttemptRecord> readAttempts(const files::Directory& root, Date now) {
    // Returned as it stands, with no failures, when there is no record yet.
    AttemptRecord record;
    try {
        if (!root.contains(attemptsFileName)) {
            return record;
        }
        const Bytes bytes = root.readFile(attemptsFileName, largestAttemptsFile);
        // The last argument turns off exceptions: text that is not JSON gives a discarded value,
        // which fails the is_object test below instead of throwing past the FileError handler.
        const auto parsed = nlohmann::json::parse(toString(bytes), nullptr, false);
        // is_object has to come first because value() throws on anything else. A missing key
        // yields null, which is no number, and a "failed" of -1 is parsed as signed, so both take
        // the else branch.
        if (parsed.is_object() && parsed.value("failed", nlohmann::json()).is_number_unsigned() &&
            parsed.value("last", nlohmann::json()).is_number_integer()) {
            record.failed = parsed["failed"].get<std::uint64_t>();
            record.last = parsed["last"].get<std::int64_t>();
        } else {
            // The lowest count at which attemptWait leaves its free attempts, timed from now. It
            // is only returned, not written, so the file stays as it is until a check replaces it.
            record.failed = OwnerKeyring::freeFailedAttempts;
            record.last = microsecondsOf(now);
        }
    } catch (const FileError&) {
        return std::nullopt;
    }
    return record;
}

// Lets FileError through on purpose: countedCheck treats a failed write before the check as a
// refusal, and one after it as harmless.
void writeAttempts(const files::Directory& root, const AttemptRecord& record) {
    const std::string text =
        nlohmann::json{{"failed", record.failed}, {"last", record.last}}.dump();
    root.replaceFile(attemptsFileName, asBytes(text), keychain_storage::privateFileOptions());
}

// Turns a stored record into the count and the time still to wait at `now`. With a wait of 8
// seconds and the last failure 2.5 seconds ago, 5.5 seconds remain and `retryAfter` is 6.
OwnerKeyring::Attempts attemptsAt(const AttemptRecord& record, Date now) {
    OwnerKeyring::Attempts attempts;
    // The stored count is 64 bits wide and comes from a file, so it is capped to a value that fits
    // size_t on every platform.
    attempts.failedSinceUnlock = static_cast<std::size_t>(
        std::min<std::uint64_t>(record.failed, std::numeric_limits<std::uint32_t>::max()));
    const auto wait = OwnerKeyring::attemptWait(attempts.failedSinceUnlock);
    if (wait.count() == 0) {
        return attempts;
    }
    const auto since = std::chrono::microseconds(microsecondsOf(now) - record.last);
    // A clock set back leaves the last failure in the future: the wait still ends.
    const auto passed = since.count() < 0 ? std::chrono::microseconds(0) : since;
    if (passed < wait) {
        // Rounded up, not down: a remainder of 0.4 seconds cut to 0 would read as no wait at all
        // in countedCheck.
        attempts.retryAfter = std::chrono::ceil<std::chrono::seconds>(wait - passed);
    }
    return attempts;
}

// Checks `passphrase` with `unwrap`, counting it in the root's record. Fails closed: the
// check runs only under the count's lock, only outside a wait, and only once it has been
// counted as wrong on disk, so neither a guess that kills the process mid-check nor one
// whose count cannot be written is ever checked uncounted. A right passphrase then clears
// the count; an outcome that is no answer about the passphrase (the owner file could not
// be read) puts the count back as it was.
template <typename Unwrap>
KeychainResult<SecureBytes> countedCheck(const std::filesystem::path& rootPath, const Clock& clock,
                                         Unwrap&& unwrap) {
    const auto uncountable = [] {
        return KeychainResult<SecureBytes>{KeychainStatus::io, std::nullopt, uncountableMessage};
    };
    // Optionals, so that the handler can tell whether the root or the lock failed. The lock is
    // declared second and so is released before the directory it was taken in is closed.
    std::optional<files::Directory> root;
    std::optional<files::FileLock> lock;
    try {
        root.emplace(keychain_storage::openRoot(rootPath, false));
        lock.emplace(*root, attemptsLockName);
    } catch (const FileError& error) {
        // No root, so no owner key either: the unwrap says so without any passphrase.
        if (!root && error.isNotFound()) {
            return unwrap();
        }
        return uncountable();
    }
    // Read only once the lock is held. A count read earlier could already have been raised by
    // another process, and one of the two failures would then be lost.
    const auto before = readAttempts(*root, clock.now());
    if (!before) {
        return uncountable();
    }
    const auto attempts = attemptsAt(*before, clock.now());
    if (attempts.retryAfter.count() > 0) {
        // The same status as a wrong passphrase, with the waiting time as its message. `unwrap`
        // has not run and the record is untouched, so an attempt made during a wait neither adds
        // to the count nor prolongs the wait.
        return {KeychainStatus::authFailed, std::nullopt,
                OwnerKeyring::waitSentence(attempts.retryAfter)};
    }
    try {
        // With 2 failures on record, the file says 3 while the check runs. A wrong passphrase
        // leaves it at 3, a right one sets it to 0, and an unreadable owner file brings back 2
        // with the earlier time.
        writeAttempts(*root, {before->failed + 1, microsecondsOf(clock.now())});
    } catch (const FileError&) {
        return uncountable();
    }
    auto result = unwrap();
    // The record written before the check already describes this outcome, so there is nothing left
    // to store.
    if (result.status == KeychainStatus::authFailed) {
        return result;
    }
    try {
        writeAttempts(*root, result.ok() ? AttemptRecord{} : *before);
    } catch (const FileError&) {
        // The count stays one higher than it should: that errs towards the owner waiting,
        // never towards a guess going uncounted, and the check itself stands.
    }
    return result;
}

}  // namespace

// The wait doubles with each failure past the free ones, up to `longestAttemptWait`: the first
// such count gives 1 second, the next 2, and the one three further on 8, unless the cap is lower.
std::chrono::seconds OwnerKeyring::attemptWait(std::size_t failed) {
    if (failed < freeFailedAttempts) {
        return std::chrono::seconds(0);
    }
    // Cannot wrap below zero, since smaller counts have returned above.
    const std::size_t doublings = failed - freeFailedAttempts;
    // Keeps the shift small whatever the count: the largest one computed is 1 << 9, or 512
    // seconds. Without this a large count would shift past the width of the type, which is
    // undefined.
    if (doublings >= 10) {
        return longestAttemptWait;
    }
    return std::min(std::chrono::seconds(1LL << doublings), longestAttemptWait);
}

std::string OwnerKeyring::waitSentence(std::chrono::seconds wait) {
    // Never says "0 seconds", even when handed an empty wait.
    const auto seconds = std::max<long long>(1, wait.count());
    return "Too many wrong passphrases were typed. Quorvane checks the next one in " +
           std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
}

// Builds the text shown with the question. It only informs: the wait is enforced in countedCheck,
// which reads the record again for itself. With no failures the reason is passed through
// unchanged.
std::string OwnerKeyring::promptReason(const std::string& reason, const Attempts& attempts) {
    if (attempts.failedSinceUnlock == 0) {
        return reason;
    }
    std::string text = reason;
    text += "\n\n";
    text += attempts.failedSinceUnlock == 1
                ? std::string("1 wrong passphrase was typed")
                : std::to_string(attempts.failedSinceUnlock) + " wrong passphrases were typed";
    text += " since Quorvane was last unlocked. If that was not you, a program on this "
            "computer may be trying to guess your passphrase.";
    if (attempts.retryAfter.count() > 0) {
        text += " Quorvane checks the next passphrase in " +
                std::to_string(attempts.retryAfter.count()) +
                (attempts.retryAfter.count() == 1 ? " second." : " seconds.");
    }
    return text;
}

// Reads the record without taking the count's lock, so the answer may be out of date by the time a
// passphrase is typed. That is enough for a prompt's wording. A record that cannot be read gives
// empty attempts here, while the check itself refuses in that case.
OwnerKeyring::Attempts OwnerKeyring::passphraseAttempts() const {
    if (remote_) {
        return remote_->passphraseAttempts();
    }
    try {
        const Date now = clock_->now();
        // The same `now` serves both calls, so a record replaced by a wait just begun shows its
        // full wait.
        const auto record = readAttempts(keychain_storage::openRoot(root_, false), now);
        return record ? attemptsAt(*record, now) : Attempts{};
    } catch (const FileError&) {
        return {};
    }
}

// --- Prompts ------------------------------------------------------------------

namespace {
// One token for each thread, so a prompt on one thread does not see the action of another. Work
// handed to a different thread does not carry the token along.
thread_local std::optional<std::string> promptActionToken;
}  // namespace

// Sets the token for this thread and keeps the one it displaced. Scopes can nest: inside "a", a
// scope for "b" makes current() return "b", and its end brings back "a". This needs them to end in
// reverse order, on the thread that opened them.
PromptForOwnerAction::PromptForOwnerAction(std::string token)
    : outer_(std::exchange(promptActionToken, std::move(token))) {}

PromptForOwnerAction::~PromptForOwnerAction() {
    promptActionToken = std::move(outer_);
}

std::optional<std::string> PromptForOwnerAction::current() {
    return promptActionToken;
}

// The fallback for prompts that cannot be taken back: the withdrawal is ignored and the question
// stays until it is answered. A prompt that can be closed early overrides this.
OwnerPrompt::Answer OwnerPrompt::askPassphraseUntilWithdrawn(const std::string& reason,
                                                             const PromptWithdrawal&) {
    return askPassphrase(reason);
}

TerminalOwnerPrompt::TerminalOwnerPrompt(std::filesystem::path terminal)
    : terminal_(std::move(terminal)) {}

// Opening the terminal for reading and writing is the test itself. O_NOCTTY keeps the open from
// making it the process's controlling terminal.
bool TerminalOwnerPrompt::isAvailable() const {
    int fd = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Asks on the terminal itself, not on standard input or output, so redirected streams do not
// matter. After the settings are saved, every path runs through the single restore below the loop;
// a return from inside the loop would leave the terminal without echo.
OwnerPrompt::Answer TerminalOwnerPrompt::askPassphrase(const std::string& reason) {
    // A default answer stands for an unavailable prompt and is what both early returns hand back.
    Answer answer;
    int fd = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return answer;  // unavailable
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return answer;
    }
    // Byte by byte without echo and without signals, so Ctrl-C cancels the
    // prompt instead of leaving the terminal with echo off. Echo goes off before
    // the question shows, so nothing typed in answer to it is ever echoed.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
    // read() blocks until one byte is there and has no timeout, so a result of 0 in the loop means
    // the end of input and not a pause in typing.
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);

    // The switch to quiet mode flushed pending input, so keys pressed before the question appears
    // are dropped and do not become the start of the passphrase.
    std::string question = reason + "\nQuorvane passphrase: ";
    (void)files::writeAll(fd, asBytes(question));

    constexpr std::size_t capacity = longestPassphrase;
    // Allocated at full size at once, so the text is not moved to a larger buffer while it is
    // typed. `length` says how much of it is in use.
    SecureBytes buffer(capacity);
    std::size_t length = 0;
    // Set once a byte did not fit: such a passphrase is refused, never cut short.
    bool tooLong = false;
    // The outcome unless Enter is read: the end of input, a read error and the cancelling keys all
    // leave the loop with it unchanged.
    answer.outcome = OwnerPrompt::Outcome::cancelled;
    for (;;) {
        std::uint8_t byte = 0;
        ssize_t got = ::read(fd, &byte, 1);
        // A signal handled by the program can interrupt the read without any input being lost, so
        // it is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Both are accepted because Enter may arrive as either one, depending on whether the
        // terminal translates carriage returns.
        if (byte == '\n' || byte == '\r') {
            answer.outcome = OwnerPrompt::Outcome::entered;
            break;
        }
        // Ctrl-C, Escape, and Ctrl-D on an empty line. With ISIG and ICANON off these arrive as
        // plain bytes, so they have to be recognised here.
        if (byte == 0x03 || byte == 0x1B || (byte == 0x04 && length == 0)) {
            break;
        }
        // Terminals differ in whether the erase key sends DEL or Backspace. The removed byte is
        // zeroed as well as uncounted, and on an empty line the key does nothing.
        if (byte == 0x7F || byte == 0x08) {
            if (length > 0) {
                buffer.data()[--length] = 0;
            }
            continue;
        }
        // Reading goes on after the buffer is full, so the rest of the line is consumed here and
        // not left for the next program. Deleting does not reset `tooLong`, since the bytes that
        // were dropped cannot be brought back.
        if (length < capacity) {
            buffer.data()[length++] = byte;
        } else {
            tooLong = true;
        }
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)files::writeAll(fd, asBytes("\n"));
    // The notice comes after the restore, on a terminal that behaves normally again. The outcome
    // becomes `cancelled`, so callers need no separate case for a passphrase that is too long.
    if (answer.outcome == OwnerPrompt::Outcome::entered && tooLong) {
        (void)files::writeAll(fd, asBytes(std::string(tooLongMessage) + "\n"));
        answer.outcome = OwnerPrompt::Outcome::cancelled;
    }
    ::close(fd);
    if (answer.outcome == OwnerPrompt::Outcome::entered) {
        // Copies only the typed part. Enter on an empty line is an entered, empty passphrase, and
        // judging it is left to the check.
        answer.passphrase = SecureBytes(ByteView(buffer.data(), length));
    }
    return answer;
}

// Queues an answer for a later askPassphrase; answers are used up in the order they were added,
// whatever their kind.
void ScriptedOwnerPrompt::enqueuePassphrase(std::string passphrase) {
    std::lock_guard lock(mutex_);
    answers_.push_back({Outcome::entered, std::move(passphrase)});
}

void ScriptedOwnerPrompt::enqueueCancel() {
    std::lock_guard lock(mutex_);
    answers_.push_back({Outcome::cancelled, {}});
}

void ScriptedOwnerPrompt::enqueueTimeOut() {
    std::lock_guard lock(mutex_);
    answers_.push_back({Outcome::timedOut, {}});
}

void ScriptedOwnerPrompt::enqueueCallerLeft() {
    std::lock_guard lock(mutex_);
    answers_.push_back({Outcome::callerLeft, {}});
}

// Affects later questions only and leaves the queued answers in place, so they are still there
// when the prompt is made available again.
void ScriptedOwnerPrompt::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

// Returns a copy taken under the lock, so the caller can go through it while other threads are
// asking.
std::deque<std::string> ScriptedOwnerPrompt::reasonsShown() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}

// Counts the questions shown. One asked while the prompt was unavailable is not among them.
std::size_t ScriptedOwnerPrompt::promptCount() const {
    std::lock_guard lock(mutex_);
    return reasons_.size();
}

bool ScriptedOwnerPrompt::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

// Plays the next queued answer. While unavailable it neither records the reason nor uses up an
// answer. With an empty queue the question counts as shown and then cancelled, so a question that
// was not scripted ends at once instead of blocking.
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
    answer.outcome = next.outcome;
    if (next.outcome == Outcome::entered) {
        answer.passphrase = SecureBytes(asBytes(next.passphrase));
    }
    return answer;
}

// --- Limits -------------------------------------------------------------------

PasswordHashLimits PasswordHashLimits::moderate() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

PasswordHashLimits PasswordHashLimits::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashLimits PasswordHashLimits::minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// Built from the constants that withinAcceptedLimits compares with, so a keyring given these
// limits is just accepted.
PasswordHashLimits PasswordHashLimits::largestAccepted() {
    return {largestOperations, static_cast<std::size_t>(largestMemoryLimit)};
}

// One lower value is enough, so this is not an ordering: 3 passes over 64 MiB and 2 passes over
// 256 MiB are each weaker than the other. Equal limits are not weaker, which is what ends the
// re-wrapping once a file has been written with the keyring's own limits.
bool PasswordHashLimits::isWeakerThan(const PasswordHashLimits& other) const {
    return operations < other.operations || memoryBytes < other.memoryBytes;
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

// Out-of-range values are adjusted, not refused: a negative duration becomes 0 and one above the
// maximum becomes the maximum.
void AuthenticationContext::setReuseDuration(std::chrono::duration<double> duration) {
    std::lock_guard lock(mutex_);
    reuseDuration_ = std::clamp(duration, std::chrono::duration<double>(0),
                                std::chrono::duration<double>(maximumReuseDuration));
}

std::chrono::duration<double> AuthenticationContext::reuseDuration() const {
    std::lock_guard lock(mutex_);
    return reuseDuration_;
}

// The wall-clock time of the last unlock, for showing or recording. The unlock window is measured
// on the monotonic clock instead. It stays set after the window has ended, so it does not tell
// whether a key is still held.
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

// Final: nothing in this class sets `invalidated_` back. The key, the remote handle and this
// context's share of the connection are dropped at once, and later arming is ignored. Copies
// already handed out belong to their callers and are not reached from here.
void AuthenticationContext::invalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    ownerKey_.clear();
    remoteHandle_.clear();
    remoteConnection_.reset();
}

// Tells only whether a local key is stored. An expired one still counts until a lookup notices the
// end of the window and clears it.
bool AuthenticationContext::holdsOwnerKey() const {
    std::lock_guard lock(mutex_);
    return !ownerKey_.empty();
}

// Starts a new unlock window. The accounts replace the earlier set and are not added to it, so an
// account left out of the new unlock loses its access.
void AuthenticationContext::arm(SecureBytes ownerKey, std::set<std::string> accounts) {
    std::lock_guard lock(mutex_);
    // Evaluation looks at this flag before the owner is asked, but the context may be invalidated
    // while the passphrase is being typed. The test here keeps a late answer from bringing it back
    // to life.
    if (invalidated_) {
        return;
    }
    ownerKey_ = std::move(ownerKey);
    accounts_ = std::move(accounts);
    evaluatedAt_ = clock_->now();
    // Setting the system clock back or forward would stretch or shorten a window measured by wall
    // time, so its age is taken from this reading.
    evaluatedAtMonotonic_ = clock_->monotonicNow();
}

// The counterpart of arm for a remote keyring: the context holds a handle and the connection it
// belongs to, and the owner key itself is not passed in.
void AuthenticationContext::armRemote(std::shared_ptr<LocalIPCConnection> connection,
                                      SecureBytes handle, std::set<std::string> accounts) {
    std::lock_guard lock(mutex_);
    if (invalidated_) {
        return;
    }
    remoteConnection_ = std::move(connection);
    remoteHandle_ = std::move(handle);
    accounts_ = std::move(accounts);
    evaluatedAt_ = clock_->now();
    evaluatedAtMonotonic_ = clock_->monotonicNow();
}

// The caller must hold `mutex_`, as this reads and clears guarded fields without locking. Expiry
// is noticed here, on a lookup, and not by a timer, so the secrets are cleared by the first lookup
// after the window ends.
bool AuthenticationContext::withinWindowLocked() {
    if (invalidated_ || !evaluatedAt_) {
        return false;
    }
    auto age = clock_->monotonicNow() - evaluatedAtMonotonic_;
    // An age exactly equal to the window is still inside it.
    if (age > unlockWindow) {
        ownerKey_.clear();
        remoteHandle_.clear();
        remoteConnection_.reset();
        return false;
    }
    // A monotonic reading earlier than the unlock is refused as well, but nothing is cleared for
    // it.
    return age >= std::chrono::nanoseconds(0);
}

// Returns a copy, so a caller can finish its work even if the context expires or is invalidated
// meanwhile. The window is tested first because that test may empty `ownerKey_`. An account
// outside the unlocked set gets nothing, although the key is held.
std::optional<SecureBytes> AuthenticationContext::ownerKeyFor(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (!withinWindowLocked() || ownerKey_.empty() || accounts_.count(account) == 0) {
        return std::nullopt;
    }
    return SecureBytes(ownerKey_.view());
}

// Hands out the connection together with a copy of the handle. A closed connection counts as no
// unlock, which sends the caller back to asking. Sharing the connection keeps the object alive for
// the caller after the context lets go of it.
std::optional<AuthenticationContext::RemoteHandle> AuthenticationContext::remoteHandleFor(
    const std::string& account) {
    std::lock_guard lock(mutex_);
    if (!withinWindowLocked() || remoteHandle_.empty() || !remoteConnection_ ||
        !remoteConnection_->isOpen() || accounts_.count(account) == 0) {
        return std::nullopt;
    }
    return RemoteHandle{remoteConnection_, SecureBytes(remoteHandle_.view())};
}

// Differs from remoteHandleFor in one point: the account is not compared with the unlocked set, so
// any live unlock will do.
std::optional<AuthenticationContext::RemoteHandle> AuthenticationContext::remoteHandleForWrites() {
    std::lock_guard lock(mutex_);
    if (!withinWindowLocked() || remoteHandle_.empty() || !remoteConnection_ ||
        !remoteConnection_->isOpen()) {
        return std::nullopt;
    }
    return RemoteHandle{remoteConnection_, SecureBytes(remoteHandle_.view())};
}

// --- Owner keyring ------------------------------------------------------------

namespace storage = keychain_storage;

OwnerKeyring::OwnerKeyring(std::filesystem::path root, std::shared_ptr<OwnerPrompt> prompt,
                           PasswordHashLimits limits, std::shared_ptr<const Clock> clock)
    : root_(std::move(root)),
      limits_(limits),
      clock_(orSystemClock(std::move(clock))),
      prompt_(prompt ? std::move(prompt) : std::make_shared<UnavailableOwnerPrompt>()) {
    // libsodium has to be initialised before its other functions are used. It returns 1 when that
    // was already done, so only a negative value is a failure, and then no key work is possible.
    if (sodium_init() < 0) {
        std::abort();
    }
    // Checked here and not on first use, so a bad configuration shows itself before any owner file
    // has been written with it.
    if (!withinAcceptedLimits(limits_.operations, limits_.memoryBytes)) {
        throw std::invalid_argument(
            "The owner key's passphrase derivation limits are outside what Quorvane accepts.");
    }
}

OwnerKeyring::OwnerKeyring(std::shared_ptr<RemoteKeychain> remote,
                           std::shared_ptr<OwnerPrompt> prompt, std::shared_ptr<const Clock> clock)
    : remote_(std::move(remote)),
      limits_(PasswordHashLimits::moderate()),
      clock_(orSystemClock(std::move(clock))),
      prompt_(prompt ? std::move(prompt) : std::make_shared<UnavailableOwnerPrompt>()) {
    // Whether `remote_` is set is how the methods tell the two kinds of keyring apart. A null one
    // would quietly act as a local keyring with an empty root path.
    if (!remote_) {
        throw std::invalid_argument("A keyring of the broker service needs its connection.");
    }
}

// Returns the sentence to show, or nothing when the passphrase is acceptable. Length is the only
// rule, and it is counted in characters: four accented letters of two bytes each count as 4, not
// 8.
std::optional<std::string> OwnerKeyring::passphraseRefusal(ByteView passphrase) {
    if (characterCount(passphrase) < minimumPassphraseLength) {
        return "The passphrase must be at least " + std::to_string(minimumPassphraseLength) +
               " characters long.";
    }
    return std::nullopt;
}

void OwnerKeyring::setPrompt(std::shared_ptr<OwnerPrompt> prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = prompt ? std::move(prompt) : std::make_shared<UnavailableOwnerPrompt>();
}

// Gives out a shared pointer, so a prompt that is asking stays alive when setPrompt replaces it,
// and the lock is not held during the question.
std::shared_ptr<OwnerPrompt> OwnerKeyring::prompt() const {
    std::lock_guard lock(mutex_);
    return prompt_;
}

// For a local keyring this looks only at whether the file exists. A damaged owner.key still counts
// as a passphrase being set, and a root that cannot be opened counts as none.
bool OwnerKeyring::hasPassphrase() const {
    if (remote_) {
        return remote_->hasPassphrase();
    }
    try {
        return storage::openRoot(root_, false).contains(ownerFileName);
    } catch (const FileError&) {
        return false;
    }
}

bool OwnerKeyring::canAuthenticateOwner() const {
    return hasPassphrase() && prompt()->isAvailable();
}

// Needs no passphrase, because the public key is stored in the clear. Its match with the private
// key is verified only when the file is unlocked.
KeychainResult<Bytes> OwnerKeyring::publicKey() const {
    if (remote_) {
        return remote_->publicKey();
    }
    auto file = loadOwnerFile(root_);
    if (!file.ok()) {
        return {file.status, std::nullopt, std::move(file.message)};
    }
    return {KeychainStatus::success, std::move(file.value->publicKey), {}};
}

// Makes the key pair and its first file. It does not replace an existing one: a new pair would
// leave everything encrypted to the old public key unreadable, so changing the passphrase has its
// own method.
KeychainStatus OwnerKeyring::setPassphrase(ByteView passphrase) {
    if (passphraseRefusal(passphrase)) {
        return KeychainStatus::param;
    }
    if (remote_) {
        return remote_->setPassphrase(passphrase);
    }
    try {
        auto root = storage::openRoot(root_, true);
        files::FileLock lock(root, storage::keysLockName);
        // Looked up under the key lock. Two processes setting a passphrase together would
        // otherwise both find no file, and the second would overwrite the first one's key.
        if (root.contains(ownerFileName)) {
            return KeychainStatus::duplicateItem;
        }
        Bytes publicKey(publicKeySize);
        SecureBytes privateKey(privateKeySize);
        crypto_box_keypair(publicKey.data(), privateKey.data());
        return writeOwnerFile(root, passphrase, publicKey, privateKey.view(), limits_);
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

// Seals the same private key again under the new passphrase. The key pair stays, so items
// encrypted to the public key need no rewriting. The replacement is judged before the current
// passphrase is checked, so a refused one costs no counted attempt.
KeychainStatus OwnerKeyring::changePassphrase(ByteView current, ByteView replacement) {
    if (passphraseRefusal(replacement)) {
        return KeychainStatus::param;
    }
    if (remote_) {
        return remote_->changePassphrase(current, replacement);
    }
    // Opened in a separate step because a missing root here means that there is no passphrase to
    // change, while errors after this point are reported as `io`.
    std::optional<files::Directory> root;
    try {
        root.emplace(storage::openRoot(root_, false));
    } catch (const FileError& error) {
        return storage::statusFor(error, KeychainStatus::notAvailable);
    }
    try {
        // Held from reading the file to replacing it, so no other change or re-wrap can slip in
        // between. countedCheck takes the count's lock inside this one; code that took them in the
        // opposite order could deadlock with it.
        files::FileLock lock(*root, storage::keysLockName);
        auto file = loadOwnerFile(*root);
        if (!file.ok()) {
            return file.status;
        }
        auto unwrapped = countedCheck(root_, *clock_,
                                      [&] { return unwrapOwnerFile(*file.value, current); });
        if (!unwrapped.ok()) {
            return unwrapped.status;
        }
        // Written with the keyring's limits and not the old file's, so a change of passphrase also
        // brings the derivation up to the current setting.
        return writeOwnerFile(*root, replacement, file.value->publicKey, unwrapped.value->view(),
                              limits_);
    } catch (const FileError&) {
        return KeychainStatus::io;
    }
}

// Seals the key again when the file's limits fall below the keyring's, which is possible only
// while the passphrase is at hand. It takes the key lock itself, so a caller must not already hold
// it. By the time unwrapWithPassphrase calls it, the count's lock has been released, which keeps
// the lock order.
void OwnerKeyring::rewrapIfWeaker(ByteView unlockedFile, ByteView passphrase, ByteView privateKey) {
    try {
        auto root = storage::openRoot(root_, false);
        files::FileLock lock(root, storage::keysLockName);
        auto current = loadOwnerFile(root);
        // Changed since it was unlocked (a new passphrase, another re-wrap): leave it.
        if (!current.ok() || !std::equal(current.value->raw.begin(), current.value->raw.end(),
                                         unlockedFile.begin(), unlockedFile.end())) {
            return;
        }
        if (!current.value->limits.isWeakerThan(limits_)) {
            return;
        }
        (void)writeOwnerFile(root, passphrase, current.value->publicKey, privateKey, limits_);
    } catch (const FileError&) {
        // The unlock itself stands; the next one tries the re-wrap again.
    }
}

// Reads the file twice, before the question and again after the answer, and holds no lock while
// the owner types, so other processes are not blocked by an open prompt.
KeychainResult<SecureBytes> OwnerKeyring::askAndUnwrap(const std::string& reason) {
    KeychainResult<SecureBytes> result;
    // A missing, damaged or altered file is refused before the owner is asked:
    // no passphrase could unlock it.
    auto before = loadOwnerFile(root_);
    if (!before.ok()) {
        result.status = before.status;
        result.message = std::move(before.message);
        return result;
    }
    // The pointer returned by prompt() is a temporary that lasts to the end of this statement,
    // which keeps the prompt alive for the whole question.
    auto answer =
        askForPassphraseCounted(*prompt(), reason, [this] { return passphraseAttempts(); });
    if (!answer.ok())
        return answer;
    // The owner may have taken a while; unlock the file as it is now.
    return unwrapWithPassphrase(answer.value->view());
}

// Asks once and translates the prompt's outcome into a status. It neither checks nor counts the
// passphrase, so success here means only that something was entered.
KeychainResult<SecureBytes> askForPassphrase(OwnerPrompt& prompt, const std::string& reason) {
    KeychainResult<SecureBytes> result;
    if (!prompt.isAvailable()) {
        result.status = KeychainStatus::interactionNotAllowed;
        return result;
    }
    auto answer = prompt.askPassphrase(reason);
    // There is no default case, so a compiler can warn when an outcome is added and not handled.
    // Falling through unhandled would return success with an empty passphrase.
    switch (answer.outcome) {
        case OwnerPrompt::Outcome::unavailable:
            result.status = KeychainStatus::interactionNotAllowed;
            return result;
        case OwnerPrompt::Outcome::cancelled:
            result.status = KeychainStatus::userCanceled;
            return result;
        case OwnerPrompt::Outcome::timedOut:
            result.status = KeychainStatus::timedOut;
            return result;
        case OwnerPrompt::Outcome::timedOutAfterGivingWay:
            result.status = KeychainStatus::timedOutAfterGivingWay;
            return result;
        case OwnerPrompt::Outcome::callerLeft:
            result.status = KeychainStatus::callerLeft;
            return result;
        case OwnerPrompt::Outcome::entered:
            break;
    }
    result.value = std::move(answer.passphrase);
    return result;
}

KeychainResult<SecureBytes> askForPassphraseCounted(
    OwnerPrompt& prompt, const std::string& reason,
    const std::function<OwnerKeyring::Attempts()>& attempts) {
    // The owner is told of a wait and when it ends; a passphrase that comes before then is
    // refused unchecked where it is checked, never slept on here: a sleeping check would
    // let every connection's guess through together once the wait is over.
    return askForPassphrase(prompt, OwnerKeyring::promptReason(reason, attempts()));
}

// Checks a passphrase that is already at hand, without any prompt. The file is loaded before the
// counted check, so one that is missing or damaged is reported without touching the count.
KeychainResult<SecureBytes> OwnerKeyring::unwrapWithPassphrase(ByteView passphrase) {
    KeychainResult<SecureBytes> result;
    auto file = loadOwnerFile(root_);
    if (!file.ok()) {
        result.status = file.status;
        result.message = std::move(file.message);
        return result;
    }
    result = countedCheck(root_, *clock_, [&] { return unwrapOwnerFile(*file.value, passphrase); });
    // Compared with the limits of the file that was just opened. The outcome of the re-wrap is not
    // reported, because the unlock has already succeeded.
    if (result.ok() && file.value->limits.isWeakerThan(limits_)) {
        rewrapIfWeaker(file.value->raw, passphrase, result.value->view());
    }
    return result;
}

// Unlocks a context with a passphrase obtained elsewhere. It works on the local owner file and
// does not consult `remote_`. `message` may be null; otherwise it receives the text of a failure,
// such as the waiting time, and is left alone on success.
KeychainStatus OwnerKeyring::evaluateWithPassphrase(AuthenticationContext& context,
                                                    ByteView passphrase,
                                                    std::set<std::string> accounts,
                                                    std::string* message) {
    if (context.isInvalidated()) {
        return KeychainStatus::authFailed;
    }
    auto unwrapped = unwrapWithPassphrase(passphrase);
    if (!unwrapped.ok()) {
        if (message != nullptr) {
            *message = std::move(unwrapped.message);
        }
        return unwrapped.status;
    }
    // The key is moved into the context, so this method keeps no copy of it.
    context.arm(std::move(*unwrapped.value), std::move(accounts));
    return KeychainStatus::success;
}

KeychainStatus OwnerKeyring::evaluate(AuthenticationContext& context, const std::string& reason,
                                      std::set<std::string> accounts) {
    if (context.isInvalidated()) {
        return KeychainStatus::authFailed;
    }
    if (remote_) {
        auto status = remote_->evaluate(context, reason, std::move(accounts), *prompt());
        // The reason is stored only after a success, so a cancelled or failed question leaves the
        // earlier one in place for privateKeyForRead to show.
        if (status == KeychainStatus::success) {
            context.setLocalizedReason(reason);
        }
        return status;
    }
    auto unwrapped = askAndUnwrap(reason);
    if (!unwrapped.ok()) {
        return unwrapped.status;
    }
    context.setLocalizedReason(reason);
    context.arm(std::move(*unwrapped.value), std::move(accounts));
    return KeychainStatus::success;
}

// Returns the private key for a single read: from the context while its window covers this
// account, otherwise by asking the owner.
KeychainResult<SecureBytes> OwnerKeyring::privateKeyForRead(AuthenticationContext* context,
                                                            const std::string& account) {
    if (remote_) {
        // The owner key never leaves the broker service: its reads happen there.
        return {KeychainStatus::authFailed, std::nullopt,
                "The owner key stays with the Quorvane broker service."};
    }
    if (context != nullptr) {
        // An invalidated context is refused outright. Going on to the prompt would let it be used
        // again after it had been given up.
        if (context->isInvalidated()) {
            return {KeychainStatus::authFailed, std::nullopt, {}};
        }
        if (auto key = context->ownerKeyFor(account)) {
            return {KeychainStatus::success, std::move(*key), {}};
        }
    }
    std::string reason = context != nullptr ? context->localizedReason() : std::string();
    if (reason.empty()) {
        reason = "Quorvane wants to use a protected item.";
    }
    // The key obtained by asking goes to the caller alone and is not armed in the context, so the
    // next read outside a window asks again.
    return askAndUnwrap(reason);
}

}  // namespace quorvane::platform
