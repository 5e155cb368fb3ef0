/*
 * Turns the queue of waiting prompts, and the processes beside this window, into finished text for
 * display. The constructor first has holdLines word the processes, then walks the prompts once,
 * storing each one it keeps next to the row built from it. row joins a title to one of two
 * details, chosen by whether the prompt is on screen. sidebarTitle and statusLabel compute their
 * text on each call from the stored prompts, so they speak only of prompts that were given a row.
 */
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProcessNames.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

namespace {

using platform::PromptKind;

// The operation in the words the window names it by everywhere, or `otherwise`.
std::string about(const platform::WaitingPrompt& prompt, std::string_view otherwise) {
    // An empty subject never reaches operationTitle; the caller's fallback words stand in for it.
    return prompt.subject.empty() ? std::string(otherwise)
                                  : ReceiptLine::operationTitle(prompt.subject);
}

// Pairing has a fixed title and ignores the subject. The switch has no default, so a compiler that
// warns of unhandled enumerators points here when a kind is added; shownDetail and inLineDetail
// need words for it too.
std::string titleOf(const platform::WaitingPrompt& prompt) {
    switch (prompt.kind) {
        case PromptKind::approval:
            return about(prompt, "An approval");
        case PromptKind::passphrase:
            return about(prompt, "Quorvane passphrase");
        case PromptKind::pairing:
            return "Agent pairing";
        case PromptKind::notice:
            return about(prompt, "A request you approved");
        case PromptKind::prompt:
            break;
    }
    return "A Quorvane prompt";
}

std::string shownDetail(const platform::WaitingPrompt& prompt) {
    switch (prompt.kind) {
        case PromptKind::approval:
            return "Waiting for your approval in its prompt.";
        case PromptKind::passphrase:
            // A subject means the passphrase is asked for a named operation, so the sentence can
            // say that step was approved. Without one there is nothing to call approved.
            return prompt.subject.empty() ? "Waiting for your passphrase in its prompt."
                                          : "Approved: waiting for your passphrase in its prompt.";
        case PromptKind::pairing:
            return "Waiting for the pairing code in its prompt.";
        case PromptKind::notice:
            return "Approved, but it did not go through: its notice waits for you to read it.";
        case PromptKind::prompt:
            break;
    }
    // A prompt of this process's own, of which the queue knows no more.
    return "Waiting for your answer in its prompt.";
}

// Unlike shownDetail, this does not look at the subject: a passphrase prompt still in line reads
// the same with or without one.
std::string inLineDetail(const platform::WaitingPrompt& prompt) {
    switch (prompt.kind) {
        case PromptKind::approval:
            return "Next in line: its approval prompt opens once the one on screen is answered.";
        case PromptKind::passphrase:
            return "Next in line: its passphrase prompt opens once the one on screen is "
                   "answered.";
        case PromptKind::pairing:
            return "Next in line: its pairing prompt opens once the one on screen is answered.";
        case PromptKind::notice:
            return "Approved, but it did not go through: its notice opens once the prompt on "
                   "screen is answered.";
        case PromptKind::prompt:
            break;
    }
    return "Next in line: its prompt opens once the one on screen is answered.";
}

using platform::StandingProcess;

// The processes by their ids, those that name one program together: "processes 4242 and
// 4243 (python3); 4250 (holder)". The program is the process's own word for itself.
std::string named(const std::vector<const StandingProcess*>& processes) {
    return processesByProgram(
        processes, [](const StandingProcess& process) { return shownName(process.program); },
        WaitingPromptsProjection::mostProcessesNamed);
}

}  // namespace

