#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace secret_disclosure_flow_tests {

const Date now = Date(std::chrono::seconds(1'800'000'000));

UUID uuid(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x32, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

class QuietPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    std::int64_t writeConcealed(const VaultSecret&) override { return ++count; }
    std::int64_t clear() override { return ++count; }
    std::atomic<std::int64_t> count{0};
};

// The owner authenticates at once: a reveal hands out the field's value, a copy a lease.
class AnsweringDisclosure final : public HumanDisclosure, public AttachmentDisclosure {
  public:
    std::shared_ptr<RevealHandle> reveal(const UUID& itemID, const std::optional<UUID>&) override {
        const std::string_view value = "sk_live_flow_value";
        handle = std::make_shared<RevealHandle>(
            itemID, "Stripe", "Secret Key",
            VaultSecret(platform::ByteView(reinterpret_cast<const std::uint8_t*>(value.data()),
                                           value.size())),
            now, RevealHandle::defaultWindow, [] { return now; });
        return handle;
    }
    std::shared_ptr<ClipboardLease> copy(const UUID& itemID, const std::optional<UUID>&) override {
        return std::make_shared<ClipboardLease>(itemID, "Stripe", pasteboard, ++pasteboard->count,
                                                now, 45.0, [] { return now; });
    }
    std::shared_ptr<AttachmentRevealHandle> revealAttachment(const UUID&,
                                                             const std::string&) override {
        throw QuorvaneError::authenticationFailed();
    }
    std::shared_ptr<QuietPasteboard> pasteboard = std::make_shared<QuietPasteboard>();
    std::shared_ptr<RevealHandle> handle;
};

VaultItemRow itemRow() {
    VaultItemRow row;
    row.id = uuid(1);
    row.setLabel("Stripe");
    row.setLocationPath({"Personal"});
    row.createdAt = now;
    row.setFields({
        VaultItemField::secret(uuid(2), "Secret Key", std::string("quorvane.item.1")),
        VaultItemField::secret(uuid(3), "Webhook Secret", std::string("quorvane.item.2")),
    });
    return row;
}

// The sheet over the real workspace model: pressing Reveal opens the reveal window through
// the model's presenter, and Copy's countdown reaches every Copy button of the item.
TEST(SecretDisclosureFlow, TheSheetsButtonsReachTheRevealWindowAndTheClipboardCountdown) {
    approvaltest::offscreenApplication();
    ::quorvane::testing::TemporaryDirectory directory;
    auto store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{2};
    WorkspaceServices services;
    services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
    services.background = &background;
    auto model = std::make_unique<WorkspaceModel>(store, false, services);
    auto disclosure = std::make_shared<AnsweringDisclosure>();
    model->setDisclosureService(disclosure, disclosure);
    model->setRevealPresenter(std::make_shared<RevealWindowPresenter>());
    std::vector<std::function<void()>> waits;
    model->setDisclosureTimer(
        [&](std::chrono::milliseconds, std::function<void()> then) { waits.push_back(then); });
    WorkspaceDisclosureSource source(*model);

    {
        SecretDetailSheet sheet(source, itemRow(), now, [] {});
        sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
        sheet.show();
        auto* reveal = qobject_cast<QAbstractButton*>(apptest::find(
            &sheet, QAccessible::Button, QStringLiteral("Reveal Secret Key of Stripe")));
        ASSERT_NE(reveal, nullptr);
        apptest::click(reveal);
        EXPECT_EQ(model->disclosureInFlight(), uuid(1));
        ASSERT_TRUE(apptest::waitUntil([&] { return !RevealSheet::openWindows().empty(); }));
        auto* window = dynamic_cast<ValueRevealWindow*>(RevealSheet::openWindows().front());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->labelLine()->text(), QStringLiteral("Stripe \u2014 Secret Key"));
        ASSERT_TRUE(apptest::waitUntil([&] { return reveal->isEnabled(); }));
        window->close();
        window->tick();
        EXPECT_FALSE(disclosure->handle->isLive());

        auto* copy = qobject_cast<QAbstractButton*>(apptest::find(
            &sheet, QAccessible::Button, QStringLiteral("Copy Webhook Secret of Stripe")));
        auto* other = qobject_cast<QAbstractButton*>(apptest::find(
            &sheet, QAccessible::Button, QStringLiteral("Copy Secret Key of Stripe")));
        ASSERT_NE(copy, nullptr);
        apptest::click(copy);
        ASSERT_TRUE(apptest::waitUntil(
            [&] { return other->text() == QStringLiteral("Clears in 45s"); }));
        EXPECT_EQ(copy->text(), QStringLiteral("Clears in 45s"));
        EXPECT_FALSE(reveal->isEnabled());
        EXPECT_EQ(model->clipboardLease()->label, "Stripe \u2014 Webhook Secret");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.reset();
    background.waitForIdle();
}

}  // namespace secret_disclosure_flow_tests
}  // namespace quorvane::pages
