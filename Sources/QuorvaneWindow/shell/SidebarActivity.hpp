#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/kit/KeyedRows.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// The two parts of the sidebar that summarise what agents do: the agents section (the
// enrolled clients, the active grants and the setup shortcuts, under the Agents page) and
// the Activity & Approvals section every layout shows. Neither keeps state: both are
// rebuilt from the workspace's document, what waits for the owner and the sidebar search, and
// act only by moving the window.
namespace quorvane::shell {

// How the sections' rows move the window.
struct SidebarSectionActions {
    // Presents the Activity & Approvals sheet.
    std::function<void()> openActivity;
    // Makes the Agents page current.
    std::function<void()> openAgentsPage;
    // Presents the settings at a section.
    std::function<void(SettingsSection)> openSettings;
};

// A row as a section lists it, under the identity its widget is kept by.
struct KeyedSidebarRow {
    std::string key;
    SidebarRowFields fields;
};

// What one section shows.
struct SidebarSectionContent {
    QString title;
    std::optional<std::int64_t> count;
    std::vector<KeyedSidebarRow> rows;
};

// The one-line summary of the work waiting: "N waiting" (the prompts `waiting` lists),
// "N provisioning" and "N active grant(s)", those not zero, joined by " · "; none when
// nothing waits.
std::optional<QString> badgeSubtitle(const ActivityProjection& activity,
                                     const WaitingPromptsProjection& waiting);

// The Activity & Approvals section: the Activity row, then the row of what waits for the
// owner (the prompts of the owner's queue `waiting` lists), the provisioning requests and
// the active grants rows while there are any. Every row opens the Activity & Approvals
// sheet. `auditCount` is the number of audit events of the document the sheet lists.
SidebarSectionContent activitySectionContent(const ActivityProjection& activity,
                                             const WaitingPromptsProjection& waiting,
                                             std::size_t auditCount,
                                             const SidebarSectionActions& actions);

// The agents section: "Enrolled clients" (the clients whose name holds the trimmed query,
// counted before filtering), "Grants" and "Setup".
std::vector<SidebarSectionContent> agentsSectionContent(const QuorvaneMetadata& state,
                                                        const ActivityProjection& activity,
                                                        std::string_view query,
                                                        const SidebarSectionActions& actions);

// A section whose rows are kept by key, so a row that stays keeps its focus and pulse
// across a refresh.
class SidebarKeyedSection : public SidebarSection {
    Q_OBJECT
  public:
    explicit SidebarKeyedSection(const SidebarSectionContent& content, QWidget* parent = nullptr);
    void apply(const SidebarSectionContent& content);
    // The row shown for `key`, or null.
    SidebarRow* row(const std::string& key) const;
    std::vector<SidebarRow*> rows() const;

  private:
    kit::KeyedRowList list_;
    std::vector<std::string> keys_;
};

// A column of keyed sections, one per content, rebuilt when their titles change.
class SidebarSectionColumn : public QWidget {
    Q_OBJECT
  public:
    SidebarSectionColumn(int spacing, QWidget* parent = nullptr);
    void apply(const std::vector<SidebarSectionContent>& contents);
    const std::vector<SidebarKeyedSection*>& sections() const { return sections_; }

  private:
    std::vector<SidebarKeyedSection*> sections_;
};

}  // namespace quorvane::shell
