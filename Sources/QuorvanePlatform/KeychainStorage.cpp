#include "QuorvanePlatform/KeychainStorage.hpp"

#include <cerrno>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane::platform::keychain_storage {

files::Directory openRoot(const std::filesystem::path& root, bool create) {
    // In the broker service under its own account, the keychain belongs to the account:
    // each of its file operations takes the account's identity on the calling thread
    // alone, so the owner's files are never opened as the account, nor these as the owner.
    files::Directory::Demands demands;
    demands.asServiceAccount = ServiceIdentity::accountUser().has_value();
    return files::Directory::openPrivate(root, create, demands);
}

files::ReplaceOptions privateFileOptions() {
    files::ReplaceOptions options;
    options.temporaryName =
        std::string(temporaryPrefix) +
        crypto::hex(crypto::randomBytes(
            8, "Quorvane could not read random bytes for a keychain temporary file.")) +
        temporarySuffix;
    options.newFileMode = 0600;
    options.forcedMode = 0600;
    options.staleTemporaryPrefix = temporaryPrefix;
    options.staleTemporarySuffix = temporarySuffix;
    return options;
}

void sweepTemporaries(const files::Directory& directory) {
    directory.removeStaleTemporaries(temporaryPrefix, temporarySuffix);
}

KeychainStatus statusFor(const FileError& error, KeychainStatus missing) {
    if (error.isNotFound()) {
        return missing;
    }
    if (error.code() == EFBIG) {
        return KeychainStatus::decode;
    }
    return KeychainStatus::io;
}

}  // namespace quorvane::platform::keychain_storage
