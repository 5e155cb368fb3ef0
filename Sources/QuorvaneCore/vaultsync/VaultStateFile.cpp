/*
 * Keeps one sealed JSON file per vault in a container directory and replaces it whole through a
 * temporary file. For a change, the caller takes the vault's lock, reads the bytes, has body check
 * and strip the sealed line, and passes the new text to write before letting the lock go. Reading
 * needs no lock. Reads and writes both sweep the directory, so temporaries left by dead writers go
 * as a side effect, and a failed sweep is not reported.
 */
#include "QuorvaneCore/vaultsync/VaultStateFile.hpp"

#include <exception>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane::vault_sync_detail {

namespace fs = std::filesystem;
using platform::UUID;

namespace {

constexpr std::string_view temporarySuffix = ".tmp";
// sweep tells the two temporary layouts apart by length: 36 characters for one UUID, 73 for a
// vault and a random UUID joined by a hyphen.
constexpr std::size_t uuidLength = 36;

}  // namespace

VaultStateFile::VaultStateFile(BrokerContainer container, VaultContainerPath path,
                               std::string kind, std::string_view createFileMessage)
    : container_(std::move(container)),
      path_(path),
      kind_(std::move(kind)),
      createFileMessage_(createFileMessage) {}

fs::path VaultStateFile::directory() const {
    return container_.directory(path_);
}

fs::path VaultStateFile::file(const UUID& vaultID) const {
    return directory() / (vaultID.lowercased() + ".json");
}

// write and sweep both build names from this prefix, so a change to its form must also be made in
// the parsing in sweep.
std::string VaultStateFile::ownTemporaryPrefix(const UUID& vaultID) const {
    return kind_ + "-" + vaultID.lowercased() + "-";
}

platform::files::FileLock VaultStateFile::lock(const UUID& vaultID) const {
    try {
        // The lock file lives in the directory, so the container and then the directory must exist
        // before it can be opened.
        container_.ensure();
        vault_store_detail::createPrivateDirectory(directory());
        return platform::files::FileLock(directory() / (vaultID.lowercased() + ".lock"));
    } catch (const std::exception&) {
        throw VaultCipherStoreError::storage(createFileMessage_);
    }
}

std::optional<std::string> VaultStateFile::readBytes(const UUID& vaultID) const noexcept {
    try {
        // No lock is held here, so no vault is named as held and each vault's temporaries go only
        // through the dead-writer check.
        sweep(std::nullopt);
        auto bytes = vault_store_detail::readIfPossible(file(vaultID));
        if (!bytes) {
            return std::nullopt;
        }
        return platform::toString(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string VaultStateFile::sealed(const UUID& vaultID, std::string_view body) const {
    return vault_store_detail::SealedFileLine::sealed(kind_, {vaultID.lowercased()}, body);
}

std::optional<std::string> VaultStateFile::body(const UUID& vaultID,
                                                std::string_view bytes) const {
    return vault_store_detail::SealedFileLine::body(kind_, {vaultID.lowercased()}, bytes);
}

std::string VaultStateFile::write(const UUID& vaultID, std::string_view body) const {
    container_.ensure();
    vault_store_detail::createPrivateDirectory(directory());
    const std::string text = sealed(vaultID, body);
    const std::string prefix = ownTemporaryPrefix(vaultID);
    try {
        vault_store_detail::replacePrivateFile(
            file(vaultID), platform::asBytes(text),
            prefix + UUID::random().toString() + std::string(temporarySuffix), prefix);
    } catch (const platform::FileError& error) {
        // Only a temporary that could not be created gets the create-file sentence; a failed flush
        // or rename passes on unchanged.
        if (vault_store_detail::failedCreatingTemporary(error)) {
            throw VaultCipherStoreError::storage(createFileMessage_);
        }
        throw;
    }
    // Runs after the replacement and cannot throw, so cleaning up never turns a finished write
    // into a failure.
    sweep(vaultID);
    return text;
}

void VaultStateFile::remove(const UUID& vaultID) const noexcept {
    try {
        (void)platform::files::removeDurably(file(vaultID));
    } catch (const std::exception&) {
    }
}

void VaultStateFile::sweep(const std::optional<UUID>& held) const noexcept {
    try {
        const fs::path where = directory();
        const std::string prefix = kind_ + "-";
        std::vector<std::string> earlierBuild;
        std::map<UUID, bool> byVault;
        for (const auto& name : vault_store_detail::entryNames(where)) {
            // The length test keeps the subtraction below from wrapping around.
            if (!name.starts_with(prefix) || !name.ends_with(temporarySuffix) ||
                name.size() < prefix.size() + temporarySuffix.size()) {
                continue;
            }
            const std::string_view middle = std::string_view(name).substr(
                prefix.size(), name.size() - prefix.size() - temporarySuffix.size());
            if (middle.size() == uuidLength && UUID::parse(middle)) {
                earlierBuild.push_back(name);
            } else if (middle.size() == 2 * uuidLength + 1 && middle[uuidLength] == '-' &&
                       UUID::parse(middle.substr(uuidLength + 1))) {
                // The vault part must be spelled in lower case, as ownTemporaryPrefix writes it; a
                // name in any other spelling is left alone.
                if (const auto vault = UUID::parse(middle.substr(0, uuidLength));
                    vault && middle.substr(0, uuidLength) == vault->lowercased()) {
                    // One entry per vault, so its cleanup runs once however many temporaries it
                    // has. With no held vault the comparison is false.
                    byVault.emplace(*vault, held == vault);
                }
            }
        }
        for (const auto& name : earlierBuild) {
            std::error_code ignored;
            fs::remove(where / name, ignored);
        }
        if (!earlierBuild.empty()) {
            (void)platform::files::syncDirectory(where);
        }
        // The held vault's temporaries can go directly because the caller has its lock; the others
        // are checked against their lock file.
        for (const auto& [vault, isHeld] : byVault) {
            const std::string own = ownTemporaryPrefix(vault);
            if (isHeld) {
                (void)platform::files::removeStaleTemporaries(where, own, temporarySuffix);
            } else {
                (void)vault_store_detail::removeTemporariesOfDeadWriters(
                    where, where / (vault.lowercased() + ".lock"), own);
            }
        }
    } catch (const std::exception&) {
    }
}

}  // namespace quorvane::vault_sync_detail
