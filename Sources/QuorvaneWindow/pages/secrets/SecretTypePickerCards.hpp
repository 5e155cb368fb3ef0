#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

class QGridLayout;

// The grid of large cards, one per kind of item the owner can add, under "What do you
// want to keep here?". A press reports the card's type and does nothing else: the host
// records it and opens the typed add sheet.
namespace quorvane::pages {

class SecretTypeCardButton : public kit::CardButton {
  public:
    SecretTypeCardButton(const VaultItemType& type, QWidget* parent = nullptr);
    const VaultItemType& type() const { return type_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VaultItemType type_;
};

class SecretTypePickerCards : public QWidget {
  public:
    SecretTypePickerCards(bool compact, std::function<void(const VaultItemType&)> choose,
                          QWidget* parent = nullptr);

    // The cards in the order of the item types.
    const std::vector<SecretTypeCardButton*>& cards() const { return cards_; }
    QGridLayout* grid() const { return grid_; }

  private:
    QGridLayout* grid_;
    std::vector<SecretTypeCardButton*> cards_;
};

}  // namespace quorvane::pages
