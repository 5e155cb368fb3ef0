#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

namespace quorvane {
namespace shell_presentation_tests {

using Pages = std::vector<ShellPage>;

TEST(ShellPage, StacksSplitThePageOrderAroundTheSelectedPage) {
    struct Case {
        ShellPage selected;
        Pages above;
        Pages below;
    };
    const std::vector<Case> cases = {
        {ShellPage::home,
         {},
         {ShellPage::services, ShellPage::projects, ShellPage::vault, ShellPage::agents}},
        {ShellPage::projects,
         {ShellPage::home, ShellPage::services},
         {ShellPage::vault, ShellPage::agents}},
        {ShellPage::agents,
         {ShellPage::home, ShellPage::services, ShellPage::projects, ShellPage::vault},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellPageStack(c.selected), (ShellPageStack{c.above, c.selected, c.below}))
            << rawValue(c.selected);
    }
    // Every stack puts the pages back together in order, none lost or doubled.
    for (ShellPage page : allShellPages) {
        const ShellPageStack stack = shellPageStack(page);
        Pages joined = stack.above;
        joined.push_back(stack.selected);
        joined.insert(joined.end(), stack.below.begin(), stack.below.end());
        EXPECT_EQ(joined, Pages(allShellPages.begin(), allShellPages.end()));
    }
}

TEST(ShellPage, RawValuesAreExactLowerCaseWords) {
    const std::vector<std::pair<std::string, std::optional<ShellPage>>> cases = {
        {"home", ShellPage::home},         {"services", ShellPage::services},
        {"projects", ShellPage::projects}, {"vault", ShellPage::vault},
        {"agents", ShellPage::agents},     {"Home", std::nullopt},
        {" home", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& [text, page] : cases) {
        EXPECT_EQ(shellPageFromRawValue(text), page) << text;
        if (page) {
            EXPECT_EQ(rawValue(*page), text);
        }
    }
}

TEST(ShellPresentation, TwoPresentationsAndTheStoredChoicesFallBackToTheDefaults) {
    EXPECT_EQ((std::vector<ShellPresentation>(allShellPresentations.begin(),
                                              allShellPresentations.end())),
              (std::vector<ShellPresentation>{ShellPresentation::a, ShellPresentation::b}));
    for (ShellPresentation presentation : allShellPresentations) {
        EXPECT_EQ(shellPresentationFromRawValue(rawValue(presentation)), presentation);
    }
    EXPECT_EQ(shellPresentationFromRawValue("c"), std::nullopt);
    EXPECT_EQ(shellPresentationFromRawValue("A"), std::nullopt);

    EXPECT_NE(ShellDefaults::presentationKey, ShellDefaults::pageKey);
    EXPECT_EQ(ShellDefaults::presentation(std::string("b")), ShellPresentation::b);
    for (const std::optional<std::string>& other :
         {std::optional<std::string>("a"), std::optional<std::string>("B"),
          std::optional<std::string>(), std::optional<std::string>("stacked")}) {
        EXPECT_EQ(ShellDefaults::presentation(other), ShellPresentation::a);
    }
    EXPECT_EQ(ShellDefaults::page(std::string("vault")), ShellPage::vault);
    EXPECT_EQ(ShellDefaults::page(std::string("Vault")), ShellPage::home);
    EXPECT_EQ(ShellDefaults::page(std::nullopt), ShellPage::home);
}

TEST(PageStatusNotice, ShowsOnlyOnThePageThatRaisedIt) {
    const PageStatusNotice notice{ShellPage::projects, "Created project Atlas."};
    EXPECT_EQ(notice.messageOn(ShellPage::projects), "Created project Atlas.");
    EXPECT_EQ(notice.messageOn(ShellPage::vault), std::nullopt);
    EXPECT_EQ(notice.messageOn(ShellPage::home), std::nullopt);
}

}  // namespace shell_presentation_tests
}  // namespace quorvane
