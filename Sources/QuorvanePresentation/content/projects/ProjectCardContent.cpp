/*
 * Turns a project summary into the finished strings and flags of one grid card.
 * ProjectCardContent::of copies the plain fields, sends each environment through environmentChip
 * in the summary's order, then builds the spoken label last, because that label reuses the name,
 * folder line and status already set.
 */
#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"

#include <string>

namespace quorvane {

FlowChipItem ProjectCardContent::environmentChip(const EnvironmentSummary& environment) {
    FlowChipItem item;
    item.id = environment.id.toString();
    const std::string count = std::to_string(environment.bindingCount);
    item.text = environment.name + " \u00B7 " + count;
    item.tint = environment.isProduction ? FlowChipItem::Tint::danger : FlowChipItem::Tint::neutral;
    const bool local = environment.kind == EnvironmentKind::local;
    // Production outranks the kind here, so a local production environment shows the warning
    // symbol and not the folder; its spoken text still says "local".
    item.symbol = environment.isProduction ? std::string(productionSymbol)
                  : local                  ? std::string("folder")
                                           : std::string("cloud");
    // A cloud production environment "Live" with 1 binding is spoken as "Live, cloud, production,
    // 1 binding"; counts of 0 and 2 both take "bindings".
    item.accessibility = environment.name + ", " + (local ? "local" : "cloud") +
                         (environment.isProduction ? ", production" : "") + ", " + count +
                         " binding" + (environment.bindingCount == 1 ? "" : "s");
    return item;
}

ProjectCardContent ProjectCardContent::of(const ProjectSummary& summary) {
    ProjectCardContent content;
    content.name = summary.name;
    content.folderLine = summary.folder ? *summary.folder : std::string(noFolder);
    content.hasProductionEnvironment = summary.hasProductionEnvironment();
    for (const EnvironmentSummary& environment : summary.environments) {
        content.environments.push_back(environmentChip(environment));
    }
    content.status = summary.status();
    // With no providers the optional stays unset, so the card never shows a bare "Providers: ".
    if (!summary.providers.empty()) {
        std::string line = "Providers: ";
        for (std::size_t index = 0; index < summary.providers.size(); ++index) {
            line += (index == 0 ? "" : ", ") + summary.providers[index].title();
        }
        content.providersLine = std::move(line);
    }
    content.accessibilityLabel =
        content.name + ", " + content.folderLine + ", " + content.status + ".";
    if (content.hasProductionEnvironment) {
        content.accessibilityLabel += " Has a production environment.";
    }
    return content;
}

}  // namespace quorvane
