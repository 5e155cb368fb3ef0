/*
 * Checks the sheet that shows one vault item: which controls and sections it builds from the
 * item's row, and how they change with the state of a disclosure source. Clicks travel from the
 * sheet into a fake source, which records them as text, and state travels back when the fake
 * stores a new value and signals the change. Controls are looked up by accessible name or id, so
 * the tests also pin down what assistive technology is told. The tests declare the source before
 * the sheet, so the sheet is destroyed first.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/secrets/CertificateExpiryChip.hpp"
#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::pages {
namespace secret_detail_sheet_tests {

using namespace std::chrono_literals;

// One fixed date serves as the item's creation time and as the sheet's present, so texts that
// depend on age do not vary with the day of the run.
const Date now = Date(std::chrono::seconds(1'800'000'000));

// Only the last byte differs between ids, and the same number gives an equal id. Tests can
// therefore call uuid(2) again to name the field that itemRow() made with it.
UUID uuid(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x31, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

// The workspace as the sheet sees it: a state the test sets, and the calls it records.
class FakeSource final : public SecretDisclosureSource {
  public:
    SecretDisclosureState state;
    std::vector<std::string> calls;

    SecretDisclosureState disclosureState() const override { return state; }
    // A missing field is written as "-", so a recorded call has the same number of parts with or
    // without one.
    void reveal(const UUID& item, const std::optional<UUID>& field) override {
        calls.push_back("reveal " + item.toString() + " " + (field ? field->toString() : "-"));
    }
    void copyToClipboard(const UUID& item, const std::optional<UUID>& field,
                         const std::string& label) override {
        calls.push_back("copy " + item.toString() + " " + (field ? field->toString() : "-") + " " +
                        label);
    }
    void revealAttachment(const UUID& item, const std::string& attachment) override {
        calls.push_back("show " + item.toString() + " " + attachment);
    }
    // The state is stored before the signal goes out, because a listener that answers by calling
    // disclosureState() has to read the new value.
    void set(SecretDisclosureState next) {
        state = std::move(next);
        Q_EMIT disclosureChanged();
    }
};

// Two secret fields, one plain field and one image, so a test can tell apart the fields that get
// buttons and those that do not. The tests that need another shape change their own copy of the
// row.
VaultItemRow itemRow() {
    VaultItemRow row;
    row.id = uuid(1);
    row.setLabel("Stripe");
    row.type = VaultItemType::apiKey;
    row.setLocationPath({"Personal", "Payments"});
    row.createdAt = now;
    row.setFields({
        VaultItemField::secret(uuid(2), "Secret Key", std::string("quorvane.item.1")),
        VaultItemField::secret(uuid(3), "Webhook Secret", std::string("quorvane.item.2")),
        VaultItemField::plain(uuid(4), "Account", std::string("acct_123")),
    });
    row.setAttachments({VaultItemAttachment(std::string(64, 'b'), uuid(8), "image/png", "scan.png",
                                           2048, VaultAttachmentRole::image, std::nullopt, now)});
    return row;
}

class SecretDetailSheetTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Searches by accessible name and not by visible text, since the text of a Copy button changes
// during a countdown while its name stays. The result is null when nothing matches or the match is
// not a button.
QAbstractButton* button(QWidget* root, const QString& name) {
    return qobject_cast<QAbstractButton*>(apptest::find(root, QAccessible::Button, name));
}

TEST_F(SecretDetailSheetTest, TheButtonsCallTheDisclosureOperationsWithTheFieldAndLabel) {
    FakeSource source;
    int dismissed = 0;
    SecretDetailSheet sheet(source, itemRow(), now, [&] { ++dismissed; });
    sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
    sheet.show();
    QAbstractButton* reveal = button(&sheet, QStringLiteral("Reveal Secret Key of Stripe"));
    QAbstractButton* copy = button(&sheet, QStringLiteral("Copy Webhook Secret of Stripe"));
    QAbstractButton* show = button(&sheet, QStringLiteral("Show scan.png"));
    ASSERT_NE(reveal, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(show->text(), QStringLiteral("Show image"));
    // A plain field's value is already on screen: it has no buttons.
    EXPECT_EQ(button(&sheet, QStringLiteral("Reveal Account of Stripe")), nullptr);
    apptest::click(reveal);
    apptest::click(copy);
    apptest::click(show);
    EXPECT_EQ(source.calls,
              (std::vector<std::string>{
                  "reveal " + uuid(1).toString() + " " + uuid(2).toString(),
                  "copy " + uuid(1).toString() + " " + uuid(3).toString() +
                      " Stripe \u2014 Webhook Secret",
                  "show " + uuid(1).toString() + " " + std::string(64, 'b')}));
    // Done and Escape each run the callback once, which makes 2. The callback only counts, so the
    // sheet is still there to receive the key after Done was clicked.
    apptest::click(button(&sheet, QStringLiteral("Done")));
    apptest::press(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(SecretDetailSheetTest, ADisclosureInFlightAndTheLeaseCountdownFollowTheSource) {
    FakeSource source;
    SecretDetailSheet sheet(source, itemRow(), now, [] {});
    sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
    sheet.show();
    QAbstractButton* reveal = button(&sheet, QStringLiteral("Reveal Secret Key of Stripe"));
    QAbstractButton* copyOne = button(&sheet, QStringLiteral("Copy Secret Key of Stripe"));
    QAbstractButton* copyTwo = button(&sheet, QStringLiteral("Copy Webhook Secret of Stripe"));
    ASSERT_NE(copyTwo, nullptr);
    EXPECT_TRUE(reveal->isEnabled());

    SecretDisclosureState busy;
    // This id belongs to nothing in the row, so the buttons are disabled by a disclosure elsewhere
    // and not just by one of this item.
    busy.inFlight = uuid(99);
    source.set(busy);
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_FALSE(copyOne->isEnabled());
    EXPECT_EQ(reveal->accessibleDescription(),
              QStringLiteral("Another disclosure is waiting for your Quorvane passphrase."));
    // A click on the disabled button must not reach the source, so the list of calls stays empty.
    apptest::click(reveal);
    EXPECT_TRUE(source.calls.empty());

    // After one field was copied, every Copy button of the item counts down.
    SecretDisclosureState copying;
    copying.inFlight = uuid(1);
    // The lease names the item and not the field that was copied, which is why both Copy buttons
    // read "Clears in 45s".
    copying.lease = SecretDisclosureState::Lease{uuid(1), 45, ClipboardLeaseOutcome::pending};
    source.set(copying);
    EXPECT_EQ(copyOne->text(), QStringLiteral("Clears in 45s"));
    EXPECT_EQ(copyTwo->text(), QStringLiteral("Clears in 45s"));
    EXPECT_EQ(copyOne->accessibleName(), QStringLiteral("Copy Secret Key of Stripe"));
    // The item and the 45 seconds stay in the lease; the changed outcome alone turns the text from
    // the countdown to "Cleared".
    copying.lease->outcome = ClipboardLeaseOutcome::cleared;
    source.set(copying);
    EXPECT_EQ(copyTwo->text(), QStringLiteral("Cleared"));
    // An empty state has neither a disclosure in flight nor a lease, so the buttons return to
    // their first text and can be used again.
    source.set({});
    EXPECT_EQ(copyTwo->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(copyTwo->isEnabled());
}

TEST_F(SecretDetailSheetTest, APendingDeletionKeepsEveryDisclosureDisabledAndWarns) {
    FakeSource source;
    VaultItemRow row = itemRow();
    // The source keeps its default state here, so the disabled controls come from the row alone.
    // They are still found by name, which lets their description give the reason.
    row.deletionPending = true;
    SecretDetailSheet sheet(source, row, now, [] {});
    sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
    sheet.show();
    for (const char* name : {"Reveal Secret Key of Stripe", "Copy Secret Key of Stripe",
                             "Show scan.png"}) {
        QAbstractButton* control = button(&sheet, QString::fromUtf8(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->isEnabled()) << name;
        EXPECT_EQ(control->accessibleDescription(),
                  QStringLiteral("A protected deletion is reserved for this item, so Quorvane "
                                 "will not disclose it."));
    }
    EXPECT_NE(apptest::findId(&sheet, QStringLiteral("secretDetail.deletionWarning")), nullptr);
}

TEST_F(SecretDetailSheetTest, SectionsShowOnlyWhatTheItemHolds) {
    FakeSource source;
    VaultItemRow row = itemRow();
    // Fields and attachments are both emptied while the rest of the row stays, so the missing
    // sections follow from the empty lists.
    row.setFields({});
    row.setAttachments({});
    SecretDetailSheet sheet(source, row, now, [] {});
    sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
    sheet.show();
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("secretDetail.attachments")), nullptr);
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("secretDetail.certificate")), nullptr);
    EXPECT_NE(apptest::find(&sheet, QAccessible::StaticText,
                            QStringLiteral("This item holds no fields. Its contents are the "
                                           "sealed attachments below.")),
              nullptr);
    EXPECT_NE(apptest::find(&sheet, QAccessible::Grouping, QStringLiteral("Provider, Generic")),
              nullptr);
}

TEST_F(SecretDetailSheetTest, TheCertificateSectionLeadsWithTheExpiryChip) {
    FakeSource source;
    VaultItemRow row = itemRow();
    CertificateSummary summary;
    summary.subject = "CN=api.example.com";
    summary.issuer = "CN=Example CA";
    // 30 hours are one day and six hours; the chip counts whole days and reads "1 day ago".
    summary.notAfter = now - 30h;
    // The certificate is added to a copy of the existing list, so the sheet has to pick it out
    // beside an image that carries no summary.
    std::vector<VaultItemAttachment> attachments = row.attachments();
    attachments.push_back(VaultItemAttachment(std::string(64, 'd'), uuid(8),
                                              "application/x-pem-file", "api.pem", 900,
                                              VaultAttachmentRole::certificate, summary, now));
    row.setAttachments(std::move(attachments));
    SecretDetailSheet sheet(source, row, now, [] {});
    sheet.resize(SecretDetailSheet::width, SecretDetailSheet::height);
    sheet.show();
    auto* chip = qobject_cast<QWidget*>(
        apptest::findId(&sheet, QStringLiteral("certificate.expiry")));
    ASSERT_NE(chip, nullptr);
    auto* expiry = dynamic_cast<CertificateExpiryChip*>(chip);
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->text(), QStringLiteral("Expired 1 day ago"));
    EXPECT_EQ(expiry->tint(), kit::V::danger);
    // The spoken name puts "Certificate" in front, because the visible text alone does not say
    // what has expired.
    EXPECT_EQ(expiry->accessibleName(), QStringLiteral("Certificate expired 1 day ago"));
}

TEST_F(SecretDetailSheetTest, TheHostShowsItAtItsSizeAndEscapeDismisses) {
    FakeSource source;
    QWidget window;
    window.resize(1000, 800);
    window.show();
    SheetHost host(&window);
    bool dismissed = false;
    SecretDetailSheet::presentIn(host, source, itemRow(), now, [&] { dismissed = true; });
    ASSERT_TRUE(host.isPresenting());
    EXPECT_EQ(host.currentSheet()->size(), QSize(620, 640));
    // The card may become modal for assistive technology only after presentIn() has returned, so
    // this is waited for and not read at once.
    EXPECT_TRUE(apptest::waitUntil([&] { return host.card()->accessibilityModal(); }));
    // The key goes to the sheet, and the callback given to presentIn() is what runs. It only sets
    // the flag here and does not ask the host to close anything.
    apptest::press(host.currentSheet(), Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
}

}  // namespace secret_detail_sheet_tests
}  // namespace quorvane::pages
