#pragma once

#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/SettingsSections.hpp"

// The settings window's frame: its size over the main window, the sidebar of groups and
// sections with the selected row, and the heading of the section shown. Pure.
namespace quorvane {

struct SettingsModalContent {
    SettingsModalContent() = delete;

    // From a window of this width on, the sidebar is wide and the page inset generous.
    static constexpr int wideFrom = 900;
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 420;
    // What the window keeps clear of the main window's edges, both sides together.
    static constexpr int margin = 32;

    struct Metrics {
        int width = 0;
        int height = 0;
        int sidebarWidth = 0;
        int contentInset = 0;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    // W = max(width - 32, 560) by H = max(height - 32, 420); the sidebar 260 and the inset
    // 24 below a W of 900, 330 and 48 from it. A size that is not a finite number counts as
    // the smallest window.
    static Metrics metrics(double shellWidth, double shellHeight);

    struct Row {
        SettingsSection section;
        std::string title;
        std::string symbol;
        SettingsTint tint = SettingsTint::info;
        // "<title>. <summary>"
        std::string accessibleName;
        bool selected = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Group {
        SettingsGroup group = SettingsGroup::workspace;
        // Upper-cased: "WORKSPACE".
        std::string label;
        // "Workspace settings".
        std::string accessibleName;
        std::vector<Row> rows;
        friend bool operator==(const Group&, const Group&) = default;
    };
    static std::vector<Group> sidebar(SettingsSection selected);

    struct Heading {
        // The group's name upper-cased.
        std::string groupLabel;
        std::string title;
        std::string summary;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    static Heading heading(SettingsSection section);
};

}  // namespace quorvane
