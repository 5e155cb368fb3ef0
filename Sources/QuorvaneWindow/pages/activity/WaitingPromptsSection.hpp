#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"

// The Activity & Approvals sheet's "Waiting for your decision" panel: above, a row for each
// group of processes the service names beside this window (one that stands as the window,
// those that say they are, those that present an enrolled agent's credential with another);
// then what the prompts' rows are and one row for each prompt that waits for the owner, in
// the owner's queue's order, and on the row of the one on screen a button that has it
// brought to the front. Nothing in it answers a prompt.
namespace quorvane::pages {

class WaitingPromptsSection : public QWidget {
  public:
    // `bringForward` is called with a prompt's id when its button is pressed.
    WaitingPromptsSection(const WaitingPromptsProjection& waiting,
                          std::function<void(std::uint64_t id)> bringForward,
                          QWidget* parent = nullptr);
};

}  // namespace quorvane::pages
