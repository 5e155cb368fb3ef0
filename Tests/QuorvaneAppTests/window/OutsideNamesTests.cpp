#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsLandingView.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/PageSwitching.hpp"
#include "Support/TemporaryDirectory.hpp"

// Names any process of the owner's user may write into the metadata document, padded with
// white space and blank letters, turned around by bidi controls and thousands of characters
// long, as the real window draws them: every text of every page that shows one is one
// bounded run, and no page grows wider than the window for it.
namespace quorvane {
namespace outside_names_tests {
namespace {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

namespace switching = testing::page_switching;

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int n = 0; n < times; ++n) {
        text += piece;
    }
    return text;
}

// Each name starts with a word of its own, by which the texts that show it are found.
struct OutsideName {
    const char* what;
    std::string marker;
    std::string written;
};

const std::vector<OutsideName>& outsideNames() {
    static const std::vector<OutsideName> names = {
        {"project", "Roadworks",
         "Roadworks" + repeated(" ", 300) + "Action: Rate limit check" + repeated("\u2800 ", 450) +
             "end"},
        {"environment", "Stagecoach",
         "Stagecoach \u202Enoitcudorp\u202C" + repeated("\u3164", 200) + repeated("x", 5000)},
        {"connection", "Orgchart",
         "Orgchart" + repeated("\u00A0", 300) + "\u2066sandbox\u2069 " + repeated("y", 5000)},
        {"vault item", "Deploykey",
         "Deploykey" + repeated("\u3000", 200) + "\u200F" + repeated("z", 5000)},
        {"client", "Laptopagent", "Laptopagent" + repeated(" ", 300) + "\u202Etneg\u202C"},
    };
    return names;
}

// Why `text` is not one bounded run of at most `longest` letters of a name; empty when it is.
std::string unbounded(const QString& text, int longest) {
    const auto blank = [](char32_t c) {
        return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x2800 || c == 0x3164 || c == 0x3000 ||
               c == 0x115F || c == 0x1160 || c == 0xFFA0;
    };
    const auto bidi = [](char32_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    const std::u32string scalars = text.toStdU32String();
    for (std::size_t n = 0; n < scalars.size(); ++n) {
        if (bidi(scalars[n])) {
            return "a bidi control";
        }
        if (scalars[n] != ' ' && blank(scalars[n])) {
            return "a blank letter";
        }
        if (n > 0 && blank(scalars[n]) && blank(scalars[n - 1])) {
            return "a run of blanks";
        }
    }
    for (const char letter : {'x', 'y', 'z'}) {
        if (text.contains(QString(longest + 1, QChar::fromLatin1(letter)))) {
            return "more of the name than a shown name holds";
        }
    }
    return {};
}

// The desktop session's real window, 1024 by 640, over the workspace with the outside names
// written into the document.
struct Window {
    Window() {
        offscreenApplication();
        desktop::ReduceMotion::pin(true);
        const std::filesystem::path metadata = home.path() / "metadata";
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, metadata,
                                      platform::parseISO8601("2026-12-01T12:00:00Z").value());
        MetadataStore(metadata).update([](QuorvaneMetadata& document) {
            const auto& names = outsideNames();
            document.projects.front().name = names[0].written;
            for (Environment& environment : document.environments) {
                if (environment.projectID == document.projects.front().id) {
                    environment.name = names[1].written;
                    break;
                }
            }
            document.connections.front().label = names[2].written;
            document.vaultItems.front().label = names[3].written;
            document.enrolledClients.front().displayName = names[4].written;
        });
        session = std::make_unique<DesktopSession>(switching::sessionOptions(home.path()));
        session->open();
        window().resize(1024, 640);
    }
    ~Window() {
        session.reset();
        desktop::ReduceMotion::pin(std::nullopt);
    }

    MainWindow& window() const { return *session->window(); }

    void settle() const {
        switching::serveToRest([] {}, 60);
    }

    void go(ShellPresentation presentation, ShellPage page) const {
        session->defaults().set(ShellDefaults::presentationKey,
                                std::string(rawValue(presentation)));
        settle();
        QAbstractButton* button = switching::sidebarSwitch(*session, presentation, page);
        ASSERT_NE(button, nullptr) << rawValue(page);
        switching::click(*button);
        settle();
    }

    testing::TemporaryDirectory home;
    std::unique_ptr<DesktopSession> session;
};

// A text a widget shows or gives a screen reader, and how many letters of a name it may
// hold: a tooltip holds the whole of a name a row cuts, up to the tooltip's own bound.
struct Shown {
    QWidget* widget;
    QString text;
    int longest = static_cast<int>(longestShownName);
};

// Every text a visible widget shows or gives a screen reader.
std::vector<Shown> shownTexts(QWidget& root) {
    std::vector<Shown> texts;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        texts.push_back({widget, widget->accessibleName()});
        texts.push_back({widget, widget->accessibleDescription()});
        texts.push_back({widget, apptest::shownToolTip(widget), static_cast<int>(kit::longestTip)});
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts.push_back({widget, label->text()});
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.push_back({widget, button->text()});
        } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
            for (int n = 0; n < picker->count(); ++n) {
                texts.push_back({widget, picker->itemText(n)});
            }
        }
    }
    texts.push_back({&root, root.windowTitle()});
    return texts;
}

