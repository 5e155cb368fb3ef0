#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

class Pasteboard;
class PromptClosing;

// The owner's dialogs and the application object they live in: the one part of the
// program that uses Qt. It is built as a module of its own (see DialogModule), which a
// mode loads on the main thread when its first prompt is to be shown, so that a mode
// that never asks the owner anything never loads Qt, the display libraries or their
// fonts. Only composed words cross into it; it calls nothing of the libraries below the
// application but their headers' inline parts.
//
// Every call but `post` is made on the main thread.
class OwnerDialogs {
  public:
    // The module's one exported function: answers its dialogs for the interface version
    // the caller was built with, null for another.
    static constexpr const char* entryPoint = "quorvane_owner_dialogs";
    static constexpr int interfaceVersion = 5;
    using Entry = OwnerDialogs* (*)(int interfaceVersion);

    // `typed` holds the passphrase exactly as typed while the call runs and is wiped
    // after it.
    using PassphraseAnswer = std::function<void(bool entered, std::span<const std::uint8_t> typed)>;

    // Secure memory the application lends a prompt for what the owner types into it,
    // since the module links none of the application's code and so cannot make any of
    // its own. Zero-filled when lent; wiped when it is destroyed.
    class SecretBuffer {
      public:
        virtual ~SecretBuffer() = default;
        virtual std::span<std::uint8_t> bytes() = 0;
    };

    virtual ~OwnerDialogs() = default;

    // --- The application -----------------------------------------------------------------
    // Makes the application object, trying Qt's platforms in the order `platforms` lists
    // them (separated by ";"); true when one reached a display, false when only the
    // offscreen stand-in opened. Called once.
    virtual bool openApplication(const std::string& platforms) = 0;
    // Runs the application's event loop until `quit`.
    virtual void serve() = 0;
    virtual void quit() = 0;
    // Ends the application object once its loop has returned.
    virtual void closeApplication() = 0;
    // From any thread: queues `job` on the application's loop, after the jobs queued
    // before it. Without an application object the job is dropped.
    virtual void post(std::function<void()> job) = 0;

    // --- The prompts ---------------------------------------------------------------------
    // Each answers once: `done` receives the owner's answer, and any other ending
    // (`closing` closed, the window closed, Escape) is a no. Each is shown on its `turn` of
    // the owner's one queue of prompts, whose words are in what it shows already: it shows
    // the count of requests waiting behind it as the count changes. Its accepting button
    // (Approve, Pair, OK) takes input only once the prompt has been shown, active and
    // unchanged for a moment, and is never the default; shown while the owner works in
    // another program, it asks for attention rather than taking the keyboard.
    virtual void showApproval(const ApprovalTexts::ApprovalPrompt& prompt,
                              NativeApproval::ApprovalAnswer done,
                              std::shared_ptr<PromptClosing> closing,
                              const platform::PromptTurn& turn) = 0;
    virtual void showPairing(const ApprovalTexts::PairingPrompt& prompt,
                             NativeApproval::PairingAnswer done,
                             std::shared_ptr<PromptClosing> closing,
                             const platform::PromptTurn& turn) = 0;
    // `reason` is shown as given: its facts as fixed rows, the action first, then its free
    // text. What the owner types is kept in `typing` alone, so a passphrase longer than it
    // holds is refused, not cut short; what is typed before the prompt takes input is
    // dropped, and the prompt says so.
    virtual void showPassphrase(const PromptContent& reason, std::unique_ptr<SecretBuffer> typing,
                                PassphraseAnswer done, std::shared_ptr<PromptClosing> closing,
                                const platform::PromptTurn& turn) = 0;
    // Tells the owner that a request the owner approved did not go through; `done` runs
    // once when it is closed, however.
    virtual void showNotice(const ApprovalTexts::NoticePrompt& notice, std::function<void()> done,
                            std::shared_ptr<PromptClosing> closing,
                            const platform::PromptTurn& turn) = 0;

    // Brings the prompt shown on `turn` to the front, asking for attention, when one is shown
    // there; whichever process asked, the keyboard stays where it is until the owner moves
    // to the prompt. It answers nothing, and its accepting button waits its moment again.
    virtual void raise(std::uint64_t turn) = 0;

    // The session's clipboard through the application's (see SessionPasteboard);
    // `beforeQuit` runs on the main thread when the application is about to quit.
    virtual std::shared_ptr<Pasteboard> sessionPasteboard(std::function<void()> beforeQuit) = 0;
};

}  // namespace quorvane
