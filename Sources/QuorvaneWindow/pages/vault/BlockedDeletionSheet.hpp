#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"

namespace quorvane::pages {

// Explains why a vault item cannot be deleted while something still points at it, and
// lists those uses. It offers nothing but Close; opening it changes nothing.
class BlockedDeletionSheet : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sheetWidth = 560;

    BlockedDeletionSheet(std::string label, std::vector<std::string> references,
                         std::function<void()> dismiss, QWidget* parent = nullptr);

    // Shows the sheet for `blocked` on `host`; Escape closes it, and `dismissed` runs once
    // the sheet closed itself.
    static SheetHost::Token present(SheetHost& host, const BlockedDeletion& blocked,
                                    std::function<void()> dismissed);

    void closeSheet();

  private:
    std::function<void()> dismiss_;
};

}  // namespace quorvane::pages
