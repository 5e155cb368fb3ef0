#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneApp/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneApp/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace provisioning_views_tests {

using Step = PendingProvisioning::Step;

const Date now = Date(std::chrono::seconds(1'800'000'000));

UUID uuid(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x52, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

ProvisioningRequestCard card(std::uint8_t n, Step step,
                             ProvisioningCapability capability = ProvisioningCapability::cloudflareDNSEdit) {
    ProvisioningRequestCard made;
    made.id = uuid(n);
    made.projectName = "Shop";
    made.environmentName = "Staging " + std::to_string(n);
    made.capability = capability;
    made.step = step;
    made.connectionLabel = "Cloudflare ops";
    made.requestedAt = now;
    made.expiresAt = now + std::chrono::seconds(845);
    made.remainingSeconds = 845;
    made.choices = {{uuid(100), "Token A", "Offered first.", false},
                    {uuid(101), "Token B", "Offered second.", true}};
    made.resolvable = true;
    return made;
}

// What the sheets handed on, and the answers the test gives back when it chooses to.
struct Recorder {
    std::vector<std::string> calls;
    std::function<void(bool)> pending;

    ProvisioningAnswers answers() {
        ProvisioningAnswers made;
        made.select = [this](const UUID& request, const UUID& item, const std::string& label,
                             std::function<void(bool)> done) {
            calls.push_back("select " + request.toString() + " " + item.toString() + " " + label);
            pending = std::move(done);
        };
        made.authorize = [this](const UUID& request, const CloudflareTokenTarget& target,
                                const std::string& label, std::function<void(bool)> done) {
            calls.push_back("authorize " + request.toString() + " " + target.accountID + " " +
                            target.zoneID.value_or("-") + " " + label);
            pending = std::move(done);
        };
        made.deny = [this](const UUID& request) { calls.push_back("deny " + request.toString()); };
        return made;
    }
    void answer(bool resolved) {
        auto done = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(done);
        done(resolved);
    }
};

class ProvisioningViewsTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

QAbstractButton* button(QWidget* root, const QString& name) {
    return qobject_cast<QAbstractButton*>(apptest::find(root, QAccessible::Button, name));
}
template <class Widget>
Widget* byId(QWidget* root, const QString& id) {
    return qobject_cast<Widget*>(apptest::findId(root, id));
}

TEST_F(ProvisioningViewsTest, ThePanelAsksForAnswersOnlyForResolvableCardsAndDeniesEach) {
    ProvisioningRequestCard answerable = card(1, Step::resourceSelection);
    ProvisioningRequestCard withheld = card(2, Step::creationAuthorization);
    ProvisioningRequestCard gone = card(3, Step::resourceSelection);
    gone.connectionLabel.reset();
    gone.resolvable = false;
    std::vector<std::string> asked;
    std::vector<std::string> events;
    ProvisioningSection section(
        {answerable, withheld, gone},
        [&](const ProvisioningRequestCard& shown) -> std::function<void()> {
            asked.push_back(shown.environmentName);
            if (shown.id == uuid(2)) {
                return {};
            }
            return [&events, shown] { events.push_back("resolve " + shown.environmentName); };
        },
        [&](const ProvisioningRequestCard& shown) { events.push_back("deny " + shown.environmentName); });
    section.resize(640, 900);
    section.show();

    EXPECT_EQ(asked, (std::vector<std::string>{"Staging 1", "Staging 2"}));
    EXPECT_EQ(byId<QLabel>(&section, "provisioning.section.count")->text(), "3 waiting");
    QWidget* rowOne = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(1).toString()));
    QWidget* rowTwo = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(2).toString()));
    QWidget* rowThree = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(3).toString()));
    ASSERT_TRUE(rowOne && rowTwo && rowThree);
    EXPECT_EQ(rowOne->accessibleName(),
              "Pick an existing Cloudflare resource for Shop Staging 1, Expires in 14m 05s");

    QAbstractButton* choose = button(rowOne, QStringLiteral("Choose a resource\u2026"));
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->accessibleDescription(),
              "Opens the picker of existing resources for this environment");
    EXPECT_EQ(button(rowTwo, QStringLiteral("Review and authorize\u2026")), nullptr);
    EXPECT_EQ(apptest::findId(rowThree, "provisioning.row.answer"), nullptr);
    EXPECT_EQ(apptest::findId(rowTwo, "provisioning.row.unavailable"), nullptr);
    QLabel* reason = byId<QLabel>(rowThree, "provisioning.row.unavailable");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(),
              "The project, environment or connection this request named is no longer available, "
              "so it can only be denied. The agent is told to start over.");
    EXPECT_EQ(apptest::findId(rowThree, "provisioning.row.connection"), nullptr);

    apptest::click(choose);
    QAbstractButton* deny = button(rowThree, QStringLiteral("Deny the provisioning request for Shop Staging 3"));
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(deny->accessibleDescription(),
              "Resolves the request as denied. The agent is told not to retry automatically.");
    apptest::click(deny);
    EXPECT_EQ(events, (std::vector<std::string>{"resolve Staging 1", "deny Staging 3"}));
}

