#pragma once

#include <optional>

#include "QuorvanePlatform/OwnerPromptQueue.hpp"

namespace quorvane {

// The turn of an approval the owner just gave on a prompt of this process, kept for the
// prompt that goes on with it (its passphrase, or the notice that it did not go through),
// where no service keeps one: the owner's queue keeps nothing on a process's word of its
// own prompt, so the process holds on to the turn it has. That prompt then shows on the
// same turn, under the approval's request code, saying it goes on with it, and nobody
// else's prompt comes between the two.
//
// Only on the thread of a Scope: whoever opens one knows that a prompt of its own follows
// the approval on that thread, and says when none does any more (release()), so the turn is
// never held while nothing is on screen for long.
class KeptApprovalTurn {
  public:
    KeptApprovalTurn() = delete;

    class Scope {
      public:
        // Stands for this thread until it goes.
        Scope();
        // Ends a kept turn no prompt took.
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Nothing goes on with the approval any more: a kept turn no prompt took ends now.
        void release() { kept_.reset(); }

      private:
        friend class KeptApprovalTurn;
        Scope* outer_;
        std::optional<platform::HeldPromptTurn> kept_;
    };

    // Keeps `turn`, on which the owner approved a moment ago, when a scope stands on this
    // thread: true, and `turn` is left holding nothing. False otherwise, `turn` untouched.
    static bool keep(platform::HeldPromptTurn& turn);

    // The turn kept on this thread for the prompt asked now, its prompt() going on with the
    // approval (Follows::itsApproval, the approval's code); none when none is kept, or when
    // the queue took it back meanwhile. Taken once.
    static std::optional<platform::HeldPromptTurn> take();
};

}  // namespace quorvane
