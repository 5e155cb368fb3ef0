// What a template gives for an owner's choice of providers: the normalised selection,
// the checklist, rationales, cost texts, starter instruction and agent briefing.

#include <array>
#include <string>
#include <vector>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

namespace project_templates_selection_detail {

// Asks the template's own lists and not the catalog, so an id counts as offered even if no catalog
// row exists for it.
bool offers(const TemplateSlot& slot, std::string_view providerID) {
    if (templateTextEqual(slot.firstChoice, providerID)) {
        return true;
    }
    for (const auto& alternative : slot.alternatives) {
        if (templateTextEqual(alternative, providerID)) {
            return true;
        }
    }
    return false;
}

// The chosen provider of each slot, in slot order, under an already normalised selection.
std::string chosen(const TemplateSelection& normalised, const TemplateSlot& slot) {
    return normalised.provider(slot.role).value_or(slot.firstChoice);
}

// Every non-overlapping occurrence, left to right. The texts are compared in their
// composed form, so canonically equivalent spellings of a placeholder match.
std::string replacingAll(std::string text, const std::string& target,
                         const std::string& replacement) {
    // `find` reports an empty target at `start` itself, so `start` would never advance and the
    // loop would not end.
    if (target.empty()) {
        return text;
    }
    std::string result;
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(target, start);
        if (found == std::string::npos) {
            result.append(text, start, std::string::npos);
            return result;
        }
        result.append(text, start, found - start);
        result.append(replacement);
        // The search resumes behind the match in the source text, so inserted replacements are not
        // scanned again, even if they contain the target. For "a{x}b{x}" and "{x}" the matches are
        // at 1 and 5, and `start` moves from 0 to 4 to 8, where the empty rest is appended.
        start = found + target.size();
    }
}

}  // namespace project_templates_selection_detail

using namespace project_templates_selection_detail;

TemplateSelection ProjectTemplate::defaultSelection() const {
    TemplateSelection selection;
    for (const auto& slot : slots) {
        // Choices are keyed by role, so if two slots shared a role the later one would set the
        // entry.
        selection.choices.insert_or_assign(slot.role, slot.firstChoice);
    }
    return selection;
}

// The result is built from the template's slots and not from the caller's entries: roles the
// template lacks fall away, and each slot's role gets an entry. Normalising the result again
// changes nothing, which lets `agentBriefing` hand its selection to methods that normalise for
// themselves.
TemplateSelection ProjectTemplate::normalised(const TemplateSelection& selection) const {
    TemplateSelection result;
    for (const auto& slot : slots) {
        auto pick = selection.provider(slot.role);
        if (pick && offers(slot, *pick)) {
            // The caller's spelling of the id is kept, not the slot's, so later comparisons must
            // go through `templateTextEqual` and not compare bytes.
            result.choices.insert_or_assign(slot.role, *pick);
        } else {
            result.choices.insert_or_assign(slot.role, slot.firstChoice);
        }
    }
    return result;
}

