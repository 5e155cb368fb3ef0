#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::vault_sync_detail {

// The file one vault keeps in one of the container's per-vault state directories (the
// head chain, the fence, the head refusals, the fold markers): "<vault>.json", changed
// only while "<vault>.lock" beside it is held.
//
// A file opens with the container's sealed line (vault_store_detail::SealedFileLine),
// naming its kind and its vault, so a flipped bit, a cut, or a file copied under another
// vault's name reads as damaged and never as another value. Files written before the line
// existed are JSON alone and still read as they are; the stores check what such a file
// holds as far as its content allows, and the next change writes it with the line.
//
// A write goes through a temporary "<kind>-<vault>-<random>.tmp" in the same directory,
// made, flushed and renamed into place while the vault's lock is held. So the
// temporaries a killed writer left can be told apart: a write removes its own vault's
// and those of every vault whose lock is free at once, and so does any read that meets
// them. Those of a build that did not name the vault ("<kind>-<random>.tmp") are all a
// dead writer's, since no writer of this build makes them.
class VaultStateFile {
  public:
    // `kind` names the file in its first line and its temporaries ("chain", "fence",
    // "refusal", "marker"); `createFileMessage` is the storage sentence of a write that
    // could not create its temporary file, or a lock that could not be taken.
    VaultStateFile(BrokerContainer container, VaultContainerPath path, std::string kind,
                   std::string_view createFileMessage);

    const BrokerContainer& container() const noexcept { return container_; }
    std::filesystem::path directory() const;
    std::filesystem::path file(const platform::UUID& vaultID) const;

    // The vault's lock, held for one read-modify-write of its file by any store of any
    // process. Creates the container and the directory; a failure throws
    // VaultCipherStoreError.storage with the create-file sentence.
    platform::files::FileLock lock(const platform::UUID& vaultID) const;

    // The file's bytes as they are, or absent when it is missing or cannot be read.
    // Removes what dead writers left first. Never throws.
    std::optional<std::string> readBytes(const platform::UUID& vaultID) const noexcept;
    // The JSON text the bytes hold for this kind and vault: what follows a first line
    // that matches it exactly, or the whole of a file written before files had one.
    // Absent for anything else.
    std::optional<std::string> body(const platform::UUID& vaultID, std::string_view bytes) const;
    // The bytes a write stores for the JSON text.
    std::string sealed(const platform::UUID& vaultID, std::string_view body) const;

    // With the vault's lock held: replaces the file with the sealed text and answers the
    // bytes written. A temporary that cannot be created throws
    // VaultCipherStoreError.storage with the create-file sentence; other failures throw
    // the files layer's error.
    std::string write(const platform::UUID& vaultID, std::string_view body) const;
    // Removes the file, durably; a failure is ignored. Callers that found no file to
    // change call it without the lock, so it removes no temporary.
    void remove(const platform::UUID& vaultID) const noexcept;

    // The temporaries of dead writers in the directory, removed; those of `held`, whose
    // lock the caller holds, whatever else holds what. Never throws.
    void sweep(const std::optional<platform::UUID>& held) const noexcept;

  private:
    std::string ownTemporaryPrefix(const platform::UUID& vaultID) const;

    BrokerContainer container_;
    VaultContainerPath path_;
    std::string kind_;
    std::string createFileMessage_;
};

}  // namespace quorvane::vault_sync_detail
