#include "QuorvaneWindow/pages/delivery/BindingBuilder.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace binding_builder_tests {

using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

const std::string kAccount = "0123456789abcdef0123456789abcdef";

// "Shop" with "Preview", a Cloudflare connection "edge" on its own token and one other
// value; the sheet shown on a window's sheet host over a model of that document.
struct World {
    testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SheetHost> host;
    Project shop;
    int closed = 0;

    explicit World(bool withEnvironment = true) {
        approvaltest::offscreenApplication();
        store = std::make_shared<MetadataStore>(directory.path() / "metadata");
        const UUID project = UUID::random();
        const UUID token = UUID::random();
        Connection edge;
        edge.id = UUID::random();
        edge.provider = Provider::cloudflare;
        edge.label = "edge";
        edge.vaultItemID = token;
        edge.state = ConnectionState::verified;
        MetadataDocumentBuilder builder;
        builder.project(project, "Shop")
            .item(MetadataDocumentBuilder::credentialItem(token, "Cloudflare token",
                                                          Provider::cloudflare, "cf",
                                                          UUID::random(), Date()))
            .item(MetadataDocumentBuilder::credentialItem(UUID::random(), "Upstream key",
                                                          std::nullopt, "up", UUID::random(),
                                                          Date()))
            .connection(edge);
        if (withEnvironment) {
            builder.environment(UUID::random(), project, "Preview");
        }
        store->update([&](QuorvaneMetadata& document) { builder.appendTo(document); });
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
        shop = model->state().projects.front();
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        window->show();
        host = std::make_unique<SheetHost>(window.get());
        BindingBuilderSheet::present(*host, *model, shop, [this] { ++closed; });
    }
    ~World() {
        host.reset();
        window.reset();
        model.reset();
        background.waitForIdle();
    }
    BindingBuilderSheet* sheet() const {
        return qobject_cast<BindingBuilderSheet*>(host->currentSheet());
    }
};

TEST(BindingBuilderSheet, CreatingPostsTheLineAndClosesOnlyOnceTheBindingIsStored) {
    World world;
    BindingBuilderSheet* sheet = world.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(620, 640));
    EXPECT_EQ(sheet->environmentPicker()->currentText(), "Preview");
    EXPECT_EQ(sheet->connectionPicker()->currentText(), "Cloudflare \u00B7 edge");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_TRUE(sheet->workerPanel()->isHidden());

    QCheckBox* verify = sheet->operationToggle(Operation::cloudflareVerifyToken);
    ASSERT_NE(verify, nullptr);
    apptest::click(verify);
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    EXPECT_TRUE(sheet->effectLabel()->text().startsWith(
        QStringLiteral("In Shop / Preview, an approved request may ask Cloudflare (edge) to: ")));
    // Return acts as Create while it is enabled; the notice waits for the stored binding.
    apptest::press(sheet, Qt::Key_Return);
    EXPECT_FALSE(world.model->statusMessage().has_value());
    ASSERT_TRUE(serveUntil([&] { return !world.host->isPresenting(); }));
    EXPECT_EQ(world.closed, 1);
    ASSERT_TRUE(world.model->statusMessage().has_value());
    EXPECT_EQ(*world.model->statusMessage(), "Created a binding in Shop / Preview.");
    const auto bindings = world.store->load().bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings.front().allowedOperations,
              std::set<Operation>{Operation::cloudflareVerifyToken});
    EXPECT_FALSE(bindings.front().cloudflareWorkerDestination.has_value());
}

TEST(BindingBuilderSheet, ARefusedBindShowsNoSuccessLineAndKeepsTheChoices) {
    World world;
    BindingBuilderSheet* sheet = world.sheet();
    ASSERT_NE(sheet, nullptr);
    apptest::click(sheet->operationToggle(Operation::cloudflareWorkerSecretPut));
    EXPECT_FALSE(sheet->workerPanel()->isHidden());
    EXPECT_FALSE(sheet->agentSourcePanel()->isHidden());
    apptest::type(sheet->accountField(), QString::fromStdString(" " + kAccount.substr(1)));
    QLabel* hint = sheet->findChild<QLabel*>(QStringLiteral("account-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), "A Cloudflare account id is 32 lowercase hexadecimal characters, "
                            "exactly as the dashboard shows it.");
    apptest::type(sheet->accountField(), QStringLiteral("f "));
    EXPECT_TRUE(hint->isHidden());
    // A script name the model refuses when it writes.
    apptest::type(sheet->scriptField(), QStringLiteral("api/../other"));
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    apptest::click(sheet->createButton());
    ASSERT_TRUE(serveUntil([&] { return world.model->errorMessage().has_value(); }));
    serveUntil([&] { return sheet->createButton()->isEnabled(); });
    EXPECT_TRUE(world.host->isPresenting());
    EXPECT_EQ(world.sheet(), sheet);
    EXPECT_EQ(world.closed, 0);
    EXPECT_FALSE(world.model->statusMessage().has_value());
    EXPECT_TRUE(world.store->load().bindings.empty());
    EXPECT_TRUE(sheet->operationToggle(Operation::cloudflareWorkerSecretPut)->isChecked());
    EXPECT_EQ(sheet->scriptField()->text(), "api/../other");
    EXPECT_EQ(sheet->state().workerAccountID, " " + kAccount.substr(1) + "f ");
    EXPECT_TRUE(sheet->createButton()->isEnabled());
}

TEST(BindingBuilderSheet, AProjectWithoutEnvironmentShowsItsCardAndEscapeCancels) {
    World world(false);
    BindingBuilderSheet* sheet = world.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->blockedCard(), nullptr);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    bool shown = false;
    for (QLabel* label : sheet->blockedCard()->findChildren<QLabel*>()) {
        shown = shown || label->text() == QStringLiteral("Shop has no environment");
    }
    EXPECT_TRUE(shown);
    apptest::press(sheet, Qt::Key_Escape);
    EXPECT_FALSE(world.host->isPresenting());
    EXPECT_EQ(world.closed, 1);
}

}  // namespace binding_builder_tests
}  // namespace quorvane::pages
