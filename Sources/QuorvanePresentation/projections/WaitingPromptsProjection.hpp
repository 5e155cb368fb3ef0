#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/WaitingPrompts.hpp"

// What the window says of the prompts that wait for the owner (the owner's queue of prompts,
// as platform::WaitingPrompt lists them): one row each of those the service asked for or this
// process shows and named, in the queue's order, in words true for the step the prompt is
// at, and the summary the sidebar and the support page give. A turn only taken, of which
// nothing is known to be on screen, is no row. Above the rows, the processes the service
// names beside this window (platform::StandingProcess): one that stands as the window in its
// place, those that only say they are the window, and those that present the credential of
// an enrolled agent another process presents too, each by its process id and the program it
// names, so that the owner sees who holds a place and can end it. Pure.
namespace quorvane {

struct WaitingPromptRow {
    // The queue's id, by which the prompt is brought forward.
    std::uint64_t id = 0;
    // What it is about: the operation in the window's words, or what the prompt asks.
    std::string title;
    // Where it stands and what it waits for.
    std::string detail;
    // It is on screen now: the row offers to bring it to the front.
    bool canBringForward = false;
    // "Request code: FE9-9AE", as its prompt shows the code; empty while it has none yet.
    std::string codeLine;

    friend bool operator==(const WaitingPromptRow&, const WaitingPromptRow&) = default;
};

struct WaitingPromptsProjection {
    explicit WaitingPromptsProjection(const std::vector<platform::WaitingPrompt>& prompts,
                                      const std::vector<platform::StandingProcess>& beside = {});

    std::vector<WaitingPromptRow> rows;
    // One sentence for each group of processes beside this window, in the order above.
    std::vector<std::string> holds;

    std::size_t count() const noexcept { return rows.size(); }
    // The sidebar's row: "Pending approvals" while only approvals wait, else what every
    // step is, "Waiting for you".
    std::string sidebarTitle() const;
    // What the sidebar's row says of the prompt on screen; of a notice, with the code of
    // the request it tells of.
    std::string statusLabel() const;

    static constexpr std::string_view heading = "Waiting for your decision";
    static constexpr std::string_view explanation =
        "Each of these waits for you in a Quorvane prompt of its own, on this computer's "
        "screen. Answer it there: Show prompt brings it to the front, and answers nothing.";
    static constexpr std::string_view bringForwardButton = "Show prompt";
    static constexpr std::string_view bringForwardHint =
        "Brings this prompt to the front of the screen. It approves and answers nothing.";

    static constexpr std::string_view approvalsTitle = "Pending approvals";
    static constexpr std::string_view waitingTitle = "Waiting for you";
    static constexpr std::string_view decisionStatus = "Awaiting your decision";
    static constexpr std::string_view passphraseStatus = "Awaiting your passphrase";
    static constexpr std::string_view noticeStatus = "A notice awaits you";

    // The row of one prompt.
    static WaitingPromptRow row(const platform::WaitingPrompt& prompt);
    // The sentences for the processes beside this window.
    static std::vector<std::string> holdLines(const std::vector<platform::StandingProcess>& beside);
    // Process ids named before the rest are counted.
    static constexpr std::size_t mostProcessesNamed = 6;

  private:
    std::vector<platform::WaitingPrompt> prompts_;
};

}  // namespace quorvane
