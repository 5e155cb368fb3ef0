#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::desktop {
namespace fonts_and_symbols_tests {

using approvaltest::offscreenApplication;

TEST(Fonts, TheStartUpCheckFindsTheTextMonospaceAndSymbolFacesOnThisMachine) {
    offscreenApplication();
    // The check sets the application's font; the other tests in this process keep theirs.
    const QFont before = QApplication::font();
    const Fonts::Check found = Fonts::checkAtStartUp();
    const QFont applied = QApplication::font();
    QApplication::setFont(before);
    EXPECT_TRUE(found.textFound) << "install fonts-inter";
    EXPECT_TRUE(found.monospaceFound) << "install fonts-dejavu-core";
    EXPECT_TRUE(found.symbolsFound) << "install fonts-font-awesome";
    EXPECT_TRUE(found.problems().isEmpty());

    // The faces the window asks for are the ones it gets, at exact pixel sizes.
    const QFont text = Fonts::text(13, QFont::DemiBold);
    EXPECT_EQ(QFontInfo(text).family(), "Inter");
    EXPECT_EQ(text.pixelSize(), 13);
    EXPECT_EQ(QFontInfo(Fonts::monospace(12)).family(), "DejaVu Sans Mono");
    EXPECT_EQ(QFontInfo(Fonts::symbols(16)).family(), "FontAwesome");
    EXPECT_EQ(applied.family(), "Inter");
    EXPECT_EQ(applied.pixelSize(), 13);
}

TEST(Fonts, AMissingFaceIsReportedWithThePackageThatBringsItBack) {
    const Fonts::Check none = Fonts::check({QStringLiteral("Noto Sans")});
    EXPECT_FALSE(none.complete());
    const QStringList problems = none.problems();
    ASSERT_EQ(problems.size(), 3);
    EXPECT_TRUE(problems[0].contains("fonts-inter"));
    EXPECT_TRUE(problems[1].contains("fonts-dejavu-core"));
    EXPECT_TRUE(problems[2].contains("fonts-font-awesome"));

    // fontconfig matches families without regard to case, and so does the check.
    const Fonts::Check all = Fonts::check({"inter", "DEJAVU SANS MONO", "FontAwesome"});
    EXPECT_TRUE(all.complete());
}

TEST(Symbols, EveryNameInTheTableHasItsGlyphInTheIconFont) {
    offscreenApplication();
    const QRawFont icons = QRawFont::fromFont(Fonts::symbols(16));
    ASSERT_TRUE(icons.isValid());
    ASSERT_TRUE(icons.supportsCharacter(Symbols::fallbackGlyph));
    for (const SymbolGlyph& entry : Symbols::table()) {
        EXPECT_TRUE(icons.supportsCharacter(entry.glyph))
            << std::string(entry.name) << " has no glyph in the icon font";
    }
}

TEST(Symbols, NamesMapToTheirGlyphsAndAnUnknownNameToTheFallback) {
    struct Case {
        const char* name;
        char32_t glyph;
    };
    for (const Case& expected : {
             Case{"key.fill", U'\uF084'},
             Case{"exclamationmark.triangle.fill", U'\uF071'},
             Case{"xmark", U'\uF00D'},
             Case{"chevron.right", U'\uF054'},
             Case{"magnifyingglass", U'\uF002'},
             Case{"no.such.symbol", Symbols::fallbackGlyph},
             Case{"", Symbols::fallbackGlyph},
         }) {
        EXPECT_EQ(Symbols::glyph(expected.name), expected.glyph) << expected.name;
    }
    EXPECT_TRUE(Symbols::known("checkmark.circle.fill"));
    EXPECT_FALSE(Symbols::known("checkmark.circle.fil"));
    EXPECT_EQ(symbolText("key.fill"), QString(QChar(0xF084)));
    EXPECT_EQ(symbolText("no.such.symbol").toUcs4().value(0), Symbols::fallbackGlyph);
}

// The symbol names a source text passes to the symbol functions. The pattern runs only
// where a call starts: over whole files the regular expression costs seconds under the
// sanitizers.
std::vector<std::string> symbolNamesIn(const std::string& content) {
    static const std::regex use(R"re(^(symbolText|Symbols::glyph|Symbols::known)\(\s*"([^"]*)"\s*\))re");
    std::vector<std::string> names;
    for (const std::string_view call : {"symbolText(", "Symbols::glyph(", "Symbols::known("}) {
        for (auto at = content.find(call); at != std::string::npos;
             at = content.find(call, at + call.size())) {
            // A name longer than this is no symbol name; the call is still found, as unknown.
            const std::string window = content.substr(at, 256);
            std::smatch match;
            if (std::regex_search(window, match, use)) {
                names.push_back(match[2].str());
            }
        }
    }
    return names;
}

// Every symbol the window's sources name through the symbol functions is in the table,
// so a misspelt name fails here rather than showing the fallback glyph to the owner.
TEST(Symbols, EveryNameTheSourcesUseIsInTheTable) {
    const auto root =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
        "Sources";
    std::vector<std::filesystem::directory_entry> files;
    for (const char* module : {"QuorvaneApp", "QuorvaneDialogs", "QuorvaneWindow"}) {
        ASSERT_TRUE(std::filesystem::is_directory(root / module)) << root / module;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / module)) {
            files.push_back(entry);
        }
    }
    std::vector<std::string> unknown;
    for (const auto& entry : files) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) {
            continue;
        }
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        for (const std::string& name : symbolNamesIn(text.str())) {
            if (!Symbols::known(name)) {
                unknown.push_back(entry.path().filename().string() + ": " + name);
            }
        }
    }
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);
    // The scan itself is held to the fixture below, so a broken pattern cannot pass
    // silently while the sources still name no symbol.
    EXPECT_EQ(symbolNamesIn(R"(symbolText("key.fill"); Symbols::glyph( "xmark" ) x.symbolText(n))"),
              (std::vector<std::string>{"key.fill", "xmark"}));
}

}  // namespace fonts_and_symbols_tests
}  // namespace quorvane::desktop