TEST_F(ProvisioningViewsTest, AnEmptyPanelStillShowsItsHeaderAndExplanation) {
    ProvisioningSection section({}, {}, {});
    section.resize(640, 300);
    section.show();
    EXPECT_EQ(byId<QLabel>(&section, "provisioning.section.count")->text(), "0 waiting");
    EXPECT_NE(apptest::findId(&section, "provisioning.section.explanation"), nullptr);
}

TEST_F(ProvisioningViewsTest, TheSelectionSheetResolvesTheChosenItemOnceAndClosesOnSuccess) {
    Recorder recorder;
    int dismissed = 0;
    const ProvisioningRequestCard request = card(1, Step::resourceSelection);
    ProvisioningSelectionSheet sheet(recorder.answers(), request, [&] { ++dismissed; });
    sheet.resize(ProvisioningSelectionSheet::width, ProvisioningSelectionSheet::height);
    sheet.show();

    EXPECT_EQ(sheet.selected(), uuid(100));
    auto* select = byId<QAbstractButton>(&sheet, "provisioning.selection.select");
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->isEnabled());
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.selection.operations")->text(),
              "Operations the binding will allow: Verify token.");
    auto* second = byId<QAbstractButton>(&sheet, "provisioning.choice." + QString::fromStdString(uuid(101).toString()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->accessibleName(), "Token B. Offered second.");
    apptest::click(second);
    EXPECT_EQ(sheet.selected(), uuid(101));

    apptest::press(&sheet, Qt::Key_Return);
    EXPECT_EQ(select->text(), QStringLiteral("Waiting for you\u2026"));
    EXPECT_FALSE(select->isEnabled());
    // A second Return while the broker waits for the owner starts nothing.
    apptest::press(&sheet, Qt::Key_Return);
    // Changing the pick during the call does not change what is being resolved.
    apptest::click(apptest::findId(&sheet, "provisioning.choice." + QString::fromStdString(uuid(100).toString())));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0],
              "select " + uuid(1).toString() + " " + uuid(101).toString() + " Token B");

    recorder.answer(false);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(select->text(), QStringLiteral("Select\u2026"));
    EXPECT_TRUE(select->isEnabled());
    apptest::click(select);
    recorder.answer(true);
    EXPECT_EQ(dismissed, 1);
    apptest::press(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ProvisioningViewsTest, ASelectionWithNothingLeftOrARemovedProjectCannotSelect) {
    ProvisioningRequestCard empty = card(1, Step::resourceSelection);
    empty.choices.clear();
    ProvisioningRequestCard removed = card(2, Step::resourceSelection);
    removed.projectName = "(removed project)";
    removed.resolvable = false;
    for (const ProvisioningRequestCard& request : {empty, removed}) {
        Recorder recorder;
        ProvisioningSelectionSheet sheet(recorder.answers(), request, [] {});
        sheet.resize(ProvisioningSelectionSheet::width, ProvisioningSelectionSheet::height);
        sheet.show();
        EXPECT_FALSE(byId<QAbstractButton>(&sheet, "provisioning.selection.select")->isEnabled());
        apptest::press(&sheet, Qt::Key_Return);
        EXPECT_TRUE(recorder.calls.empty()) << request.projectName;
    }
    Recorder recorder;
    ProvisioningSelectionSheet sheet(recorder.answers(), empty, [] {});
    sheet.show();
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.selection.count")->text(), "0");
    EXPECT_NE(apptest::findId(&sheet, "provisioning.selection.none"), nullptr);
}