std::vector<TemplateChecklistItem> ProjectTemplate::checklistFor(
    const TemplateSelection& selection) const {
    const TemplateSelection normal = normalised(selection);
    std::vector<TemplateChecklistItem> rows;
    for (const auto& row : checklist) {
        // A row applies to one provider only if it names both a slot and a provider. With either
        // missing it is kept for any selection.
        if (!row.slot || !row.providerID) {
            rows.push_back(row);
            continue;
        }
        // A role the template lacks has no entry, so a row written for a provider there
        // never applies.
        auto pick = normal.provider(*row.slot);
        if (pick && templateTextEqual(*pick, *row.providerID)) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<TemplateChecklistItem> ProjectTemplate::defaultChecklist() const {
    return checklistFor(defaultSelection());
}

std::vector<TemplateSlotRationale> ProjectTemplate::rationales(
    const TemplateSelection& selection) const {
    const TemplateSelection normal = normalised(selection);
    std::vector<TemplateSlotRationale> result;
    result.reserve(slots.size());
    for (const auto& slot : slots) {
        std::string provider = chosen(normal, slot);
        // The rationale must be looked up before the next line moves `provider` away.
        auto rationale = slot.rationale(provider);
        result.push_back(TemplateSlotRationale{slot, std::move(provider), std::move(rationale)});
    }
    return result;
}

TemplateCostLine ProjectTemplate::cost(const TemplateSelection& selection) const {
    const TemplateSelection normal = normalised(selection);
    // One list per cost scale, where `figures[i]` belongs to `allTemplateCostScales[i]`. That list
    // must hold no more than three scales, in the order hobby, launch, growth, because the lines
    // below assign by fixed index.
    std::array<std::vector<TemplateCostFigure>, 3> figures;
    for (const auto& slot : slots) {
        auto contribution = slot.costContribution(chosen(normal, slot));
        // A slot with no known cost for the chosen provider adds neither an amount nor a note, so
        // the totals leave it out silently.
        if (!contribution) {
            continue;
        }
        for (std::size_t i = 0; i < allTemplateCostScales.size(); ++i) {
            figures[i].push_back(contribution->figure(allTemplateCostScales[i]));
        }
    }
    TemplateCostLine line;
    line.hobby = TemplateCostLine::line(figures[0]);
    line.launch = TemplateCostLine::line(figures[1]);
    line.growth = TemplateCostLine::line(figures[2]);
    line.checkedOn = costCheckedOn;
    return line;
}

TemplateCostLine ProjectTemplate::cost() const {
    return cost(defaultSelection());
}

std::string ProjectTemplate::starterInstruction(const TemplateSelection& selection) const {
    const TemplateSelection normal = normalised(selection);
    // `replacingAll` compares bytes, so the template and each placeholder are both composed before
    // the search.
    std::string text = template_text::composed(starterInstructionTemplate);
    for (const auto& slot : slots) {
        const std::string provider = chosen(normal, slot);
        // A provider without a phrase of its own appears under its plain id. Phrases are inserted
        // one slot after another, so a later slot's pass also reads the phrases already put in.
        const std::string phrase = slot.instructionPhrase(provider).value_or(provider);
        text =
            replacingAll(std::move(text), template_text::composed(placeholder(slot.role)), phrase);
    }
    return text;
}

std::string ProjectTemplate::starterInstruction() const {
    return starterInstruction(defaultSelection());
}

std::string ProjectTemplate::agentBriefing(const TemplateSelection& selection) const {
    const TemplateSelection normal = normalised(selection);
    std::vector<std::string> lines;
    lines.push_back(starterInstruction(normal));
    // Empty entries become blank lines once the list is joined with line breaks, and so separate
    // the sections.
    lines.emplace_back();
    lines.emplace_back("Stack for this project:");
    for (const auto& slot : slots) {
        lines.push_back("- " + slot.role + ": " + chosen(normal, slot));
    }
    lines.emplace_back();
    lines.emplace_back("Secure-by-default checklist:");
    for (const auto& row : checklistFor(normal)) {
        std::string line = "- ";
        if (row.slot) {
            line += *row.slot + ": ";
        }
        line += row.text;
        line += row.enforcedByQuorvane ? " [enforced by Quorvane]"
                                       : " [you apply this in the provider's dashboard]";
        lines.push_back(std::move(line));
    }
    lines.emplace_back();
    lines.emplace_back(
        "Ask Quorvane for every credential through its local MCP server under an approval. "
        "Never write a credential into a file, a prompt, a log, a URL or a command argument.");
    return platform::text::joined(lines, "\n");
}

std::string ProjectTemplate::agentBriefing() const {
    return agentBriefing(defaultSelection());
}

// --- Cost line texts -------------------------------------------------------------------

std::string TemplateCostLine::line(const std::vector<TemplateCostFigure>& figures) {
    std::int64_t total = 0;
    std::vector<std::string> notes;
    for (const auto& figure : figures) {
        // The amount is added before the note is examined, so a figure without a note still counts
        // towards the total.
        total += figure.cents;
        if (!figure.note || figure.note->empty()) {
            continue;
        }
        bool seen = false;
        for (const auto& note : notes) {
            seen = seen || templateTextEqual(note, *figure.note);
        }
        // Slots often repeat a note, so each distinct one is listed once, in order of first
        // appearance and in its first spelling.
        if (!seen) {
            notes.push_back(*figure.note);
        }
    }
    const std::string joinedNotes = platform::text::joined(notes, ", ");
    if (total != 0) {
        // Adding 50 before the integer division rounds to the nearest dollar: 2549 cents give $25
        // and 2550 give $26.
        std::string text = "about $" + std::to_string((total + 50) / 100) + "/mo";
        if (!notes.empty()) {
            text += " " + joinedNotes;
        }
        return text;
    }
    // A zero total, which an empty list also gives, reads "Free to start" only if no note
    // qualifies it; otherwise the notes follow the $0.
    if (notes.empty()) {
        return "Free to start";
    }
    return "$0 infrastructure " + joinedNotes;
}

// Joins the hobby and launch figures only; the growth line has to be read from its own field.
std::string TemplateCostLine::display() const {
    return hobby + " \u00B7 " + launch + " at launch scale (checked " + checkedOn + ")";
}

// `cost` copies `costCheckedOn` without testing it, so callers that depend on the date must ask
// here.
bool TemplateCostLine::hasWellFormedDate() const {
    return template_text::isLexicalISODay(checkedOn);
}

}  // namespace quorvane
