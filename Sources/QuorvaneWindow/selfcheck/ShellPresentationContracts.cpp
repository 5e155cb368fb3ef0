// The two ways the sidebar is drawn and the five pages of the main window, with the page
// stack the stacked sidebar is laid out from.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

namespace quorvane {

std::int64_t ShellPresentationContracts::run() {
    constexpr std::string_view suite = "shell presentation (D62)";
    const std::int64_t start = AppSelfTests::checks;
    const auto expect = [&](bool holds, std::string_view message) {
        AppSelfTests::check(holds, suite, message);
    };

    std::vector<std::string> raws;
    for (const ShellPresentation presentation : allShellPresentations) {
        raws.emplace_back(rawValue(presentation));
    }
    expect(raws == std::vector<std::string>{"a", "b"}, "the presentations are not a and b");
    expect(shellPresentationFromRawValue("a") == ShellPresentation::a &&
               shellPresentationFromRawValue("b") == ShellPresentation::b &&
               !shellPresentationFromRawValue("c"),
           "presentation raw values do not round-trip");
    expect(ShellDefaults::presentationKey != ShellDefaults::pageKey,
           "the presentation and the page share a storage key");
    const std::vector<ShellPage> pages(allShellPages.begin(), allShellPages.end());
    expect(pages == std::vector<ShellPage>{ShellPage::home, ShellPage::services, ShellPage::projects,
                                           ShellPage::vault, ShellPage::agents},
           "the pages are not in the owner's order");
    expect(std::all_of(pages.begin(), pages.end(),
                       [](ShellPage page) { return shellPageFromRawValue(rawValue(page)) == page; }),
           "a page does not read back from its raw value");
    // A page nests when the stacked sidebar puts pages above it: every page but Home.
    expect(std::all_of(pages.begin() + 1, pages.end(),
                       [](ShellPage page) { return !shellPageStack(page).above.empty(); }),
           "a page other than Home does not nest");
    expect(ShellDefaults::presentation(std::nullopt) == ShellPresentation::a,
           "no stored presentation is not the tabbed sidebar");
    expect(ShellDefaults::presentation(std::string("b")) == ShellPresentation::b,
           "a stored \"b\" is not the stacked sidebar");
    expect(ShellDefaults::page(std::string("vault")) == ShellPage::vault,
           "a stored page does not read back as its page");
    expect(ShellDefaults::page(std::string("Home")) == ShellPage::home &&
               !shellPageFromRawValue("Home"),
           "a page name in another case named a page");
    for (const ShellPage page : pages) {
        const ShellPageStack stack = shellPageStack(page);
        std::vector<ShellPage> joined = stack.above;
        joined.push_back(stack.selected);
        joined.insert(joined.end(), stack.below.begin(), stack.below.end());
        const std::string raw(rawValue(page));
        expect(joined == pages, raw + "'s stack loses or reorders a page");
        const auto in = [&](const std::vector<ShellPage>& side) {
            return std::find(side.begin(), side.end(), page) != side.end();
        };
        expect(!in(stack.above) && !in(stack.below), raw + " appears twice in its own stack");
    }
    expect(shellPageStack(ShellPage::home).above.empty(), "Home has pages above it");
    expect(shellPageStack(ShellPage::agents).below.empty(), "Agents has pages below it");
    return AppSelfTests::checks - start;
}

}  // namespace quorvane
