#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "QuorvaneApp/desktop/Defaults.hpp"
#include "QuorvaneApp/desktop/NotificationBus.hpp"
#include "QuorvaneApp/shell/DetailArea.hpp"
#include "QuorvaneApp/shell/GrantSecretLocks.hpp"
#include "QuorvaneApp/shell/WindowState.hpp"
#include "QuorvaneApp/workspace/AccountSettingsModel.hpp"
#include "QuorvaneApp/workspace/ServicesNavigation.hpp"
#include "QuorvaneApp/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/navigation/DevelopmentRoutes.hpp"

namespace quorvane::shell {

class ContentView;

// What the main window's content is made of. None of the pointers is owned; each must
// outlive the content.
struct ContentInputs {
    desktop::Defaults* defaults = nullptr;
    desktop::NotificationBus* bus = nullptr;
    WorkspaceModel* model = nullptr;
    ServicesNavigation* nav = nullptr;
    // Absent: the footer reads no account.
    AccountSettingsModel* account = nullptr;
    const DevelopmentRoutes* routes = nullptr;
    // The grant-secret lock handlers registered now, read at each use.
    std::function<std::vector<GrantSecretLocks::Handler>()> lockHandlers;
    // Builds the sidebar column, docked (`overlay` false) or over the compact scrim; absent:
    // a bare column.
    std::function<QWidget*(ContentView& content, QWidget* parent, bool overlay)> makeSidebar;
    // Fills the detail area's page slots; absent: every page shows its bare placeholder.
    std::function<void(DetailArea& detail)> fillPages;
};

// The main window's content: the sidebar and the detail page side by side, or the page
// alone with the sidebar over a scrim when the window is narrow.
class ContentView : public QWidget {
    Q_OBJECT

  public:
    explicit ContentView(ContentInputs inputs, QWidget* parent = nullptr);
    ~ContentView() override;

    WindowState& window() { return *window_; }
    DetailArea& detail() { return *detail_; }
    const ContentInputs& inputs() const { return inputs_; }

  private:
    ContentInputs inputs_;
    WindowState* window_ = nullptr;
    DetailArea* detail_ = nullptr;
};

}  // namespace quorvane::shell
