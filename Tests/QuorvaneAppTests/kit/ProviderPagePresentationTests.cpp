/*
 * Tests the parts of a provider page: how fact tiles are arranged, how covers are read and
 * checked, and how the hero blends a cover into its background. Column counts and row heights are
 * checked first as plain numbers from factsGeometry, then as widget positions from the layout.
 * Cover tests write pictures and a manifest, then build a catalogue over that folder or validate
 * it. The shipped set is checked twice, in the build tree and after a real install run as a
 * separate process.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "QuorvaneWindow/desktop/Resources.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::kit {
namespace {

class ProviderPages : public ::testing::Test {
  protected:
    void SetUp() override {
        approvaltest::offscreenApplication();
        ASSERT_TRUE(folder.isValid());
    }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A cover-sized picture of one colour.
    void writeCover(const QString& name, QColor colour, QSize size = QSize(640, 400)) const {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path(name), "PNG"));
    }
    QTemporaryDir folder;
};

// A widget of a fixed height at every width.
QWidget* tile(int height) {
    auto* widget = new QWidget;
    widget->setFixedHeight(height);
    return widget;
}

TEST_F(ProviderPages, FactsColumnsFollowTheWidth) {
    struct Row {
        qreal width;
        int children;
        int columns;
        qreal columnWidth;
        std::size_t rows;
    };
    // At 720 three children stand side by side: (720 - 2 * 10) / 3 = 233.33. Half a point less
    // gives two columns of (719.5 - 10) / 2 = 354.75, so the width isn't rounded before the
    // choice. No children still give one column of the full width, but no rows.
    for (const Row& row : {Row{800, 4, 4, 192.5, 1}, Row{600, 3, 2, 295, 2}, Row{479, 3, 1, 479, 3},
                           Row{720, 3, 3, 233.33333333333334, 1}, Row{719.5, 3, 2, 354.75, 2},
                           Row{480, 1, 1, 480, 1}, Row{500, 0, 1, 500, 0}, Row{5, 6, 1, 5, 6}}) {
        SCOPED_TRACE(::testing::Message() << row.width << " with " << row.children);
        // factsGeometry takes one function from width to height per child, as wrapped text grows
        // taller when it gets narrower. A constant 30 keeps the heights out of this part.
        const std::vector<std::function<qreal(qreal)>> heights(
            static_cast<std::size_t>(row.children), [](qreal) { return 30.0; });
        const FactsGeometry geometry = factsGeometry(row.width, 10, heights);
        EXPECT_EQ(geometry.columns, row.columns);
        EXPECT_DOUBLE_EQ(geometry.columnWidth, row.columnWidth);
        EXPECT_EQ(geometry.rowHeights.size(), row.rows);
    }
    // Spacing wider than the width leaves columns of 0; no children give height 0.
    const std::vector<std::function<qreal(qreal)>> four(4, [](qreal) { return 30.0; });
    // Four children at 760 get at least three columns, so the gaps alone take 2 * 400 = 800 or
    // more. The column width would be negative and is held at 0.
    EXPECT_EQ(factsGeometry(760, 400, four).columnWidth, 0);
    EXPECT_EQ(factsGeometry(900, 10, {}).height(10), 0);

    // A row is as tall as its tallest child, measured at the column width.
    std::vector<qreal> proposed;
    const std::vector<std::function<qreal(qreal)>> mixed{[&](qreal w) {
                                                             proposed.push_back(w);
                                                             return 20.0;
                                                         },
                                                         [&](qreal w) {
                                                             proposed.push_back(w);
                                                             return 55.0;
                                                         },
                                                         [&](qreal w) {
                                                             proposed.push_back(w);
                                                             return 12.0;
                                                         }};
    const FactsGeometry rows = factsGeometry(600, 10, mixed);
    // Two columns put 20 and 55 in the first row and 12 alone in the second. The total is 55 + 10
    // + 12 = 77, with the gap counted between rows and not after the last.
    EXPECT_EQ(rows.rowHeights, (std::vector<qreal>{55, 12}));
    EXPECT_DOUBLE_EQ(rows.height(10), 77);
    // Exactly three entries: each child is measured once, at (600 - 10) / 2 = 295 and not at the
    // full width.
    EXPECT_EQ(proposed, (std::vector<qreal>{295, 295, 295}));
}

TEST_F(ProviderPages, TheFactsLayoutPlacesTilesByRowAndColumnKeepingTheirHeights) {
    QWidget host;
    auto* layout = new ProviderFactsLayout(10, &host);
    QWidget* tiles[] = {tile(40), tile(64), tile(30)};
    for (QWidget* child : tiles)
        layout->addWidget(child);

    struct Row {
        int width;
        QRect first, second, third;
        int height;
    };
    // At 600 the second tile starts at 295 + 10 = 305. The third starts at 64 + 10 = 74, below the
    // taller neighbour rather than below the 40 directly above it. At 479 one column stacks them:
    // 40 + 10 = 50, then 50 + 64 + 10 = 124, ending at 154.
    for (const Row& row : {
             Row{600, {0, 0, 295, 40}, {305, 0, 295, 64}, {0, 74, 295, 30}, 104},
             Row{479, {0, 0, 479, 40}, {0, 50, 479, 64}, {0, 124, 479, 30}, 154},
             Row{800, {0, 0, 260, 40}, {270, 0, 260, 64}, {540, 0, 260, 30}, 64},
         }) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(layout->heightForWidth(row.width), row.height);
        layout->setGeometry(QRect(0, 0, row.width, row.height));
        EXPECT_EQ(tiles[0]->geometry(), row.first);
        EXPECT_EQ(tiles[1]->geometry(), row.second);
        EXPECT_EQ(tiles[2]->geometry(), row.third) << "a short tile keeps its own height";
    }
    // Without a width the layout asks for 720 and one row of every child.
    EXPECT_EQ(layout->sizeHint(), QSize(720, 64));
}

// Each fact tile of the overview card shows its whole detail, wrapped, at any width the page
// gives it: the row of tiles grows to the tallest rather than cutting a sentence short.
TEST_F(ProviderPages, TheOverviewCardsFactsShowTheirWholeDetail) {
    const auto github = ServiceCatalog::current().provider("github");
    ASSERT_TRUE(github);
    const std::vector<ProviderDetailContent::Fact> facts = ProviderDetailContent::facts(*github, nullptr);
    // An empty list would let the loop below pass without comparing a single label.
    ASSERT_FALSE(facts.empty());
    for (const int width : {360, 520, 760}) {
        ProviderOverviewCard card(*github, nullptr);
        // heightForWidth is -1 for a widget whose layout doesn't trade height for width, so 900 is
        // used as the height when there is no positive answer.
        card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width) : 900);
        // Showing the card and running the event loop lets the layouts settle. Before that the
        // labels don't have their final width and height, which the checks below read.
        card.show();
        QCoreApplication::processEvents();
        const QList<QLabel*> details = card.findChildren<QLabel*>(QStringLiteral("fact-detail"));
        ASSERT_EQ(details.size(), static_cast<qsizetype>(facts.size())) << width;
        for (qsizetype i = 0; i < details.size(); ++i) {
            const QLabel* detail = details[i];
            EXPECT_EQ(detail->text().toStdString(), facts[static_cast<std::size_t>(i)].detail);
            EXPECT_TRUE(detail->wordWrap());
            // A wrapped label needs more height the narrower it is. Comparing with the need at its
            // actual width shows that no line is cut off.
            EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()))
                << width << ": " << detail->text().toStdString();
        }
    }
}

TEST_F(ProviderPages, ACoverManifestWithAFractionalCompositionOrNoProvenanceGivesNoCover) {
    writeCover(QStringLiteral("a.png"), Qt::red);
    writeCover(QStringLiteral("b.png"), Qt::blue);
    // Two entries share the id a but name a red and a blue file, so one pixel tells which was
    // used. The hue may be fractional, the composition may not.
    const QByteArray valid = R"({"revision": 1, "provenance": "ours", "covers": [
        {"id": "a", "name": "A", "file": "a.png", "motif": "cloud", "hue": 12.5, "composition": 2},
        {"id": "a", "name": "A again", "file": "b.png", "motif": "cloud", "hue": 1, "composition": 0}]})";
    write(QStringLiteral("manifest.json"), valid);
    ProviderCoverCatalogue catalogue(folder.path());
    const QImage first = catalogue.image("a");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelColor(1, 1), QColor(Qt::red)) << "the first of two entries wins";
    EXPECT_TRUE(catalogue.image("unknown").isNull());
    EXPECT_EQ(catalogue.manifest()->covers[0].hue, 12.5);

    struct Broken {
        const char* name;
        QByteArray from, to;
    };
    // The edits touch just the first entry or the top level, and the second entry stays valid. The
    // manifest is still rejected as a whole, so one bad entry takes the others with it.
    for (const Broken& row :
         {Broken{"fractional composition", "\"composition\": 2", "\"composition\": 1.5"},
          Broken{"no provenance", "\"provenance\": \"ours\", ", ""},
          Broken{"text hue", "\"hue\": 12.5", "\"hue\": \"12\""}}) {
        SCOPED_TRACE(row.name);
        QByteArray text = valid;
        ASSERT_TRUE(text.contains(row.from));
        write(QStringLiteral("manifest.json"), text.replace(row.from, row.to));
        ProviderCoverCatalogue broken(folder.path());
        EXPECT_EQ(broken.manifest(), std::nullopt);
        EXPECT_TRUE(broken.image("a").isNull());
    }
}

// The hero with a label inside, at `width`, painted alone.
QImage hero(ProviderCoverCatalogue& covers, int width) {
    ProviderHeroSurface surface("a", new QLabel("Hero"), nullptr, &covers);
    surface.resize(width, 120);
    QImage image(surface.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the widget's window background, so what
    // is compared is what the surface and its label paint themselves.
    surface.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(ProviderPages, TheHeroShowsTheCoverAlongItsTrailingEdgeOnlyWhenWiderThan550) {
    writeCover(QStringLiteral("a.png"), QColor(255, 0, 0));
    write(QStringLiteral("manifest.json"), R"({"revision": 1, "provenance": "ours", "covers": [
        {"id": "a", "name": "A", "file": "a.png", "motif": "cloud", "hue": 0, "composition": 0}]})");
    ProviderCoverCatalogue covers(folder.path());
    EXPECT_FALSE(ProviderHeroSurface::showsCover(550));
    EXPECT_TRUE(ProviderHeroSurface::showsCover(551));

    const QImage narrow = hero(covers, 550);
    const QImage wide = hero(covers, 551);
    // The same hero at the same width without a cover set: the baseline that the cover's share is
    // measured against.
    const QImage plain = [] {
        ProviderCoverCatalogue none(std::nullopt);
        return hero(none, 551);
    }();
    // Near the trailing edge the red cover shows through at up to 44 percent...
    const QColor trailing = wide.pixelColor(545, 60);
    // For pure red at 44 percent the blend adds at most 0.44 * 255, about 112. The bounds of 60
    // and 0.5 * 255 = 127.5 above the baseline leave room for the fade, but catch a cover that is
    // absent or drawn too strongly.
    EXPECT_GT(trailing.red(), plain.pixelColor(545, 60).red() + 60);
    EXPECT_LT(trailing.red(), 0.5 * 255 + plain.pixelColor(545, 60).red());
    // ...fading to nothing at the frame's leading edge and absent before it.
    EXPECT_NEAR(wide.pixelColor(302, 60).red(), plain.pixelColor(302, 60).red(), 2);
    // At column 302 a difference of 2 is allowed for the start of the fade; here, left of the
    // cover, the colours must be equal.
    EXPECT_EQ(wide.pixelColor(200, 60), plain.pixelColor(200, 60));
    // At 550 wide the backdrop is the gradient alone.
    ProviderCoverCatalogue none(std::nullopt);
    EXPECT_EQ(narrow, hero(none, 550));
}

// Every cover in `directory`, as the owner's self-check would judge the set.
std::optional<QString> validateShipped(const QString& directory) {
    return ProviderCoverCatalogue::validate(directory, ServiceCatalog::current());
}

TEST_F(ProviderPages, TheShippedCoversPassTheirRulesFromTheBuildTreeAndAnInstall) {
    // The tests run from the build's bin/, as the window does: the locator finds the covers
    // the build drew in share/quorvane.
    const auto built = desktop::Resources::locate(QStringLiteral("ProviderCovers"));
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(QDir(*built).canonicalPath(),
              QDir(QStringLiteral(QUORVANE_BUILD_DIRECTORY "/share/quorvane/ProviderCovers"))
                  .canonicalPath());
    EXPECT_EQ(validateShipped(*built), std::nullopt);
    ProviderCoverCatalogue covers(built);
    for (const auto& provider : ServiceCatalog::current().providers) {
        SCOPED_TRACE(provider.id);
        // A missing cover gives a null image of size 0 by 0, so this also finds a provider without
        // one.
        EXPECT_EQ(covers.image(QString::fromStdString(provider.id)).size(), QSize(640, 400));
    }

    // The install rule puts the same set where an installed program's locator looks.
    QProcess install;
    // On a fixed environment: the tests may run as root.
    QProcessEnvironment fixed;
    fixed.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    install.setProcessEnvironment(fixed);
    // Installs the covers component alone, into a prefix in the temporary folder, which goes away
    // with the fixture.
    install.start(QStringLiteral(QUORVANE_CMAKE_COMMAND),
                  {"--install", QUORVANE_BUILD_DIRECTORY, "--prefix", path("prefix"), "--component",
                   "covers"});
    // Waits up to a minute. The result is false on a timeout or a failed start, so the exit code
    // is read after this has passed.
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    QDir().mkpath(path("prefix/bin"));
    const auto installed = desktop::Resources::locate(
        desktop::Resources::candidates(path("prefix/bin")), QStringLiteral("ProviderCovers"));
    ASSERT_EQ(installed, path("prefix/share/quorvane/ProviderCovers"));
    EXPECT_EQ(validateShipped(*installed), std::nullopt);
}

TEST_F(ProviderPages, ACoverSetBreakingARuleIsReportedByTheFirstRuleItBreaks) {
    // A catalog of two rows and a set to break one rule at a time.
    ServiceCatalog catalog;
    catalog.providers.resize(2);
    catalog.providers[0].id = "one";
    catalog.providers[1].id = "two";
    const auto set = [&](const QByteArray& covers) {
        write(QStringLiteral("manifest.json"),
              R"({"revision": 1, "provenance": "ours", "covers": [)" + covers + "]}");
        return ProviderCoverCatalogue::validate(folder.path(), catalog);
    };
    const auto cover = [](const char* id, const char* file, const char* motif = "cloud") {
        return QByteArray(R"({"id": ")") + id + R"(", "name": "N", "file": ")" + file +
               R"(", "motif": ")" + motif + R"(", "hue": 1, "composition": 1})";
    };
    writeCover(QStringLiteral("red.png"), Qt::red);
    writeCover(QStringLiteral("blue.png"), Qt::blue);
    // Same colour and size as red.png, so the encoded bytes are the same under another name.
    writeCover(QStringLiteral("red-again.png"), Qt::red);
    writeCover(QStringLiteral("small.png"), Qt::green, QSize(320, 200));
    write(QStringLiteral("text.png"), "not a picture");

    // The set passes although red-again.png, small.png and text.png lie unused in the folder, so
    // files the manifest doesn't name aren't reported.
    EXPECT_EQ(set(cover("one", "red.png") + "," + cover("two", "blue.png")), std::nullopt);
    struct Row {
        const char* name;
        QByteArray covers;
        const char* says;
    };
    // Some rows break more than one rule. In the third, two is listed twice with blue.png, which
    // also repeats the same bytes, but the shared id is what gets reported. The size message gives
    // the measured size, 320 by 200.
    for (const Row& row : {
             Row{"a row without a cover", cover("one", "red.png"), "without a cover [two]"},
             Row{"a cover the catalog lacks",
                 cover("one", "red.png") + "," + cover("two", "blue.png") + "," +
                     cover("three", "blue.png"),
                 "not in the catalog [three]"},
             Row{"a shared id",
                 cover("one", "red.png") + "," + cover("two", "blue.png") + "," +
                     cover("two", "blue.png"),
                 "share an id"},
             Row{"the same bytes twice",
                 cover("one", "red.png") + "," + cover("two", "red-again.png"), "same bytes"},
             Row{"a missing file", cover("one", "red.png") + "," + cover("two", "gone.png"),
                 "cannot be read"},
             Row{"not a picture", cover("one", "red.png") + "," + cover("two", "text.png"),
                 "does not decode"},
             Row{"the wrong size", cover("one", "red.png") + "," + cover("two", "small.png"),
                 "320 by 200"},
             Row{"an unknown motif",
                 cover("one", "red.png") + "," + cover("two", "blue.png", "no.such.symbol"),
                 "no.such.symbol"},
         }) {
        SCOPED_TRACE(row.name);
        const auto failure = set(row.covers);
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QLatin1String(row.says))) << failure->toStdString();
    }
    EXPECT_TRUE(ProviderCoverCatalogue::validate(std::nullopt, catalog).has_value());
}

}  // namespace
}  // namespace quorvane::kit
