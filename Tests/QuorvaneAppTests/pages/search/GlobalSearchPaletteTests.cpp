/*
 * Exercises the global search palette over a workspace written to a temporary directory: what it
 * lists, how keys move the highlight, and what opening a hit reports. The Palette helper writes
 * the fixture, loads the model from it, and then shows the palette with callbacks that only
 * record. Typing in the field changes the results, and rows()[i] is the widget for results()[i],
 * which the tests use to get from a hit to its row. Since closing is merely counted, one palette
 * can be used further after a hit has been opened.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/projections/ProviderStanding.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace global_search_palette_tests {

using approvaltest::serveUntil;

// The palette over the workspace fixture, with every callback recorded.
struct Palette {
    // Declared first and so destroyed last: the files outlast the model and the background work
    // that may still use them.
    testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<V1GlobalSearch> palette;
    // What each callback received, in order of arrival. A test compares the whole list, so a hit
    // opened twice would show.
    std::vector<UUID> items;
    std::vector<std::string> projects;
    std::vector<std::string> providers;
    int closes = 0;

    explicit Palette(std::string query = {},
                     testing::FixtureWriter::Scenario scenario =
                         testing::FixtureWriter::Scenario::workspace) {
        approvaltest::offscreenApplication();
        const auto metadata = directory.path() / "metadata";
        // The fixture is dated from the current time and must be on disk before the model's
        // refresh reads it.
        testing::FixtureWriter::write(scenario, metadata,
                                      platform::SystemClock::shared().now());
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(std::make_shared<MetadataStore>(metadata), false,
                                                 services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor. The wait also keeps the local flag alive until the
        // callback has set it.
        EXPECT_TRUE(serveUntil([&] { return loaded; }));

        GlobalSearchPaletteInputs inputs;
        inputs.model = model.get();
        inputs.catalog = &ServiceCatalog::current();
        inputs.initialQuery = std::move(query);
        // The callbacks capture this, so a Palette must not change its address while the widget
        // exists.
        inputs.onOpenVaultItem = [this](const UUID& id) { items.push_back(id); };
        inputs.onOpenProject = [this](const std::string& name) { projects.push_back(name); };
        inputs.onOpenProvider = [this](const CatalogProvider& row) { providers.push_back(row.id); };
        inputs.onClose = [this] { ++closes; };
        palette = std::make_unique<V1GlobalSearch>(std::move(inputs));
        palette->resize(V1GlobalSearch::sheetSize());
        palette->show();
        // Waits up to two seconds for the field to take focus. The result is ignored here, and the
        // first test checks the focus itself.
        serveUntil([this] { return palette->field()->hasFocus(); }, std::chrono::seconds(2));
    }
    // The order matters: the palette holds a plain pointer to the model, and the model one to the
    // background. Waiting for idle comes last, so that jobs still running finish before the
    // members, the directory among them, are destroyed.
    ~Palette() {
        palette.reset();
        model.reset();
        background.waitForIdle();
    }

    // Reads the highlight from the row widgets, independently of the index the palette reports. It
    // gives -1 if no row is highlighted and fails the test if more than one is.
    int highlightedRow() const {
        int found = -1;
        for (std::size_t index = 0; index < palette->rows().size(); ++index) {
            if (palette->rows()[index]->isHighlighted()) {
                EXPECT_EQ(found, -1) << "two rows highlighted";
                found = static_cast<int>(index);
            }
        }
        return found;
    }
};

TEST(GlobalSearchPalette, OpensOnTheFieldWithTheWorkspaceListedAndTheFirstRowHighlighted) {
    Palette p;
    EXPECT_TRUE(p.palette->field()->hasFocus());
    EXPECT_EQ(p.palette->accessibleName(), "Global search");
    EXPECT_EQ(p.palette->field()->placeholderText(), "Search secrets, projects, services\u2026");
    EXPECT_EQ(p.palette->field()->accessibleName(), "Search secrets, projects and services");
    ASSERT_EQ(p.palette->results().size(), 40u);
    ASSERT_EQ(p.palette->rows().size(), 40u);
    EXPECT_FALSE(p.palette->emptyLabel()->isVisible());
    EXPECT_EQ(p.highlightedRow(), 0);
    // With nothing typed the list holds no hits of the resource kind.
    for (const auto& hit : p.palette->results()) {
        EXPECT_NE(hit.destination.kind, GlobalSearchContent::Destination::Kind::resource);
    }
    // The row takes its accessible name and its object name from its hit, so both are compared
    // with the hit and not with fixed text.
    const GlobalSearchRow* first = p.palette->rows().front();
    EXPECT_EQ(first->accessibleName().toStdString(),
              GlobalSearchContent::rowAccessibleName(p.palette->results().front()));
    EXPECT_EQ(first->objectName().toStdString(),
              "palette." + p.palette->results().front().id);
    auto* shortcut = p.palette->findChild<QLabel*>(QStringLiteral("shortcut"));
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->text(), "Ctrl+K");
}

TEST(GlobalSearchPalette, ArrowsAreClampedAndReturnOpensTheHighlightedItemThenCloses) {
    Palette p;
    // Already on the first row, so Up has to stay at 0 and not wrap to the end.
    apptest::press(p.palette->field(), Qt::Key_Up);
    EXPECT_EQ(p.palette->highlighted(), 0);
    apptest::press(p.palette->field(), Qt::Key_Down);
    apptest::press(p.palette->field(), Qt::Key_Down);
    EXPECT_EQ(p.palette->highlighted(), 2);
    EXPECT_EQ(p.highlightedRow(), 2);
    // From row 2, sixty presses would lead to 62. The highlight has to stop at 39, the last of the
    // 40 rows.
    for (int n = 0; n < 60; ++n) {
        apptest::press(p.palette->field(), Qt::Key_Down);
    }
    EXPECT_EQ(p.palette->highlighted(), 39);
    // The list scrolls the far row to the middle of what it shows.
    EXPECT_GT(p.palette->scrollTarget(), 0);
    // The bar may reach its target some time after the key press, so the test waits for the two to
    // agree.
    ASSERT_TRUE(serveUntil([&] {
        return p.palette->resultsArea()->verticalScrollBar()->value() == p.palette->scrollTarget();
    }));

    // Exactly as many presses as it takes from 39 back to 0.
    for (int n = 0; n < 39; ++n) {
        apptest::press(p.palette->field(), Qt::Key_Up);
    }
    EXPECT_EQ(p.palette->highlighted(), 0);
    const auto first = p.palette->results().front();
    // The identifier is optional and is dereferenced below, so the kind of the hit is made certain
    // first.
    ASSERT_EQ(first.destination.kind, GlobalSearchContent::Destination::Kind::vaultItem);
    apptest::press(p.palette->field(), Qt::Key_Return);
    EXPECT_EQ(p.items, (std::vector<UUID>{*first.destination.id}));
    EXPECT_EQ(p.closes, 1);
}

TEST(GlobalSearchPalette, TypingResetsTheHighlightAndANoMatchKeepsThePaletteOpen) {
    Palette p;
    // Moves the highlight off 0 first. Otherwise the reset caused by typing could not be told from
    // no change at all.
    apptest::press(p.palette->field(), Qt::Key_Down);
    EXPECT_EQ(p.palette->highlighted(), 1);
    apptest::type(p.palette->field(), "zz-no-such-thing");
    EXPECT_EQ(p.palette->highlighted(), 0);
    EXPECT_TRUE(p.palette->results().empty());
    EXPECT_TRUE(p.palette->resultsArea()->isHidden());
    EXPECT_TRUE(p.palette->emptyLabel()->isVisible());
    EXPECT_EQ(p.palette->emptyLabel()->text(),
              QStringLiteral("Nothing matches \u201Czz-no-such-thing\u201D."));
    // With no rows, Down has nowhere to go and Return nothing to open, so neither may move the
    // highlight or close the palette.
    apptest::press(p.palette->field(), Qt::Key_Down);
    apptest::press(p.palette->field(), Qt::Key_Return);
    EXPECT_EQ(p.palette->highlighted(), 0);
    EXPECT_EQ(p.closes, 0);
    EXPECT_TRUE(p.items.empty());

    // Escape closes.
    apptest::press(p.palette->field(), Qt::Key_Escape);
    EXPECT_EQ(p.closes, 1);
}

TEST(GlobalSearchPalette, ClickingAProjectOpensItByNameAndAServiceItsRow) {
    // A part of a word with blanks around it, so the search has to ignore the blanks and match an
    // incomplete name.
    Palette p(" websit ");
    const auto& results = p.palette->results();
    const auto project = std::find_if(results.begin(), results.end(), [](const auto& hit) {
        return hit.destination.kind == GlobalSearchContent::Destination::Kind::project;
    });
    ASSERT_NE(project, results.end());
    // The position in the results is also the position of the row, which turns the iterator into
    // the widget to click.
    apptest::click(p.palette->rows()[static_cast<std::size_t>(project - results.begin())]);
    EXPECT_EQ(p.projects, (std::vector<std::string>{project->title}));
    EXPECT_EQ(p.closes, 1);

    // The results are read right after the text is set, without a wait, so the search has to run
    // within setText.
    p.palette->field()->setText(QStringLiteral("GitHub"));
    const auto service = std::find_if(
        p.palette->results().begin(), p.palette->results().end(), [](const auto& hit) {
            return hit.destination.kind == GlobalSearchContent::Destination::Kind::provider;
        });
    ASSERT_NE(service, p.palette->results().end());
    // Opens the hit through the palette instead of clicking its row. The count of closes goes on
    // from the project above and so reaches 2.
    p.palette->open(*service);
    EXPECT_EQ(p.providers, (std::vector<std::string>{"github"}));
    EXPECT_EQ(p.closes, 2);
}

// A service's row reads its connections as the reminders read them, from the window's own
// model: the workspace fixture's Cloudflare connection failed its last verification, and
// its row never reads a green "Connected".
TEST(GlobalSearchPalette, AServicesRowReadsTheStandingOfItsConnectionsFromTheModel) {
    Palette p("Cloudflare");
    const Date now = platform::SystemClock::shared().now();
    std::vector<const Connection*> connections;
    for (const Connection& connection : p.model->state().connections) {
        if (connection.provider == Provider::cloudflare) {
            connections.push_back(&connection);
        }
    }
    // Works out the standing from the model's own connections, so the row can be compared with it
    // as well as with fixed text.
    const std::optional<ProviderStanding> standing =
        ProviderStanding::of(connections, [&](const Connection& connection) {
            return p.model->agentUse(connection, now);
        });
    ASSERT_TRUE(standing);
    EXPECT_FALSE(standing->usable) << standing->text;
    const auto& results = p.palette->results();
    const auto service = std::find_if(results.begin(), results.end(), [](const auto& hit) {
        return hit.id == "provider-cloudflare";
    });
    ASSERT_NE(service, results.end());
    EXPECT_EQ(service->kindLabel, "Needs attention");
    // The literal above pins the wording for this fixture, while this line ties the row to the
    // computed standing. If only one of the two changed, the test would fail.
    EXPECT_EQ(service->kindLabel, standing->text);
    EXPECT_EQ(service->tint, GlobalSearchContent::Tint::danger);
    const GlobalSearchRow* row =
        p.palette->rows()[static_cast<std::size_t>(service - results.begin())];
    EXPECT_EQ(row->accessibleName().toStdString(),
              "Cloudflare, Needs attention, in SERVICES \u203A CONNECTED");
    // Saves a picture of the palette only when the variable names a folder. Nothing is asserted
    // about it, so the test's result does not depend on it.
    if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
        p.palette->grab().toImage().save(
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("palette-cloudflare.png")));
    }
}

// The rows the results area shows now: visible rows that lie at least partly inside its
// viewport.
int rowsInView(const V1GlobalSearch& palette) {
    const QWidget* viewport = palette.resultsArea()->viewport();
    int shown = 0;
    for (const GlobalSearchRow* row : palette.rows()) {
        // Translates the row into the viewport's coordinates, which takes scrolling into account:
        // a row at 500 in a list scrolled by 480 lies at 20. Visibility alone is not enough, since
        // a row scrolled out of view still counts as visible to Qt.
        const QRect place(row->mapTo(viewport, QPoint(0, 0)), row->size());
        if (row->isVisible() && place.intersects(viewport->rect())) {
            ++shown;
        }
    }
    return shown;
}

TEST(GlobalSearchPalette, AQueryWithThousandsOfMatchesFillsTheResultsAreaAndTypingKeepsItsRows) {
    Palette p({}, testing::FixtureWriter::Scenario::crowded);
    apptest::type(p.palette->field(), "ke");
    ASSERT_EQ(p.palette->results().size(), GlobalSearchContent::maximumResults);
    // Remembers which widget stood for each hit. The old pointers are only compared later and
    // never dereferenced, as a row whose hit went away may have been deleted.
    std::map<std::string, const GlobalSearchRow*> before;
    for (const GlobalSearchRow* row : p.palette->rows()) {
        before.emplace(row->hit().id, row);
    }
    // Narrows the query from "ke" to "key". Both have more matches than the limit, so the list
    // stays full while its hits may change.
    apptest::type(p.palette->field(), "y");
    ASSERT_EQ(p.palette->query(), "key");
    ASSERT_EQ(p.palette->results().size(), GlobalSearchContent::maximumResults);
    ASSERT_EQ(p.palette->rows().size(), p.palette->results().size());
    // Each row shows its hit, in list order, and a hit that stayed keeps its row.
    int kept = 0;
    for (std::size_t index = 0; index < p.palette->rows().size(); ++index) {
        const GlobalSearchRow* row = p.palette->rows()[index];
        EXPECT_EQ(row->hit().id, p.palette->results()[index].id);
        EXPECT_EQ(row->text().toStdString(), p.palette->results()[index].title);
        const auto found = before.find(row->hit().id);
        // A row counts as kept only if the same hit is still shown by the very same widget.
        kept += found != before.end() && found->second == row ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    // The area is as tall as it may be and full of rows, not one row and empty space, once
    // the list has been laid out again (kept rows stand where the last list put them until
    // then). The list shows the hits group by group.
    std::vector<const GlobalSearchRow*> shown;
    // The groups hold positions in the results, and their display order may differ from the order
    // of the results. Positions on screen therefore have to be compared through this list.
    for (const GlobalSearchContent::Group& group : GlobalSearchContent::groups(p.palette->results())) {
        for (std::size_t position : group.positions) {
            shown.push_back(p.palette->rows()[position]);
        }
    }
    ASSERT_EQ(shown.size(), p.palette->rows().size());
    const auto laidOutInOrder = [&] {
        for (std::size_t index = 1; index < shown.size(); ++index) {
            // Each row has to start at or below the end of the one before. A row still standing
            // where the previous list put it breaks this, and the wait goes on.
            if (shown[index]->y() < shown[index - 1]->y() + shown[index - 1]->height()) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(serveUntil([&] { return laidOutInOrder() && rowsInView(*p.palette) > 1; },
                           std::chrono::seconds(5)));
    // A row and the gap to the next, headers aside.
    int rowPitch = V1GlobalSearch::resultsMaximumHeight;
    for (std::size_t index = 1; index < shown.size(); ++index) {
        rowPitch = std::min(rowPitch, shown[index]->y() - shown[index - 1]->y());
    }
    // The area may fall short of its full height by at most one row.
    EXPECT_GE(p.palette->resultsArea()->viewport()->height(),
              V1GlobalSearch::resultsMaximumHeight - rowPitch);
    // With a viewport of 400 and a pitch of 40, at least 9 rows have to be in view. The one
    // subtracted leaves some room for group headers.
    EXPECT_GE(rowsInView(*p.palette), p.palette->resultsArea()->viewport()->height() / rowPitch - 1);
    EXPECT_EQ(p.highlightedRow(), 0);
}

}  // namespace global_search_palette_tests
}  // namespace quorvane::pages
