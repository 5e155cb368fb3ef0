#pragma once

// A vault item with protected fields in a metadata document in a temporary directory,
// and a disclosure service over it with a scripted owner, keychain, receipt log, audit
// trail and clipboard.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

namespace quorvane::disclosuretest {

using brokertest::fixedID;
using brokertest::fixedTime;

// The session's clipboard, in memory: what it holds, its change count, and a way for
// "another application" to write to it.
class MemoryPasteboard final : public Pasteboard {
  public:
    std::int64_t changeCount() const override {
        std::lock_guard guard(mutex_);
        return count_;
    }
    void clearContents() override {
        std::lock_guard guard(mutex_);
        ++count_;
        text_.reset();
        markers_.clear();
    }
    bool setText(std::string_view text, std::span<const PasteboardMarker> markers) override {
        std::lock_guard guard(mutex_);
        if (refusesText) {
            return false;
        }
        ++count_;
        text_ = std::string(text);
        markers_.clear();
        for (const auto& marker : markers) {
            markers_[std::string(marker.type)] = std::string(marker.data);
        }
        return true;
    }

    // Another application copies `text`.
    void writeFromElsewhere(const std::string& text) {
        std::lock_guard guard(mutex_);
        ++count_;
        text_ = text;
        markers_.clear();
    }
    std::optional<std::string> text() const {
        std::lock_guard guard(mutex_);
        return text_;
    }
    std::map<std::string, std::string> markers() const {
        std::lock_guard guard(mutex_);
        return markers_;
    }

    bool refusesText = false;

  private:
    mutable std::mutex mutex_;
    std::int64_t count_ = 0;
    std::optional<std::string> text_;
    std::map<std::string, std::string> markers_;
};

// One item "Stripe live key" whose primary field "API Key" holds `secret`, a second
// protected field "Webhook secret" under its own account, and a plain field "Account".
struct DisclosureWorld : brokertest::ScriptedCollaborators {
    static constexpr const char* account = "quorvane.item.stripe";
    static constexpr const char* webhookAccount = "quorvane.item.stripe.webhook";
    // Shaped like a real key, so a leak of it is recognisable wherever it lands.
    static constexpr const char* secret = brokertest::BrokerWorld::credential;
    static constexpr const char* webhookSecret = "whsec_0123456789abcdefWEBHOOK";

    quorvane::testing::TemporaryDirectory temp;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(temp.path());
    std::shared_ptr<MemoryPasteboard> clipboard = std::make_shared<MemoryPasteboard>();

    UUID itemID = fixedID(1);
    UUID primaryFieldID = fixedID(2);
    UUID webhookFieldID = fixedID(3);
    UUID plainFieldID = fixedID(4);
    UUID credentialVersion = fixedID(5);

    DisclosureWorld() {
        vault->save(platform::asBytes(secret), account);
        vault->save(platform::asBytes(webhookSecret), webhookAccount);
        store->update([&](QuorvaneMetadata& document) { document.vaultItems.push_back(item()); });
    }

    VaultItem item() const {
        VaultItem item;
        item.id = itemID;
        item.label = "Stripe live key";
        item.keychainAccount = account;
        item.credentialVersion = credentialVersion;
        item.vaultID = Vault::defaultID;
        item.createdAt = fixedTime(-86400);
        item.fields = {
            VaultItemField::plain(plainFieldID, "Account", std::string("acct_1Live")),
            VaultItemField::secret(primaryFieldID, "API Key", std::string(account),
                                   credentialVersion),
            VaultItemField::secret(webhookFieldID, "Webhook secret", std::string(webhookAccount)),
        };
        return item;
    }

    // The item as stored now.
    VaultItem storedItem() const { return store->load().vaultItems.front(); }

    // Changes the stored item.
    void change(const std::function<void(VaultItem&)>& edit) {
        store->update([&](QuorvaneMetadata& document) { edit(document.vaultItems.front()); });
    }

    HumanDisclosureService::Collaborators parts() const {
        HumanDisclosureService::Collaborators parts;
        parts.metadata = store;
        parts.vault = vault;
        parts.receipts = receipts;
        parts.audit = audit;
        parts.authenticator = authenticator;
        parts.pasteboard = std::make_shared<SystemConcealedPasteboard>(clipboard);
        parts.schedulesTimers = false;
        parts.now = [clock = clock] { return clock->now(); };
        return parts;
    }

    std::unique_ptr<HumanDisclosureService> service() const {
        return std::make_unique<HumanDisclosureService>(parts());
    }
};

// The item of DisclosureWorld with one sealed PNG, "badge.png", kept by the real sealed
// attachment store in the metadata directory over the world's keychain.
struct AttachmentWorld : DisclosureWorld {
    // A PNG whose pixels are the world's secret, so a leak of the opened file is as
    // recognisable as a leak of a value.
    static std::string content() { return std::string("\x89PNG\r\n\x1a\n") + secret; }

    std::shared_ptr<VaultAttachmentStore> attachments =
        std::make_shared<VaultAttachmentStore>(temp.path(), vault);
    std::string attachmentID;

    AttachmentWorld() {
        platform::Bytes bytes = platform::toBytes(content());
        const VaultItemAttachment sealed =
            attachments->seal(bytes, "badge.png", Vault::defaultID, std::nullopt, fixedTime());
        attachmentID = sealed.id();
        change([&](VaultItem& item) { item.attachments = {sealed}; });
    }

    HumanDisclosureService::Collaborators parts() const {
        auto parts = DisclosureWorld::parts();
        parts.attachments = attachments;
        return parts;
    }
    std::unique_ptr<HumanDisclosureService> service() const {
        return std::make_unique<HumanDisclosureService>(parts());
    }
    std::shared_ptr<AttachmentRevealHandle> reveal() const {
        return service()->revealAttachment(itemID, attachmentID);
    }

    VaultItemAttachment storedAttachment() const { return storedItem().attachments.front(); }
    std::filesystem::path sealedFile() const {
        return attachments->vaultDirectory(Vault::defaultID) / (attachmentID + ".blob");
    }
    void changeAttachment(const std::function<void(VaultItemAttachment&)>& edit) {
        change([&](VaultItem& item) { edit(item.attachments.front()); });
    }
    // During the owner's prompt.
    void duringPrompt(std::function<void()> act) { authenticator->onAuthenticate = std::move(act); }
};

// Waits, up to ten seconds, until `done` answers true; answers what it last answered. For
// the real timer, whose jobs run on a thread of their own.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The text a handle renders, copied out for comparison.
inline std::string textOf(const SecretText& text) {
    return std::string(text.view());
}

}  // namespace quorvane::disclosuretest
