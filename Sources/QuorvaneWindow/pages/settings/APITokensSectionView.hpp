#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "QuorvaneWindow/pages/settings/SettingsSectionPages.hpp"
#include "QuorvanePresentation/content/settings/APITokensSectionContent.hpp"

namespace quorvane::pages {

// The API tokens section: the owner's tokens as the tokens model lists them, the new-token
// and issued-token sheets and the revoke confirmation over the settings window, the scope
// table and how a token is used. Every token fact comes from the model, which outlives the
// page, so an issued token or a pending revocation survives a visit to another section.
class APITokensSectionView : public SettingsSectionPage {
  public:
    // `isLinked` is carried as the window passed it; the listing's state alone decides what
    // shows. `onOpenSecurity` switches the window to Security; `showsDraft` raises the
    // new-token sheet at once.
    APITokensSectionView(SettingsPageContext context, bool isLinked,
                         std::function<void()> onOpenSecurity, bool showsDraft,
                         QWidget* parent = nullptr);
    ~APITokensSectionView() override;

    bool showsDraft() const { return showsDraft_; }
    bool isLinked() const { return isLinked_; }
    // The sheet on show over the window for the issued token.
    QWidget* issuedSheet() const { return issued_; }

  private:
    void modelChanged(unsigned aspects);
    void refresh();
    void startDraft();
    void syncSheets();

    bool isLinked_;
    std::function<void()> onOpenSecurity_;
    bool showsDraft_;
    QPointer<QWidget> draft_;
    quint64 draftToken_ = 0;
    QPointer<QWidget> issued_;
    std::string issuedID_;
    quint64 issuedToken_ = 0;
    std::optional<std::string> revokeID_;
    quint64 revokeToken_ = 0;
};

}  // namespace quorvane::pages