std::vector<std::string> WaitingPromptsProjection::holdLines(
    const std::vector<StandingProcess>& beside) {
    std::vector<std::string> lines;
    // These pointers lead into beside and are used only during this call; what is returned is text
    // that owns its characters.
    std::vector<const StandingProcess*> standing;
    std::vector<const StandingProcess*> claiming;
    std::vector<std::string> clients;
    for (const StandingProcess& process : beside) {
        if (process.place == StandingProcess::Place::window) {
            (process.stands ? standing : claiming).push_back(&process);
        } else if (std::find(clients.begin(), clients.end(), process.client) == clients.end()) {
            // Keeps each client once, in order of first appearance: entries for a, b, a give a, b,
            // and the sentences below follow that order.
            clients.push_back(process.client);
        }
    }
    if (!standing.empty()) {
        lines.push_back("Another process stands as Quorvane's window: " + named(standing) +
                        ". Its prompts go before your agents' and it reads every request that "
                        "waits, while this window lists only its own. If you did not open it as "
                        "Quorvane's window, end it.");
    }
    // One claimant gets a singular sentence without a count, two or more get the count and plural
    // wording, and none adds no line.
    if (claiming.size() == 1) {
        lines.push_back("Another process says it is Quorvane's window: " + named(claiming) +
                        ". Its prompts wait with those of the callers you did not enroll. If you "
                        "did not open it, end it.");
    } else if (!claiming.empty()) {
        lines.push_back(std::to_string(claiming.size()) +
                        " other processes say they are Quorvane's window: " + named(claiming) +
                        ". Their prompts wait with those of the callers you did not enroll. If "
                        "you did not open them, end them.");
    }
    // Goes through beside again for each client. Processes are matched on the raw client value,
    // and shownName is applied only to the printed text, so two clients that look alike when shown
    // still get separate sentences.
    for (const std::string& client : clients) {
        std::vector<const StandingProcess*> first;
        std::vector<const StandingProcess*> others;
        for (const StandingProcess& process : beside) {
            if (process.place == StandingProcess::Place::client && process.client == client) {
                (process.stands ? first : others).push_back(&process);
            }
        }
        // The count covers both groups: one process that stands and two that wait give "3
        // processes present", then the one that stands, then the two with "wait".
        std::string line = std::to_string(first.size() + others.size()) +
                           " processes present the credential of the agent \u201C" +
                           shownName(client) + "\u201D: ";
        // With no process standing as the agent, this clause is left out and the sentence goes
        // straight to those that wait.
        if (!first.empty()) {
            line += named(first) + " stands as that agent, and ";
        }
        line += named(others) + (others.size() == 1 ? " waits" : " wait") +
                " with the callers you did not enroll. If one of them is not that agent, a "
                "program read the agent's credential: end it, and enroll the agent again.";
        lines.push_back(std::move(line));
    }
    return lines;
}

// Also called by behindAnotherPrompt in the window place notice, with whichever prompt is on
// screen. It therefore has to give words for PromptKind::prompt as well, though the constructor
// makes no row of that kind.
WaitingPromptRow WaitingPromptsProjection::row(const platform::WaitingPrompt& prompt) {
    WaitingPromptRow row;
    row.id = prompt.id;
    row.title = titleOf(prompt);
    // The detail and canBringForward follow the same flag, so a row that says "Next in line" does
    // not offer to bring its prompt forward.
    row.detail = prompt.shown ? shownDetail(prompt) : inLineDetail(prompt);
    row.canBringForward = prompt.shown;
    if (!prompt.requestCode.empty()) {
        // The words the prompts show the code in, so the owner matches the row to its prompt.
        row.codeLine = std::string(ApprovalTexts::requestCodeLabel.text()) + ": " + prompt.requestCode;
    }
    return row;
}

WaitingPromptsProjection::WaitingPromptsProjection(
    const std::vector<platform::WaitingPrompt>& prompts,
    const std::vector<platform::StandingProcess>& beside)
    : holds(holdLines(beside)) {
    // Only what the service asked for, or what this process shows and named: a turn that
    // was only taken (this process's, not yet shown) is no request, and nothing on screen.
    for (const platform::WaitingPrompt& prompt : prompts) {
        if (prompt.kind != PromptKind::prompt) {
            // A copy is kept so the summaries do not depend on the caller's vector. It is added
            // together with its row, so both lists start out with the same prompts in the same
            // order.
            prompts_.push_back(prompt);
            rows.push_back(row(prompt));
        }
    }
}

// A pairing counts as an approval here: an approval and a pairing give "Pending approvals", and a
// passphrase beside them changes it to "Waiting for you". With no prompts all_of is true, so the
// approvals title is returned.
std::string WaitingPromptsProjection::sidebarTitle() const {
    const bool approvals =
        std::all_of(prompts_.begin(), prompts_.end(), [](const platform::WaitingPrompt& prompt) {
            return prompt.kind == PromptKind::approval || prompt.kind == PromptKind::pairing;
        });
    return std::string(approvals ? approvalsTitle : waitingTitle);
}

// Speaks of the first stored prompt that is on screen; prompts still in line do not affect it.
std::string WaitingPromptsProjection::statusLabel() const {
    const auto shown = std::find_if(prompts_.begin(), prompts_.end(),
                                    [](const platform::WaitingPrompt& prompt) { return prompt.shown; });
    if (shown != prompts_.end()) {
        if (shown->kind == PromptKind::passphrase) {
            return std::string(passphraseStatus);
        }
        // With the code FE9-9AE this reads "A notice awaits you, request code FE9-9AE".
        if (shown->kind == PromptKind::notice) {
            return shown->requestCode.empty()
                       ? std::string(noticeStatus)
                       : std::string(noticeStatus) + ", request code " + shown->requestCode;
        }
    }
    // Reached when no stored prompt is on screen, and also when the one shown is an approval or a
    // pairing.
    return std::string(decisionStatus);
}

}  // namespace quorvane
