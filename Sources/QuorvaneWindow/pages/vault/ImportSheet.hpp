#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/vaultstore/VaultCredentialImport.hpp"
#include "QuorvanePresentation/content/vault/ImportSheetContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace quorvane::desktop {
class FilePanel;
}

namespace quorvane::kit {
class V1Switcher;
}

namespace quorvane::pages {

// The vault page's sheet that brings credentials in from outside files: CSV rows (one
// protected item per row) or images (each sealed as one protected item). It never shows a
// value. A parsed CSV lives only in its plan, which is wiped whenever the sheet drops it;
// chosen images are kept by path and read only when they are sealed, so the sheet holds no
// picture at all.
class ImportSheet : public QWidget {
    Q_OBJECT

  public:
    using Branch = ImportSheetContent::Branch;
    static constexpr int sheetWidth = 640;

    // `panel` answers the open panels; null takes the desktop's shared one.
    ImportSheet(WorkspaceModel& model, VaultScope destination, std::function<void()> dismiss,
                Branch branch = Branch::csv, desktop::FilePanel* panel = nullptr,
                QWidget* parent = nullptr);
    ~ImportSheet() override;

    // Shows a new sheet on `host` whose own closing, and any late one of an import it
    // started, closes only that presentation.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    VaultScope destination, Branch branch = Branch::csv,
                                    desktop::FilePanel* panel = nullptr);

    Branch branch() const { return branch_; }
    void setBranch(Branch branch);
    CredentialImportSource source() const { return source_; }
    void setSource(CredentialImportSource source);
    const CredentialImportPlan* plan() const { return plan_.get(); }
    const std::optional<std::string>& fileName() const { return fileName_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool isBusy() const { return busy_; }
    const std::vector<WorkspaceModel::PickedImage>& images() const { return images_; }

    std::string commitTitle() const;
    bool canCommit() const;

    void chooseFile();
    void discardPlan();
    void commit();
    void chooseImages();
    void discardImages();
    void commitImages();
    // Drops what was chosen and closes the sheet; a running image import stops after the
    // image it is sealing.
    void cancel();
    // The commit button's action: the branch's commit.
    void confirm();

    // The height the sheet takes with every list at its full height: what it asks the
    // window for, whatever the lists gave up to a lower window before.
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render();
    void renderFooter();
    // In a window too low for the whole sheet the lists give up rows, down to two, so the
    // sheet's header, footer and every line it says stay in view; a list scrolls through
    // the rows it no longer shows.
    void fitListsToHeight();
    QWidget* csvBranch();
    QWidget* imageBranch();
    QWidget* previewList(const CredentialImportPlan& plan);
    QWidget* imageList();
    UUID targetVault() const;
    std::optional<UUID> targetFolder() const;
    std::string destinationPlace() const;
    desktop::FilePanel& panel() const;

    WorkspaceModel& model_;
    VaultScope destination_;
    std::function<void()> dismiss_;
    Branch branch_;
    desktop::FilePanel* panel_;
    CredentialImportSource source_ = CredentialImportSource::generic;
    std::shared_ptr<CredentialImportPlan> plan_;
    std::optional<std::string> fileName_;
    std::optional<std::string> failure_;
    bool busy_ = false;
    std::vector<WorkspaceModel::PickedImage> images_;
    // Set to stop the image import this sheet started.
    std::shared_ptr<std::atomic<bool>> stopSealing_;

    kit::V1Switcher* branchControl_ = nullptr;
    QVBoxLayout* branchArea_ = nullptr;
    QWidget* branchContent_ = nullptr;
    QWidget* failureLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAbstractButton* commitButton_ = nullptr;
};

}  // namespace quorvane::pages
