/*
 * Tests how provider marks are located, decoded, cached, drawn and checked, using real files in a
 * temporary folder. A test writes pictures and a manifest first, then builds a catalogue over the
 * folder and asks it for entries or pictures by id. That order matters: the catalogue remembers
 * what it loaded, failures included, so a later change on disk shows up in a new catalogue.
 * Drawing is checked by painting a tile into an image and reading single pixels. The rule check
 * builds a set that passes, then changes it in one way per row.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "QuorvaneWindow/desktop/Resources.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::kit {
namespace {

// A red square with a transparent margin: its coverage is the square.
constexpr const char* redSquareSVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 40\" width=\"40\" height=\"40\">"
    "<rect x=\"4\" y=\"4\" width=\"32\" height=\"32\" fill=\"#ff0000\"/></svg>";

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own, which QTemporaryDir deletes when the fixture goes. Files written by one test don't reach
// another.
class ProviderMarks : public ::testing::Test {
  protected:
    void SetUp() override {
        approvaltest::offscreenApplication();
        ASSERT_TRUE(folder.isValid());
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Creates parent folders on the way, so a name may hold subfolders, such as
    // root/bin/ProviderMarks/manifest.json. The file closes as it goes out of scope, which puts
    // the bytes on disk before the caller reads them.
    void write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writePNG(const QString& name, QColor colour, QSize size = QSize(24, 12)) const {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path(name), "PNG"));
    }
    // Builds an entry that passes the rules validate applies to the variant and the addresses:
    // both addresses use https, and the source one is made from the file name. A test then changes
    // just the field it is about.
    static ProviderMarkEntry entry(const QString& id, const QString& file,
                                   const QString& colour = QStringLiteral("full")) {
        return {id,
                file,
                QStringLiteral("mark"),
                colour,
                QStringLiteral("https://example.test/") + file,
                QStringLiteral("https://example.test/brand"),
                std::nullopt,
                std::nullopt};
    }
    void writeManifest(const ProviderMarkManifest& manifest) const {
        write(QStringLiteral("manifest.json"), manifest.encode());
    }

    QTemporaryDir folder;
};

TEST_F(ProviderMarks, TheTileScalesItsCornerInsetAndFallbackTextWithItsSide) {
    struct Row {
        qreal size, radius, inset, font;
    };
    // The sizes share three ratios: 0.28 of the side for the corner radius, 0.18 for the inset and
    // 0.38 for the text. For a side of 60 that gives 16.8, 10.8 and 22.8.
    for (const Row& row :
         {Row{60, 16.8, 10.8, 22.8}, Row{20, 5.6, 3.6, 7.6}, Row{100, 28, 18, 38}}) {
        SCOPED_TRACE(row.size);
        const auto metrics = ProviderMarkMetrics::forSize(row.size);
        EXPECT_DOUBLE_EQ(metrics.radius, row.radius);
        EXPECT_DOUBLE_EQ(metrics.inset, row.inset);
        EXPECT_DOUBLE_EQ(metrics.fallbackFontSize, row.font);
    }
}

TEST_F(ProviderMarks, TheLocatorTakesTheFirstCandidateHoldingAManifest) {
    // An installed layout: <root>/bin beside <root>/share/quorvane.
    const QString bin = path(QStringLiteral("root/bin"));
    QDir().mkpath(bin);
    // The shared folder comes first and the executable's own folder second, and locate relies on
    // this order. The paths are compared as text, so the first must come back as
    // root/share/quorvane with no step up from bin left in it.
    const QStringList candidates = desktop::Resources::candidates(bin);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], path(QStringLiteral("root/share/quorvane")));
    EXPECT_EQ(candidates[1], bin);

    // Nothing yet; a folder without its manifest does not count.
    EXPECT_EQ(desktop::Resources::locate(candidates, QStringLiteral("ProviderMarks")),
              std::nullopt);
    QDir().mkpath(path(QStringLiteral("root/share/quorvane/ProviderMarks")));
    EXPECT_EQ(desktop::Resources::locate(candidates, QStringLiteral("ProviderMarks")),
              std::nullopt);

    // A bundle beside the executable is found by the second candidate...
    write(QStringLiteral("root/bin/ProviderMarks/manifest.json"), "{}");
    // The manifest holds just {}, which decode would reject for its absent keys, so locate goes by
    // the file being there and not by what it says.
    EXPECT_EQ(desktop::Resources::locate(candidates, QStringLiteral("ProviderMarks")),
              path(QStringLiteral("root/bin/ProviderMarks")));
    // ...until the shared resources hold one, which come first.
    write(QStringLiteral("root/share/quorvane/ProviderMarks/manifest.json"), "{}");
    EXPECT_EQ(desktop::Resources::locate(candidates, QStringLiteral("ProviderMarks")),
              path(QStringLiteral("root/share/quorvane/ProviderMarks")));
    // Each catalogue is located on its own.
    EXPECT_EQ(desktop::Resources::locate(candidates, QStringLiteral("ProviderCovers")),
              std::nullopt);
}

TEST_F(ProviderMarks, AManifestMissingAKeyOrWithAFractionalRevisionIsRejectedWhole) {
    const QByteArray valid = R"({"revision": 3, "fetchedOn": "2026-01-02", "policy": "p",
        "marks": [{"id": "a", "file": "a.png", "variant": "mark", "colour": "full",
                   "sourceUrl": "https://a.test/a.png", "pageUrl": "https://a.test/",
                   "guidelinesUrl": null}],
        "aliases": {"b": "a"}, "missing": [{"id": "c", "reason": "none offered"}]})";
    const auto decoded = ProviderMarkManifest::decode(valid);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->revision, 3);
    ASSERT_EQ(decoded->marks.size(), 1u);
    EXPECT_EQ(decoded->marks[0].guidelinesUrl, std::nullopt) << "null reads as absent";
    EXPECT_EQ(decoded->alias(QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(decoded->missing, (std::vector<ProviderMarkMissing>{{"c", "none offered"}}));
    // What it encodes decodes to the same manifest.
    EXPECT_EQ(ProviderMarkManifest::decode(decoded->encode())->marks, decoded->marks);

    struct Broken {
        const char* name;
        QByteArray from, to;
    };
    // The commas go together with the removed keys, so those texts remain well-formed JSON and
    // fail for the absent key alone. With 1.5 the revision must be refused, not cut down to 1.
    // Turning { into [ hits every opening brace, as replace works on all matches.
    for (const Broken& row : {
             Broken{"fractional revision", "\"revision\": 3", "\"revision\": 1.5"},
             Broken{"no aliases", R"("aliases": {"b": "a"}, )", ""},
             Broken{"no missing", R"(, "missing": [{"id": "c", "reason": "none offered"}])", ""},
             Broken{"a mark without its file", R"("file": "a.png", )", ""},
             Broken{"a number for a text", R"("policy": "p")", R"("policy": 7)"},
             Broken{"not JSON", "{", "["},
         }) {
        SCOPED_TRACE(row.name);
        QByteArray text = valid;
        // Without this check, a row whose text no longer matches would leave the manifest valid,
        // and the failure would point at decode instead of at the row.
        ASSERT_TRUE(text.contains(row.from));
        text.replace(row.from, row.to);
        EXPECT_EQ(ProviderMarkManifest::decode(text), std::nullopt);
    }
}

TEST_F(ProviderMarks, LookupTakesTheFirstDuplicateAndADirectMarkAndFollowsOneAliasStep) {
    writePNG(QStringLiteral("first.png"), Qt::red);
    writePNG(QStringLiteral("second.png"), Qt::blue);
    write(QStringLiteral("vector.svg"), redSquareSVG);
    ProviderMarkManifest manifest;
    manifest.marks = {entry("dup", "first.png"), entry("dup", "second.png"),
                      entry("direct", "vector.svg")};
    // Four aliases for four outcomes: direct is also a mark and its own file wins, borrower
    // reaches dup in one step, chain would need two steps, and ghost leads to an id with no mark.
    manifest.aliases = {
        {"direct", "dup"}, {"borrower", "dup"}, {"chain", "borrower"}, {"ghost", "nobody"}};
    writeManifest(manifest);
    ProviderMarkCatalogue catalogue(folder.path());

    EXPECT_EQ(catalogue.entry("dup")->file, "first.png") << "the first of two ids wins";
    EXPECT_EQ(catalogue.entry("direct")->file, "vector.svg") << "a mark beats an alias";
    EXPECT_EQ(catalogue.entry("borrower")->file, "first.png");
    EXPECT_EQ(catalogue.entry("chain"), std::nullopt) << "alias to alias resolves to nothing";
    EXPECT_EQ(catalogue.entry("ghost"), std::nullopt);
    EXPECT_EQ(catalogue.entry("unknown"), std::nullopt);

    // SVG and PNG both decode to a picture of positive size.
    const auto vector = catalogue.mark("direct");
    ASSERT_TRUE(vector.has_value());
    EXPECT_EQ(vector->picture->size(), QSizeF(40, 40));
    // An alias and its target are cached apart, each with its picture, the same entry.
    const auto borrowed = catalogue.mark("borrower");
    const auto own = catalogue.mark("dup");
    ASSERT_TRUE(borrowed && own);
    EXPECT_EQ(borrowed->entry, own->entry);
    EXPECT_NE(borrowed->picture, own->picture);
    EXPECT_EQ(own->picture->size(), QSizeF(24, 12));
}

TEST_F(ProviderMarks, APictureIsReadOnceAndAFailureIsNotRetried) {
    writePNG(QStringLiteral("kept.png"), Qt::green);
    write(QStringLiteral("broken.png"), "not a picture");
    write(QStringLiteral("empty.svg"),
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>");
    ProviderMarkManifest manifest;
    manifest.marks = {entry("kept", "kept.png"), entry("broken", "broken.png"),
                      entry("empty", "empty.svg"), entry("absent", "absent.png")};
    writeManifest(manifest);
    ProviderMarkCatalogue catalogue(folder.path());

    ASSERT_TRUE(catalogue.mark("kept").has_value());
    QFile::remove(path(QStringLiteral("kept.png")));
    EXPECT_TRUE(catalogue.mark("kept").has_value()) << "a deleted file stays drawn";

    // Three ways to fail: bytes that don't decode, an SVG that has no area, and a file that isn't
    // there. Asking for broken here also records its failure, which the repair below depends on.
    for (const char* id : {"broken", "empty", "absent"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(catalogue.mark(id), std::nullopt);
    }
    // Repaired after its first failure: still the fallback until the next start.
    QFile::remove(path(QStringLiteral("broken.png")));
    writePNG(QStringLiteral("broken.png"), Qt::green);
    EXPECT_EQ(catalogue.mark("broken"), std::nullopt);
    // A new catalogue over the same folder reads the repaired file, which shows that the failure
    // is kept in the catalogue object and not shared between catalogues.
    EXPECT_TRUE(ProviderMarkCatalogue(folder.path()).mark("broken").has_value());

    // No manifest, or no folder at all: every lookup falls back.
    EXPECT_EQ(ProviderMarkCatalogue(std::nullopt).mark("kept"), std::nullopt);
    EXPECT_EQ(ProviderMarkCatalogue(path("nowhere")).mark("kept"), std::nullopt);
}

// The tile as drawn at 60 points.
QImage tile(ProviderMarkCatalogue& catalogue, const QString& id) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the fallback test reads alpha, so the image is
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ProviderMark::paintTile(painter, QRectF(0, 0, 60, 60), id, QStringLiteral("AB"), catalogue);
    painter.end();
    return image;
}

TEST_F(ProviderMarks, ADarkMarkIsDrawnThroughItsAlphaInTheTextColourAndOthersKeepTheirs) {
    // In a 60-point tile the 10.8 inset leaves 38.4 for this 40-unit drawing, a scale of 0.96. The
    // red square starts at 4 units, which lands at 10.8 + 3.84 = 14.64. A pixel at x = 12 is
    // therefore inside the picture but in its transparent margin.
    write(QStringLiteral("square.svg"), redSquareSVG);
    writePNG(QStringLiteral("blue.png"), Qt::blue, QSize(10, 10));
    ProviderMarkManifest manifest;
    manifest.marks = {entry("dark", "square.svg", "dark"), entry("full", "square.svg", "full"),
                      entry("light", "blue.png", "light")};
    writeManifest(manifest);
    ProviderMarkCatalogue catalogue(folder.path());

    const QColor text = V1::text;
    struct Row {
        const char* id;
        QRgb centre;
    };
    for (const Row& row :
         {Row{"dark", text.rgb()}, Row{"full", qRgb(255, 0, 0)}, Row{"light", qRgb(0, 0, 255)}}) {
        SCOPED_TRACE(row.id);
        const QImage drawn = tile(catalogue, row.id);
        // pixel includes alpha and the expected values are opaque, so this also checks that the
        // centre is fully covered. The dark row expects the text colour although its file is red.
        EXPECT_EQ(drawn.pixel(30, 30), row.centre);
        // Inside the corner but outside the 10.8-point inset: the near-black mark surface.
        EXPECT_EQ(drawn.pixelColor(30, 8).rgb(), V1::providerMarkSurface.rgb());
    }
    // The square's transparent margin stays the surface, also for the template.
    EXPECT_EQ(tile(catalogue, "dark").pixelColor(12, 30).rgb(), V1::providerMarkSurface.rgb());

    // Without a mark: the faint white tile with the short name and no mark surface.
    ProviderMarkCatalogue none(std::nullopt);
    const QImage fallback = tile(none, "dark");
    // Alpha is stored in steps of 1/255, so 0.1 comes out as 25 or 26 of 255, and the margin of
    // 0.01 covers both.
    EXPECT_NEAR(fallback.pixelColor(30, 4).alphaF(), 0.1, 0.01);
    // Where the strokes fall depends on the font, so the middle row is scanned instead of reading
    // one pixel. The tile itself stays at about 0.1, so a value above 0.5 has to come from the
    // text.
    bool drewText = false;
    for (int x = 10; x < 50; ++x)
        drewText |= fallback.pixelColor(x, 30).alphaF() > 0.5;
    EXPECT_TRUE(drewText);
    ProviderMark widget("dark", "AB", 60, nullptr, &none);
    EXPECT_EQ(widget.size(), QSize(60, 60));
    EXPECT_FALSE(widget.showsPicture());
}

TEST_F(ProviderMarks, AMarkSetBreakingARuleIsReportedByTheFirstRuleItBreaks) {
    ServiceCatalog catalog;
    catalog.providers.resize(3);
    catalog.providers[0].id = "one";
    catalog.providers[1].id = "two";
    catalog.providers[2].id = "three";
    // One change to a set that passes. says is a piece of the expected message, or null when no
    // failure is expected; breakIt may alter the manifest, the files or both.
    struct Row {
        const char* name;
        std::function<void(ProviderMarkManifest&, const QDir&)> breakIt;
        const char* says;
    };
    const auto writeText = [](const QDir& folder, const char* name, const QByteArray& text) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const QByteArray scripted =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><script>x()</script>"
        "<rect width=\"4\" height=\"4\"/></svg>";
    // Upper case, spaces around the equals sign and single quotes make sure the check isn't tied
    // to one spelling of href. The xmlns address doesn't count as remote, as the valid set has one
    // as well.
    const QByteArray remote =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><image HREF = "
        "'https://tracker.test/x.png'/><rect width=\"4\" height=\"4\"/></svg>";
    // Some changes break a second rule too, and the expected text fixes which one is reported.
    // Renaming two to four also leaves two without a mark, but the unknown id is named first.
    const Row rows[] = {
        {"valid", [](ProviderMarkManifest&, const QDir&) {}, nullptr},
        {"a shared id", [](ProviderMarkManifest& m, const QDir&) { m.marks.push_back(m.marks[1]); },
         "share the id two"},
        {"a mark the catalog lacks",
         [](ProviderMarkManifest& m, const QDir&) { m.marks[1].id = "four"; },
         "mark four is for no"},
        {"an alias the catalog lacks",
         [](ProviderMarkManifest& m, const QDir&) {
             m.aliases = {{"five", "one"}};
         },
         "alias five"},
        {"an alias to no mark",
         [](ProviderMarkManifest& m, const QDir&) {
             m.aliases = {{"three", "six"}};
         },
         "has no mark"},
        {"an alias over a mark",
         [](ProviderMarkManifest& m, const QDir&) {
             m.aliases = {{"two", "one"}};
         },
         "also the id"},
        {"a missing file",
         [](ProviderMarkManifest& m, const QDir& f) { QFile::remove(f.filePath(m.marks[1].file)); },
         "is missing"},
        {"a GIF",
         [&](ProviderMarkManifest& m, const QDir& f) {
             writeText(f, "two.gif", "GIF89a");
             // Removing two.png keeps it from being a stray file, so the format is the rule this
             // row breaks.
             QFile::remove(f.filePath("two.png"));
             m.marks[1].file = "two.gif";
         },
         "neither SVG nor PNG"},
        {"an unknown variant",
         [](ProviderMarkManifest& m, const QDir&) { m.marks[0].variant = "icon"; },
         "unknown variant"},
        {"plain http",
         [](ProviderMarkManifest& m, const QDir&) { m.marks[0].pageUrl = "http://one.test/"; },
         "over https"},
        {"a redistributor",
         [](ProviderMarkManifest& m, const QDir&) {
             m.marks[0].sourceUrl = "https://cdn.SimpleIcons.org/one.svg";
         },
         "redistributor"},
        {"not a picture",
         [&](ProviderMarkManifest&, const QDir& f) { writeText(f, "two.png", "nope"); },
         "does not decode"},
        {"a script",
         [&](ProviderMarkManifest&, const QDir& f) { writeText(f, "one.svg", scripted); },
         "<script"},
        {"a remote reference",
         [&](ProviderMarkManifest&, const QDir& f) { writeText(f, "one.svg", remote); },
         "remote address"},
        {"a file without a mark",
         [&](ProviderMarkManifest&, const QDir& f) { writeText(f, "stray.png", "x"); },
         "without a mark [stray.png]"},
        {"a row neither marked nor missing",
         [](ProviderMarkManifest& m, const QDir&) { m.missing.clear(); }, "three has no mark"},
        {"a marked row listed missing",
         [](ProviderMarkManifest& m, const QDir&) {
             m.missing.push_back({"one", "why"});
         },
         "listed missing but has a mark"},
        {"no reason", [](ProviderMarkManifest& m, const QDir&) { m.missing[0].reason.clear(); },
         "gives no reason"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder per row, so files added or removed by one row don't reach the next.
        QTemporaryDir set;
        const QDir dir(set.path());
        writeText(dir, "one.svg", redSquareSVG);
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(dir.filePath("two.png"), "PNG"));
        // This file has no mark, yet the valid row passes: it is skipped, unlike stray.png.
        writeText(dir, ".DS_Store", "ignored");
        ProviderMarkManifest manifest;
        manifest.marks = {entry("one", "one.svg", "dark"), entry("two", "two.png")};
        manifest.missing = {{"three", "The provider offers no mark for this use."}};
        // Runs after the pictures exist, so it can remove or overwrite them, and before encode, so
        // changes to the manifest reach the disk.
        row.breakIt(manifest, dir);
        writeText(dir, "manifest.json", manifest.encode());
        const auto failure = ProviderMarkCatalogue::validate(set.path(), catalog);
        if (row.says == nullptr) {
            EXPECT_EQ(failure, std::nullopt) << failure->toStdString();
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_TRUE(failure->contains(QLatin1String(row.says))) << failure->toStdString();
        }
    }
    // Having no folder to check counts as a failure, not as an empty set that passes.
    EXPECT_TRUE(ProviderMarkCatalogue::validate(std::nullopt, catalog).has_value());
}

}  // namespace
}  // namespace quorvane::kit
