/*
 * Works out the settings window's frame as plain values: sizes from the main window's size, and
 * the sidebar and heading from the section shown. The sidebar and the heading pass a group's raw
 * value through the same upper-casing helper, so one group reads alike in both. Nothing is kept
 * between calls, so a resize or a new selection needs a fresh call.
 */
#include "QuorvanePresentation/content/settings/SettingsModalContent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace settings_modal_content_detail {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters change; the bytes of a multi-byte UTF-8 character fall outside this
        // range and pass through whole.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

int dimension(double given, int margin, int minimum) {
    // NaN would fail both comparisons below and reach the cast to int, which is undefined for it.
    if (!std::isfinite(given)) {
        return minimum;
    }
    const double wanted = std::floor(given) - margin;
    if (wanted <= minimum) {
        return minimum;
    }
    // The cap comes before the cast because converting a double beyond int's range is undefined.
    return wanted >= static_cast<double>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(wanted);
}

}  // namespace settings_modal_content_detail

using namespace settings_modal_content_detail;

SettingsModalContent::Metrics SettingsModalContent::metrics(double shellWidth, double shellHeight) {
    Metrics metrics;
    metrics.width = dimension(shellWidth, margin, minimumWidth);
    metrics.height = dimension(shellHeight, margin, minimumHeight);
    // Tests the width left after the margin: a shell of 931.9 gives 899 and the narrow layout, 932
    // gives 900 and the wide one.
    const bool wide = metrics.width >= wideFrom;
    metrics.sidebarWidth = wide ? 330 : 260;
    metrics.contentInset = wide ? 48 : 24;
    return metrics;
}

std::vector<SettingsModalContent::Group> SettingsModalContent::sidebar(SettingsSection selected) {
    std::vector<Group> groups;
    for (SettingsGroup group : allSettingsGroups) {
        Group block;
        block.group = group;
        block.label = upper(rawValue(group));
        block.accessibleName = std::string(rawValue(group)) + " settings";
        for (SettingsSection section : SettingsSection::sections(group)) {
            Row row;
            row.section = section;
            row.title = std::string(section.title());
            row.symbol = std::string(section.symbol());
            row.tint = section.tint();
            row.accessibleName = row.title + ". " + std::string(section.summary());
            row.selected = section == selected;
            block.rows.push_back(std::move(row));
        }
        groups.push_back(std::move(block));
    }
    return groups;
}

SettingsModalContent::Heading SettingsModalContent::heading(SettingsSection section) {
    return {upper(rawValue(section.group())), std::string(section.title()),
            std::string(section.summary())};
}

}  // namespace quorvane