TEST_F(ProvisioningViewsTest, TheCreationSheetRefusesUntilTheTargetIsValidThenAuthorizes) {
    Recorder recorder;
    int dismissed = 0;
    ProvisioningCreationSheet sheet(recorder.answers(), card(1, Step::creationAuthorization),
                                    [&] { ++dismissed; });
    sheet.resize(ProvisioningCreationSheet::width, ProvisioningCreationSheet::height);
    sheet.show();

    auto* account = byId<QLineEdit>(&sheet, "provisioning.creation.account");
    auto* zone = byId<QLineEdit>(&sheet, "provisioning.creation.zone");
    auto* label = byId<QLineEdit>(&sheet, "provisioning.creation.label");
    auto* create = byId<QAbstractButton>(&sheet, "provisioning.creation.create");
    ASSERT_TRUE(account && zone && label && create);
    EXPECT_EQ(label->text(), "Shop Staging 1 Edit DNS records");
    EXPECT_TRUE(apptest::waitUntil([&] { return sheet.focusWidget() == account; }));
    auto refusal = [&] {
        QWidget* shown = apptest::findId(&sheet, "provisioning.creation.refusal");
        return shown ? shown->accessibleName().toStdString() : std::string();
    };
    EXPECT_EQ(refusal(), "A Cloudflare account ID must be 32 lowercase hexadecimal characters.");
    EXPECT_FALSE(create->isEnabled());

    apptest::type(account, QString(32, 'a'));
    EXPECT_EQ(refusal(),
              "The Zone DNS Edit for one zone template needs a zone ID of 32 lowercase "
              "hexadecimal characters.");
    apptest::type(zone, QStringLiteral(" 0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(refusal(), "");
    EXPECT_TRUE(create->isEnabled());
    label->setText(QString(81, 'x'));
    EXPECT_EQ(refusal(), "That label is too long; use at most 80 characters.");
    EXPECT_FALSE(create->isEnabled());
    apptest::press(label, Qt::Key_Return);
    EXPECT_TRUE(recorder.calls.empty());
    label->setText(QStringLiteral("  Edge token "));
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.creation.tokenName")->text(),
              "Cloudflare will record the token as \"Quorvane: Edge token\", so you can recognize "
              "it in their dashboard.");

    // Return from the field that has the caret authorises what was typed, trimmed.
    apptest::press(label, Qt::Key_Return);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "authorize " + uuid(1).toString() + " " + std::string(32, 'a') +
                                     " 0123456789abcdef0123456789abcdef Edge token");
    EXPECT_EQ(create->text(), QStringLiteral("Waiting for you\u2026"));
    EXPECT_FALSE(create->isEnabled());
    recorder.answer(false);
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(account->text(), QString(32, 'a'));
    apptest::click(create);
    recorder.answer(true);
    EXPECT_EQ(dismissed, 1);

    // Shown again, the sheet seeds only an empty label; blanks count as the owner's own.
    label->setText(QStringLiteral("   "));
    sheet.hide();
    sheet.show();
    EXPECT_EQ(label->text(), QStringLiteral("   "));
    label->clear();
    sheet.hide();
    sheet.show();
    EXPECT_EQ(label->text(), QStringLiteral("Shop Staging 1 Edit DNS records"));

    apptest::click(byId<QAbstractButton>(&sheet, "provisioning.creation.deny"));
    EXPECT_EQ(recorder.calls.back(), "deny " + uuid(1).toString());
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ProvisioningViewsTest, TheResolutionSheetFollowsTheStepAndAFailedAnswerKeepsItOpen) {
    ::quorvane::testing::TemporaryDirectory directory;
    // A model with no broker to ask: every answer fails, as a declined approval would.
    WorkspaceModel model(std::make_shared<MetadataStore>(directory.path() / "metadata"), false);
    int dismissed = 0;
    std::unique_ptr<QWidget> creation(ProvisioningResolutionSheet::make(
        model, card(1, Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy),
        [&] { ++dismissed; }));
    ASSERT_NE(qobject_cast<ProvisioningCreationSheet*>(creation.get()), nullptr);
    creation->show();
    // The account template takes no zone.
    EXPECT_EQ(apptest::findId(creation.get(), "provisioning.creation.zone"), nullptr);

    std::unique_ptr<QWidget> selection(ProvisioningResolutionSheet::make(
        model, card(2, Step::resourceSelection), [&] { ++dismissed; }));
    auto* sheet = qobject_cast<ProvisioningSelectionSheet*>(selection.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(ProvisioningResolutionSheet::size(card(2, Step::resourceSelection)), QSize(620, 660));
    EXPECT_EQ(ProvisioningResolutionSheet::size(card(1, Step::creationAuthorization)), QSize(640, 700));
    sheet->show();
    sheet->submit();
    EXPECT_TRUE(sheet->isSubmitting());
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(byId<QAbstractButton>(sheet, "provisioning.selection.select")->isEnabled());
}

}  // namespace provisioning_views_tests
}  // namespace quorvane::pages
