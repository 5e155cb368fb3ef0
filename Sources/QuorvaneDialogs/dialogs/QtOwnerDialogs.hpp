#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

class QApplication;

// The dialog module's one exported function (see OwnerDialogs::entryPoint).
extern "C" quorvane::OwnerDialogs* quorvane_owner_dialogs(int interfaceVersion);

namespace quorvane {

// The owner's dialogs as Qt widgets, in the module's one application object.
class QtOwnerDialogs final : public OwnerDialogs {
  public:
    // The module's one instance; a process that makes its own application object (the
    // dialogs' tests) hands it to DialogModule::adopt.
    static QtOwnerDialogs& shared();

    bool openApplication(const std::string& platforms) override;
    void serve() override;
    void quit() override;
    void closeApplication() override;
    void post(std::function<void()> job) override;

    void showApproval(const ApprovalTexts::ApprovalPrompt& prompt,
                      NativeApproval::ApprovalAnswer done, std::shared_ptr<PromptClosing> closing,
                      const platform::PromptTurn& turn) override;
    void showPairing(const ApprovalTexts::PairingPrompt& prompt, NativeApproval::PairingAnswer done,
                     std::shared_ptr<PromptClosing> closing,
                     const platform::PromptTurn& turn) override;
    void showPassphrase(const PromptContent& reason, std::unique_ptr<SecretBuffer> typing,
                        PassphraseAnswer done, std::shared_ptr<PromptClosing> closing,
                        const platform::PromptTurn& turn) override;
    void showNotice(const ApprovalTexts::NoticePrompt& notice, std::function<void()> done,
                    std::shared_ptr<PromptClosing> closing,
                    const platform::PromptTurn& turn) override;

    void raise(std::uint64_t turn) override;

    std::shared_ptr<Pasteboard> sessionPasteboard(std::function<void()> beforeQuit) override;

  private:
    // Qt keeps the argument count by reference: both live as long as the application.
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
    int count_ = 0;
    std::unique_ptr<QApplication> application_;
};

}  // namespace quorvane