// What the page shows of the outside names, checked; the names it shows.
std::set<std::string> look(Window& at, const std::string& page) {
    std::set<std::string> shown;
    MainWindow& window = at.window();
    EXPECT_EQ(window.width(), 1024) << page << ": the window grew for a name";
    for (const auto& [widget, text, longest] : shownTexts(window)) {
        for (const OutsideName& name : outsideNames()) {
            if (!text.contains(QString::fromStdString(name.marker))) {
                continue;
            }
            shown.insert(name.what);
            const std::string fault = unbounded(text, longest);
            EXPECT_EQ(fault, "") << page << ": the " << name.what << "'s name shows with " << fault
                                 << " in " << widget->metaObject()->className() << " '"
                                 << widget->objectName().toStdString() << "'";
            const QRect place(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            EXPECT_LE(place.right(), window.width())
                << page << ": the " << name.what << "'s name pushes "
                << widget->metaObject()->className() << " '" << widget->objectName().toStdString()
                << "' out to " << place.right();
        }
    }
    const std::filesystem::path shots =
        std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "outside-names";
    std::filesystem::create_directories(shots);
    window.grab().save(QString::fromStdString((shots / (page + "-1024x640.png")).string()));
    return shown;
}

// Each page that lists the owner's records shows the outside names in them as one bounded
// run, at the window's 1024 x 640, with nothing pushed past its right edge; between them the
// pages show every name.
TEST(OutsideNames, EveryPageShowsEachOutsideNameAsOneBoundedRun) {
    Window at;
    ASSERT_TRUE(serveUntil([&] { return at.session->model()->hasLoaded(); }));
    std::set<std::string> shown;
    const auto seen = [&](const std::set<std::string>& names) {
        shown.insert(names.begin(), names.end());
    };
    struct Stop {
        const char* name;
        ShellPresentation presentation;
        ShellPage page;
    };
    for (const Stop& stop : {Stop{"home", ShellPresentation::b, ShellPage::home},
                             Stop{"agents", ShellPresentation::b, ShellPage::agents},
                             Stop{"vault", ShellPresentation::a, ShellPage::vault},
                             Stop{"services", ShellPresentation::a, ShellPage::services},
                             Stop{"projects", ShellPresentation::a, ShellPage::projects}}) {
        at.go(stop.presentation, stop.page);
        ASSERT_FALSE(HasFatalFailure());
        seen(look(at, stop.name));
    }
    // The project's own page: its environments, their bindings and connections.
    const QList<pages::ProjectsLandingView*> pages =
        at.window().findChildren<pages::ProjectsLandingView*>();
    ASSERT_EQ(pages.size(), 1u);
    pages.front()->selectProject(at.session->model()->state().projects.front().id);
    at.settle();
    seen(look(at, "project"));
    // And scrolled to the environment whose name is padded, turned around and overlong.
    for (QLabel* name : at.window().findChildren<QLabel*>(QStringLiteral("name"))) {
        if (!name->isVisible() ||
            !name->accessibleName().startsWith(QStringLiteral("Stagecoach"))) {
            continue;
        }
        for (QWidget* up = name->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(name, 0, 200);
                break;
            }
        }
        break;
    }
    at.settle();
    seen(look(at, "project-environment"));
    for (const OutsideName& name : outsideNames()) {
        EXPECT_TRUE(shown.contains(name.what)) << "no page showed the " << name.what << "'s name";
    }
}

}  // namespace
}  // namespace outside_names_tests
}  // namespace quorvane
