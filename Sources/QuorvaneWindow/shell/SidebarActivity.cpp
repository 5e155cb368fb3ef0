/*
 * Turns projections of the workspace into plain section descriptions, then keeps sidebar widgets
 * matching them. The content functions create no widgets: they return titles, counts and keyed
 * rows whose actions hold copies of the window callbacks. A SidebarSectionColumn takes the
 * descriptions, updates its sections in place while their titles match and rebuilds them
 * otherwise. Each SidebarKeyedSection hands its rows to a keyed list, so a key must be unique
 * within its section and stay the same between refreshes for a row to keep its widget.
 */
#include "QuorvaneWindow/shell/SidebarActivity.hpp"

#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::shell {

namespace sidebar_activity_detail {

QString activityNumber(std::size_t value) { return QString::number(static_cast<qulonglong>(value)); }

// Runs the action held when the row was built; an absent one does nothing.
std::function<void()> run(const std::function<void()>& action) {
    // The lambda owns a copy of the action, so a row may outlive the SidebarSectionActions it was
    // built from. The test matters because calling an empty std::function throws
    // std::bad_function_call.
    return [action] {
        if (action) {
            action();
        }
    };
}

// Binds one settings section to the callback, which gives a row the argument-free action it needs.
std::function<void()> openSettings(const SidebarSectionActions& actions,
                                   SettingsSection section) {
    return [open = actions.openSettings, section] {
        if (open) {
            open(section);
        }
    };
}

// Sets the fields the rows here have in common; the caller adds count, status and subtitle where
// they apply. With showsActions true, SidebarRow puts an ellipsis menu beside the title.
SidebarRowFields rowFields(QString title, bool showsActions, std::function<void()> action) {
    SidebarRowFields fields;
    fields.title = std::move(title);
    fields.showsActions = showsActions;
    fields.action = std::move(action);
    return fields;
}

CountNoun grantNoun() { return {QStringLiteral("grant"), QStringLiteral("grants")}; }

}  // namespace sidebar_activity_detail

using sidebar_activity_detail::activityNumber;
using sidebar_activity_detail::grantNoun;
using sidebar_activity_detail::rowFields;

