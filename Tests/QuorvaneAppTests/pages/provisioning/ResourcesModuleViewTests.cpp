/*
 * Drives the resources module, its bind sheet and its row and section views offscreen over a real
 * WorkspaceModel. World fills an inventory document, stores it and waits until the model has
 * loaded it; the fixture then puts the module on a window with a SheetHost and passes a Recorder's
 * actions. The Recorder notes refreshes and binds as strings and keeps the bind's callback, so a
 * test decides when and how a bind ends. Time stands still unless a test moves it: the clock reads
 * a field of the fixture, and tick is given a chosen moment.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/provisioning/ResourcesModuleView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCoreTests/inventory/InventoryFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace resources_module_view_tests {

using inventorytest::at;
using inventorytest::fixedID;

// Null when no accessible button has this name, which is how the tests show that an action is not
// offered.
QAbstractButton* button(QWidget* root, const QString& name) {
    return qobject_cast<QAbstractButton*>(apptest::find(root, QAccessible::Button, name));
}
// With QWidget as the type it accepts whatever carries the id. With a narrower type, null can also
// mean that the id is on a widget of another class.
template <class Widget>
Widget* byId(QWidget* root, const QString& id) {
    return qobject_cast<Widget*>(apptest::findId(root, id));
}
std::vector<std::string> chipTexts(QWidget* root) {
    std::vector<std::string> texts;
    // The chip has no meta-object of its own, so only a dynamic cast tells it apart.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        auto* chip = dynamic_cast<kit::Chip*>(child);
        // Visibility is judged relative to root: chips hidden somewhere inside root are left out,
        // while a hidden window above root makes no difference.
        if (chip != nullptr && chip->isVisibleTo(root)) {
            texts.push_back(chip->text().toStdString());
        }
    }
    return texts;
}
bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// What the module asked of the workspace.
struct Recorder {
    std::vector<std::string> calls;
    // Holds the callback of the latest bind. A refresh takes no callback, so nothing is kept for
    // it.
    std::function<void(bool)> pending;

    // The closures point at this recorder, so it has to outlive the module or sheet that gets
    // them.
    ResourceActions actions() {
        ResourceActions made;
        made.refresh = [this](const UUID& connection, bool force) {
            calls.push_back("refresh " + connection.toString() + (force ? " forced" : " unforced"));
        };
        made.bind = [this](const UUID& resource, const UUID& environment,
                           std::function<void(bool)> done) {
            calls.push_back("bind " + resource.toString() + " " + environment.toString());
            pending = std::move(done);
        };
        return made;
    }
};

// The GitHub connection "octo-org", bound twice in Website / Production and once in
// Website / Staging, refreshed at `at()` with one failing read; it caches two repositories
// named "site" (the first stale) and an Actions secret.
struct World : inventorytest::InventoryDocument {
    ::quorvane::testing::TemporaryDirectory directory;
    std::unique_ptr<WorkspaceModel> model;
    // Member initializers run in declaration order, and the environments below take this id as
    // their project, so it must stay above them.
    UUID web = project(1, "Website");
    UUID production = environment(2, web, "Production");
    UUID staging = environment(3, web, "Staging");
    UUID github = connection(10, Provider::github, "octo-org");
    UUID first;
    UUID second;

    World() {
        // This and the next binding lie in the same environment, yet the bind sheet must offer
        // Production once.
        binding(20, web, production, github, {Operation::githubListRepositories});
        binding(21, web, production, github, {Operation::githubListRepositories});
        binding(22, web, staging, github, {Operation::githubListRepositories});
        first = record(github, Provider::github, ResourceKind::repository, "octo/site", "site",
                       std::nullopt, -10, -20)
                    .id;
        second = record(github, Provider::github, ResourceKind::repository, "octo/site-two",
                        "site")
                     .id;
        record(github, Provider::github, ResourceKind::actionsSecret, "TOKEN", "TOKEN",
               std::nullopt, 3600, 0, {{"visibility", "private"}});
        // The refresh starts at at(), the moment from which the module counts its 60 second
        // cooldown. Its one failed operation becomes the failure line of the block.
        refresh(github, at(), at(5),
                {InventoryOperationOutcome("github.repository.list", fixedID(20), 0, std::nullopt,
                                           std::string("the provider rate limited this request"),
                                           std::nullopt)});
        // Runs on the finished document and before it is stored, so the model loads the normalized
        // form.
        ResourceInventory::normalize(document);
        auto store = std::make_shared<MetadataStore>(directory.path() / "metadata");
        store->update([this](QuorvaneMetadata& stored) { stored = document; });
        model = std::make_unique<WorkspaceModel>(store, false);
        // The module shows the model's state, so the load has to end before a test builds one.
        // EXPECT is used since a constructor cannot hold gtest's fatal assertions.
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }
};

class ResourcesModuleViewTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }

    // The module on a window with a sheet host, the routes giving `bind` as the routed name.
    ResourcesModuleView& module(World& world, bool compact,
                                std::optional<std::string> bind = std::nullopt) {
        // A second call replaces the window and deletes the module on it, so a reference from an
        // earlier call must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(900, 900);
        auto* layout = new QVBoxLayout(window.get());
        host = new SheetHost(window.get());
        ResourcesModuleView::Inputs inputs;
        inputs.provider = Provider::github;
        inputs.compact = compact;
        inputs.host = host;
        inputs.actions = recorder.actions();
        LaunchEnvironment environment;
        // Without a name the variable is left out altogether, and no bind sheet is routed.
        if (bind) {
            environment["QUORVANE_OPEN_BIND"] = *bind;
        }
        // The resources routes are read in the production channel too.
        inputs.routes = DevelopmentRoutes(
            [environment] { return environment; },
            platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}}));
        // Reads the fixture's field when called, not a copy taken here.
        inputs.clock = [this] { return now; };
        auto* made = new ResourcesModuleView(*world.model, std::move(inputs));
        // The layout makes the module a child of the window, which from then on owns and deletes
        // it.
        layout->addWidget(made);
        window->show();
        return *made;
    }

    // This and now are declared above window and so are destroyed after it, because the module's
    // closures point at both.
    Recorder recorder;
    // 30 seconds after the refresh in World began, so a module opens inside the 60 second
    // cooldown.
    Date now = at(30);
    std::unique_ptr<QWidget> window;
    SheetHost* host = nullptr;
};

TEST_F(ResourcesModuleViewTest, MetricColumnsAndTheFilterWidthFollowTheCompactSwitch) {
    World world;
    ResourcesModuleView& wide = module(world, false);
    EXPECT_EQ(wide.content().columns, 3);
    EXPECT_EQ(wide.filterField()->width(), 220);
    EXPECT_TRUE(byId<QWidget>(&wide, "resources.scope") != nullptr);
    EXPECT_EQ(byId<QWidget>(&wide, "resources.scope")->width(), 220);
    ASSERT_NE(byId<QWidget>(&wide, "resources.resource.attributes"), nullptr);

    // The call below replaces the window, so the wide module is gone from there on and its checks
    // have to come first.
    World other;
    ResourcesModuleView& narrow = module(other, true);
    EXPECT_EQ(narrow.content().columns, 2);
    EXPECT_EQ(narrow.filterField()->width(), 140);
    // Of the two fields the filter alone gets narrower, from 220 to 140; the scope keeps 220 in
    // both layouts.
    EXPECT_EQ(byId<QWidget>(&narrow, "resources.scope")->width(), 220);
}

TEST_F(ResourcesModuleViewTest, ABlockShowsItsStaleCountFailuresAndTheCooldownFollowsTheTick) {
    World world;
    ResourcesModuleView& view = module(world, false);
    const QString section =
        QStringLiteral("resources.block.") + QString::fromStdString(world.github.toString());
    QWidget* block = apptest::findId(&view, section);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(has(chipTexts(block), "1 stale"));
    auto* failures = byId<QWidget>(block, "resources.section.failures");
    ASSERT_NE(failures, nullptr);
    // Fatal, because the next statement reads this element.
    ASSERT_EQ(view.content().sections.at(0).failureLines.size(), 1u);
    const QString failureLine =
        QString::fromStdString(view.content().sections[0].failureLines[0]);
    EXPECT_TRUE(failureLine.endsWith(" the provider rate limited this request"));
    bool listed = false;
    bool noted = false;
    // Both texts are searched for among all labels of the failures widget, so the test does not
    // depend on their order or nesting.
    for (QLabel* label : failures->findChildren<QLabel*>()) {
        listed = listed || label->text() == failureLine;
        noted = noted || label->text().startsWith("Only the reads that succeeded were replaced. ");
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(noted);

    // The refresh started at the fixed moment: disabled until 60 seconds later.
    const QString scrollID =
        QStringLiteral("resources.section.") + QString::fromStdString(world.github.toString());
    // Looked up afresh on each use, since a tick may rebuild the block and leave an old pointer
    // dangling. The "resources.section." id names the refresh button, while "resources.block."
    // names the block around it.
    const auto refreshButton = [&] { return byId<QAbstractButton>(&view, scrollID); };
    // At 59 seconds the cooldown still holds and at 60 it is over: the limit itself already
    // enables the button and removes the reason.
    view.tick(at(59));
    ASSERT_NE(refreshButton(), nullptr);
    EXPECT_FALSE(refreshButton()->isEnabled());
    EXPECT_NE(byId<QLabel>(apptest::findId(&view, section), "resources.section.reason"), nullptr);
    view.tick(at(60));
    EXPECT_TRUE(refreshButton()->isEnabled());
    EXPECT_EQ(byId<QLabel>(apptest::findId(&view, section), "resources.section.reason"), nullptr);
    apptest::click(refreshButton());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "refresh " + world.github.toString() + " unforced");
}

TEST_F(ResourcesModuleViewTest, AFilterNarrowsTheRowsAndKeepsTheBlock) {
    World world;
    ResourcesModuleView& view = module(world, false);
    // A query of blanks alone does not filter, so the rows stay.
    apptest::type(view.filterField(), QStringLiteral("   "));
    EXPECT_FALSE(view.content().sections.at(0).rows.empty());
    view.setQuery(QStringLiteral("nothing matches this"));
    // A filter removes rows but not the connection's section. So the text for an empty section
    // appears, and the one for an empty module does not.
    ASSERT_EQ(view.content().sections.size(), 1u);
    EXPECT_TRUE(view.content().sections[0].rows.empty());
    EXPECT_NE(apptest::findId(&view, "resources.section.empty"), nullptr);
    EXPECT_EQ(apptest::findId(&view, "resources.empty"), nullptr);
}

TEST_F(ResourcesModuleViewTest, TheRoutedNameOpensItsBindSheetOnce) {
    World world;
    ResourcesModuleView& view = module(world, false, "site");
    // Creating and showing the module was enough to follow the route; nothing has been clicked.
    ASSERT_TRUE(host->isPresenting());
    auto* sheet = qobject_cast<BindResourceSheet*>(host->currentSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(view.binding());
    // The first bindable row of that name, in block order.
    EXPECT_EQ(sheet->row().name, "site");
    EXPECT_TRUE(sheet->row().bindable);
    // Two cached repositories are named "site", so the name cannot tell which one was taken. The
    // expected id is worked out from a projection of the same state, moment and provider.
    std::optional<UUID> firstBindable;
    for (const ResourceModuleRow& listed :
         ResourcesModuleProjection(world.model->state(), now, std::nullopt, std::nullopt,
                                   Provider::github, "")
             .allRows()) {
        if (listed.bindable && listed.name == "site" && !firstBindable) {
            firstBindable = listed.id;
        }
    }
    EXPECT_EQ(sheet->row().id, firstBindable);
    // Two bindings in Production give one candidate.
    EXPECT_EQ(sheet->content().choices.size(), 2u);
    sheet->close();
    EXPECT_FALSE(host->isPresenting());
    EXPECT_FALSE(view.binding());
    // Showing the module again would bring the sheet back if the route had not been used up the
    // first time.
    view.hide();
    view.show();
    EXPECT_FALSE(host->isPresenting());

    // A row's own button opens the sheet again, fresh.
    auto* bind = button(&view, "Bind to environment\u2026");
    ASSERT_NE(bind, nullptr);
    apptest::click(bind);
    ASSERT_TRUE(host->isPresenting());
    // Fetched again because the earlier pointer belongs to the sheet that was closed.
    sheet = qobject_cast<BindResourceSheet*>(host->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->content().buttonEnabled);
}

TEST_F(ResourcesModuleViewTest, ARoutedNameWithoutABindableRowOpensNothing) {
    World world;
    // The inventory does hold a row of this name, the Actions secret. What keeps the sheet closed
    // is that it cannot be bound, not that nothing matches.
    ResourcesModuleView& view = module(world, false, "TOKEN");
    EXPECT_FALSE(host->isPresenting());
    EXPECT_FALSE(view.binding());
}

TEST_F(ResourcesModuleViewTest, TheBindSheetSendsTheChoiceAndClosesWhateverTheAnswer) {
    World world;
    ResourcesModuleView& view = module(world, false);
    EXPECT_FALSE(view.content().sections.empty());
    ResourceModuleRow row;
    for (const ResourceModuleRow& listed :
         ResourcesModuleProjection(world.model->state(), now, std::nullopt, std::nullopt,
                                   Provider::github, "")
             .allRows()) {
        // The empty name marks that no row has been taken yet, so the loop keeps the first
        // bindable one.
        if (listed.bindable && row.name.empty()) {
            row = listed;
        }
    }
    ASSERT_FALSE(row.name.empty());
    int closed = 0;
    // Built without the host, so closing merely counts and the same sheet can be used for a second
    // bind below.
    BindResourceSheet sheet(*world.model, recorder.actions(), row, [&] { ++closed; });
    sheet.adjustSize();
    sheet.resize(BindResourceContent::width, sheet.neededHeight());
    sheet.show();
    auto* bind = byId<QAbstractButton>(&sheet, "resources.bind.submit");
    ASSERT_NE(bind, nullptr);
    EXPECT_FALSE(bind->isEnabled());
    EXPECT_EQ(byId<QLabel>(&sheet, "resources.bind.name")->text().toStdString(), row.name);
    // Nothing is chosen, not even with one candidate; Production first, then Staging.
    auto* production = byId<QAbstractButton>(
        &sheet, "resources.bind.choice." + QString::fromStdString(world.production.toString()));
    ASSERT_NE(production, nullptr);
    // The card is one button to assistive technology, so its chip is looked up directly.
    EXPECT_NE(production->findChild<QWidget*>("resources.bind.production"), nullptr);
    apptest::click(production);
    // Looked up again by id and not through the earlier pointer, so the check holds even if a
    // choice rebuilds the button.
    EXPECT_TRUE(byId<QAbstractButton>(&sheet, "resources.bind.submit")->isEnabled());
    apptest::click(byId<QAbstractButton>(&sheet, "resources.bind.submit"));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "bind " + row.id.toString() + " " + world.production.toString());
    EXPECT_EQ(byId<QAbstractButton>(&sheet, "resources.bind.submit")->text(),
              QStringLiteral("Binding\u2026"));
    EXPECT_EQ(closed, 0);
    // A refused bind closes the sheet as a bound one would; the model says what happened.
    auto done = std::move(recorder.pending);
    // The callback has been moved out of the recorder, which leaves the slot to the second bind
    // below.
    done(false);
    EXPECT_EQ(closed, 1);

    // Cancel closes at once, while the bind is still running.
    auto* staging = byId<QAbstractButton>(
        &sheet, "resources.bind.choice." + QString::fromStdString(world.staging.toString()));
    apptest::click(staging);
    apptest::click(byId<QAbstractButton>(&sheet, "resources.bind.submit"));
    apptest::click(byId<QAbstractButton>(&sheet, "resources.bind.cancel"));
    // One close from the refused bind and one from Cancel. The late answer below adds a third, so
    // a close callback has to bear being called for a sheet that is already closed.
    EXPECT_EQ(closed, 2);
    recorder.pending(true);
    EXPECT_EQ(closed, 3);
}

TEST_F(ResourcesModuleViewTest, RowsAndTheEnvironmentBlockOfferOnlyWhatTheyWereGiven) {
    ResourceModuleRow row;
    row.id = fixedID(1);
    row.provider = Provider::github;
    row.kind = ResourceKind::repository;
    row.name = "octo/site";
    row.providerResourceID = "octo/site";
    row.attributes = {{"visibility", "private"}};
    row.bindable = true;
    std::vector<std::string> bound;
    ResourceRowView offered(row, false, [&](const ResourceModuleRow& r) { bound.push_back(r.name); });
    offered.show();
    apptest::click(button(&offered, "Bind to environment\u2026"));
    EXPECT_EQ(bound, std::vector<std::string>{"octo/site"});
    // The kind comes first and the attributes after it, with the pair "visibility" and "private"
    // shown as "Visibility: private".
    EXPECT_EQ(chipTexts(&offered), (std::vector<std::string>{row.kindLabel(), "Visibility: private"}));

    // The card form with no callback: the button is absent, and the attributes are left out
    // although the row still has one.
    ResourceRowView onCard(row, true, {});
    onCard.show();
    EXPECT_EQ(button(&onCard, "Bind to environment\u2026"), nullptr);
    EXPECT_EQ(apptest::findId(&onCard, "resources.resource.info"), nullptr);
    EXPECT_EQ(apptest::findId(&onCard, "resources.resource.attributes"), nullptr);

    row.bindable = false;
    row.kind = ResourceKind::actionsSecret;
    // A callback is given here, but the row cannot be bound, so an info label carries the reason
    // in its tooltip.
    ResourceRowView unbindable(row, false, [&](const ResourceModuleRow&) {});
    unbindable.show();
    auto* info = byId<QLabel>(&unbindable, "resources.resource.info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(apptest::shownToolTip(info).toStdString(), *row.unbindableReason());

    QuorvaneMetadata document;
    // The document is empty, so the projection finds no resources, and the environment name has to
    // be set by hand.
    EnvironmentResourcesProjection projection(document, fixedID(2), at());
    projection.environmentName = "Production";
    {
        EnvironmentResourcesSection empty(projection, false, {});
        empty.show();
        EXPECT_EQ(byId<QLabel>(&empty, "resources.environment.summary")->text(),
                  "No resources bound yet");
        EXPECT_NE(apptest::findId(&empty, "resources.environment.empty"), nullptr);
    }
    ProvisionedResourceRow live;
    live.id = fixedID(30);
    live.label = "Live token";
    live.createdAt = at(-60);
    // Starts as a copy of the live row, so the fields set below are the only differences between
    // the two.
    ProvisionedResourceRow revoked = live;
    revoked.id = fixedID(31);
    revoked.label = "Old token";
    revoked.revokedAt = at(-10);
    revoked.valueSweptAt = at(-9);
    projection.provisioned = {live, revoked};
    std::vector<std::string> revokedRows;
    EnvironmentResourcesSection section(projection, false, [&](const ProvisionedResourceRow& r) {
        revokedRows.push_back(r.label);
    });
    section.show();
    // One callback serves the whole section, yet the revoked row gets no button: the row's own
    // state decides as well.
    EXPECT_EQ(button(&section, "Revoke Old token"), nullptr);
    apptest::click(button(&section, "Revoke Live token"));
    EXPECT_EQ(revokedRows, std::vector<std::string>{"Live token"});
    // The revoked row stays in the section, where a custody line tells what became of its value.
    EXPECT_NE(apptest::findId(&section, "resources.environment.custody"), nullptr);
}

}  // namespace resources_module_view_tests
}  // namespace quorvane::pages