std::optional<QString> badgeSubtitle(const ActivityProjection& activity,
                                     const WaitingPromptsProjection& waiting) {
    // The order is fixed and a zero count adds nothing: 2 prompts, no provisioning requests and 1
    // grant give "2 waiting · 1 active grant".
    QStringList parts;
    if (const std::size_t pending = waiting.count(); pending >= 1) {
        parts.append(activityNumber(pending) + QStringLiteral(" waiting"));
    }
    if (const std::size_t provisioning = activity.openProvisioningCount(); provisioning >= 1) {
        parts.append(activityNumber(provisioning) + QStringLiteral(" provisioning"));
    }
    if (const std::size_t grants = activity.activeGrantCount(); grants >= 1) {
        parts.append(activityNumber(grants) +
                     (grants == 1 ? QStringLiteral(" active grant") : QStringLiteral(" active grants")));
    }
    // With nullopt the row's spoken text leaves the subtitle out; an empty string would add an
    // empty part between commas.
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

SidebarSectionContent activitySectionContent(const ActivityProjection& activity,
                                             const WaitingPromptsProjection& waiting,
                                             std::size_t auditCount,
                                             const SidebarSectionActions& actions) {
    const auto open = sidebar_activity_detail::run(actions.openActivity);
    // The section itself has no count, so its header shows the title alone; the audit count goes
    // on the Activity row.
    SidebarSectionContent content{QStringLiteral("Activity & Approvals"), std::nullopt, {}};

    SidebarRowFields overview = rowFields(QStringLiteral("Activity"), false, open);
    // The row button paints only the dot, title and count, so this text reaches the owner through
    // the row's accessible name.
    overview.subtitle = badgeSubtitle(activity, waiting);
    overview.statusLabel = overview.subtitle;
    // Set even when zero, so an empty audit log shows 0, whereas the rows below are left out at
    // zero.
    overview.count = static_cast<std::int64_t>(auditCount);
    overview.countNoun = {QStringLiteral("event"), QStringLiteral("events")};
    // Waiting requests colour the row before grants do; provisioning requests never do.
    if (waiting.count() >= 1) {
        overview.statusColor = kit::V::warning;
    } else if (activity.activeGrantCount() >= 1) {
        overview.statusColor = kit::V::accent;
    }
    content.rows.push_back({"activity", std::move(overview)});

    const CountNoun requests{QStringLiteral("request"), QStringLiteral("requests")};

    if (waiting.count() >= 1) {
        // Counted and named from the owner's queue, from the moment each prompt is asked,
        // in the words of the step on screen.
        SidebarRowFields pending = rowFields(qText(waiting.sidebarTitle()), false, open);
        pending.count = static_cast<std::int64_t>(waiting.count());
        pending.countNoun = requests;
        pending.statusColor = kit::V::warning;
        pending.statusLabel = qText(waiting.statusLabel());
        content.rows.push_back({"pending", std::move(pending)});
    }
    if (activity.openProvisioningCount() >= 1) {
        SidebarRowFields provisioning =
            rowFields(QStringLiteral("Provisioning requests"), false, open);
        provisioning.count = static_cast<std::int64_t>(activity.openProvisioningCount());
        provisioning.countNoun = requests;
        provisioning.statusColor = kit::V::warning;
        // front() needs a non-empty list, which the count test above stands for. The label
        // describes the first request alone, however many are open.
        provisioning.statusLabel =
            qText(activity.openProvisioningRequests.front().remainingLabel());
        content.rows.push_back({"provisioning", std::move(provisioning)});
    }
    if (activity.activeGrantCount() >= 1) {
        SidebarRowFields grants = rowFields(QStringLiteral("Active grants"), false, open);
        grants.count = static_cast<std::int64_t>(activity.activeGrantCount());
        grants.countNoun = grantNoun();
        // One grant that includes production decides the colour of the whole row: with 3 grants,
        // one of them for production, the count reads 3 and the dot takes the danger colour.
        const bool production =
            std::any_of(activity.activeGrants.begin(), activity.activeGrants.end(),
                        [](const GrantSummary& grant) { return grant.includesProduction; });
        grants.statusColor = production ? QColor(kit::V::danger) : QColor(kit::V::accent);
        grants.statusLabel = qText(activity.activeGrants.front().remainingLabel());
        content.rows.push_back({"grants", std::move(grants)});
    }
    return content;
}

std::vector<SidebarSectionContent> agentsSectionContent(const QuorvaneMetadata& state,
                                                        const ActivityProjection& activity,
                                                        std::string_view query,
                                                        const SidebarSectionActions& actions) {
    // Trimming first makes a query of blanks count as empty, so it hides no client.
    const QString trimmed = qText(query).trimmed();
    // With 5 clients and a query that matches 2, the header still reads 5 above two rows.
    SidebarSectionContent clients{QStringLiteral("Enrolled clients"),
                                  static_cast<std::int64_t>(state.enrolledClients.size()),
                                  {}};
    for (const EnrolledClient& client : state.enrolledClients) {
        // The query is matched against the name as the row shows it, ignoring case. The host label
        // is not searched.
        const QString name = kit::shownName(client.displayName);
        if (!trimmed.isEmpty() && !name.contains(trimmed, Qt::CaseInsensitive)) {
            continue;
        }
        // Choosing a client shows the Agents page; it picks no client there.
        SidebarRowFields fields =
            rowFields(name, true, sidebar_activity_detail::run(actions.openAgentsPage));
        if (client.hostLabel) {
            fields.subtitle = kit::shownName(*client.hostLabel);
        }
        // A revoked client stays listed; every other status reads as Active.
        const bool revoked = client.status == EnrolledClientStatus::revoked;
        fields.statusColor = revoked ? QColor(kit::V::warning) : QColor(kit::V::accent);
        fields.statusLabel = revoked ? QStringLiteral("Revoked") : QStringLiteral("Active");
        // Keyed by id and not by name, so a renamed client keeps its row and two clients of the
        // same name stay apart.
        clients.rows.push_back({client.id.toString(), std::move(fields)});
    }

    const auto grantCount = static_cast<std::int64_t>(activity.activeGrantCount());
    // The query does not affect this section or Setup. The row is present even without grants,
    // then with a count of 0 and no dot.
    SidebarSectionContent grants{QStringLiteral("Grants"), grantCount, {}};
    SidebarRowFields active = rowFields(QStringLiteral("Active grants"), true,
                                        sidebar_activity_detail::run(actions.openActivity));
    active.count = grantCount;
    active.countNoun = grantNoun();
    if (grantCount >= 1) {
        active.statusColor = kit::V::accent;
    }
    grants.rows.push_back({"active-grants", std::move(active)});

    SidebarSectionContent setup{QStringLiteral("Setup"), std::nullopt, {}};
    setup.rows.push_back(
        {"mcp-setup", rowFields(QStringLiteral("MCP setup"), true,
                                sidebar_activity_detail::openSettings(actions, SettingsSection::mcp))});
    setup.rows.push_back(
        {"runtime-delivery",
         rowFields(QStringLiteral("Runtime delivery"), true,
                   sidebar_activity_detail::openSettings(actions, SettingsSection::runtimeDelivery))});

    // Every call returns the same three titles in the same order, which lets
    // SidebarSectionColumn::apply update its sections in place.
    std::vector<SidebarSectionContent> sections;
    sections.push_back(std::move(clients));
    sections.push_back(std::move(grants));
    sections.push_back(std::move(setup));
    return sections;
}

// --- Widgets ----------------------------------------------------------------------------

SidebarKeyedSection::SidebarKeyedSection(const SidebarSectionContent& content, QWidget* parent)
    : SidebarSection(content.title, content.count, parent), list_(contentLayout()) {
    // The base class is constructed before list_, so the content layout exists when the list
    // receives it. The header has its title and count already; this adds the rows.
    apply(content);
}

// Brings the count and the rows in line with `content`. The title is not touched, so a new title
// needs a new section, which SidebarSectionColumn takes care of.
void SidebarKeyedSection::apply(const SidebarSectionContent& content) {
    setCount(content.count);
    std::vector<std::string> keys;
    keys.reserve(content.rows.size());
    for (const KeyedSidebarRow& row : content.rows) {
        keys.push_back(row.key);
    }
    // The search result is dereferenced unchecked, so the key must come from `content`. If two
    // rows shared a key, both would get the first one's fields.
    const auto fieldsOf = [&content](const std::string& key) -> const SidebarRowFields& {
        return std::find_if(content.rows.begin(), content.rows.end(),
                            [&key](const KeyedSidebarRow& row) { return row.key == key; })
            ->fields;
    };
    list_.apply(
        keys, [&fieldsOf](const std::string& key) -> QWidget* { return new SidebarRow(fieldsOf(key)); },
        [&fieldsOf](QWidget* widget, const std::string& key, int) {
            // The cast relies on the list holding only widgets made by the callback above.
            static_cast<SidebarRow*>(widget)->setFields(fieldsOf(key));
        });
    // Moved only after the list has read the keys. The stored order is the one rows() follows.
    keys_ = std::move(keys);
}

SidebarRow* SidebarKeyedSection::row(const std::string& key) const {
    return static_cast<SidebarRow*>(list_.find(key));
}

std::vector<SidebarRow*> SidebarKeyedSection::rows() const {
    std::vector<SidebarRow*> shown;
    for (const std::string& key : keys_) {
        if (SidebarRow* found = row(key)) {
            shown.push_back(found);
        }
    }
    return shown;
}

SidebarSectionColumn::SidebarSectionColumn(int spacing, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarSectionColumn::apply(const std::vector<SidebarSectionContent>& contents) {
    // Titles are compared by position, so a reordering counts as a change too. The sizes are
    // compared first because this std::equal has no end for its second range.
    const bool sameTitles =
        sections_.size() == contents.size() &&
        std::equal(sections_.begin(), sections_.end(), contents.begin(),
                   [](const SidebarKeyedSection* section, const SidebarSectionContent& content) {
                       return section->header()->title() == content.title;
                   });
    if (!sameTitles) {
        for (SidebarKeyedSection* section : sections_) {
            // Hidden at once so old and new sections are not seen together, but destroyed later,
            // because this can run inside a click on one of their rows.
            section->hide();
            section->deleteLater();
        }
        sections_.clear();
        for (const SidebarSectionContent& content : contents) {
            auto* section = new SidebarKeyedSection(content, this);
            layout()->addWidget(section);
            sections_.push_back(section);
        }
        // The new sections took their content in the constructor, so nothing is left to apply.
        return;
    }
    for (std::size_t index = 0; index < contents.size(); ++index) {
        sections_[index]->apply(contents[index]);
    }
}

}  // namespace quorvane::shell
