/*
 * Imports credentials from a CSV file or a batch of images into a destination fixed when the sheet
 * is made. Choosing files only parses or inspects them: the result waits in `plan_` or `images_`
 * until `confirm` hands it to the model. `render` rebuilds the branch's widgets from those
 * members, so a change to them has to be followed by a `render` to be seen. `busy_` holds off a
 * second commit while one runs, and the model's callbacks hold the sheet weakly because it may be
 * closed before they arrive.
 */
#include "QuorvaneWindow/pages/vault/ImportSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <exception>
#include <utility>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LazyColumn.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace import_sheet {

namespace content = ImportSheetContent;

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// A list's frame: the panel colour in a rounded rectangle of corner 12 with a hairline
// inside its edge.
class RoundedPanel : public QWidget {
  public:
    explicit RoundedPanel(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one-pixel pen is centred on the path, so half a pixel of inset on each side keeps
        // the whole stroke inside the widget instead of cutting it at the edge.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = kit::squirclePath(bounds, 12);
        painter.fillPath(shape, kit::V::panel);
        painter.setPen(QPen(kit::V::hairline, 1));
        painter.drawPath(shape);
    }
};

constexpr int previewRowHeight = 50;
// The height a list would take with room for all of its rows (up to its cap), and the
// least it gives up to a low window.
constexpr const char* wantedHeight = "wantedHeight";
constexpr const char* fewestHeight = "fewestHeight";
constexpr int imageRowHeight = 38;

// The hairline under each row.
class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        // The line is only decoration, so assistive technology is told to pass over it.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kit::V::hairline); }
};

QWidget* divider(QWidget* parent) {
    return new Divider(parent);
}

// Lays out a list's `row`, `height` tall and found as `name`: the line returned takes its
// cells, padded 12 by 8 and 8 apart, over the hairline that closes the row.
QHBoxLayout* listRow(QWidget* row, const QString& name, int height) {
    row->setObjectName(name);
    row->setFixedHeight(height);
    auto* stacked = new QVBoxLayout(row);
    stacked->setContentsMargins(0, 0, 0, 0);
    stacked->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    // The stretch gives the line all the height the divider leaves: a row of 50 has 49 for its
    // line, and 33 for the cells after the padding of 8 above and below.
    stacked->addLayout(line, 1);
    stacked->addWidget(divider(row));
    return line;
}

// The keys of a list's rows: their positions.
std::vector<std::string> positionKeys(std::size_t count) {
    // Three rows give the keys "0", "1" and "2", which the row factories turn back into indexes.
    // This works because each list is built over a snapshot whose order never changes.
    std::vector<std::string> keys;
    for (std::size_t index = 0; index < count; ++index) {
        keys.push_back(std::to_string(index));
    }
    return keys;
}

// A fixed-width, leading-aligned cell around `inner`; a wrapping text fills it.
QWidget* cell(QWidget* inner, int width, QWidget* parent, bool fills = false) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without `fills` the inner widget keeps its own width at the left and the stretch takes the
    // rest. A wrapping text needs the full width instead, or it would break its lines too early.
    if (fills) {
        layout->addWidget(inner, 1);
    } else {
        layout->addWidget(inner, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addStretch(1);
    }
    return box;
}

// Reads a regular file into `bytes` straight from the descriptor, with no library buffer
// between that would keep a copy, and never more than `limit` bytes: the parser refuses a
// larger file whole, and a huge file must not fill memory to learn that. A pipe or a
// device may never end, so only a regular file is read. Throws when the file cannot be
// read, with `bytes` wiped.
void readBounded(const std::filesystem::path& path, std::size_t limit, platform::Bytes& bytes) {
    // The kind is checked by name before anything is opened, since opening a pipe or a device can
    // itself wait or have an effect. `stat` follows links, so a link to a regular file is
    // accepted.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        throw std::runtime_error("unreadable");
    }
    // Non-blocking mode keeps the open from waiting on a pipe without a writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor from a
    // program started meanwhile.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        throw std::runtime_error("unreadable");
    }
    // The descriptor is closed on each way out from here on, the throw in the loop included.
    struct Closing {
        int descriptor;
        ~Closing() { ::close(descriptor); }
    } closing{descriptor};
    // The full limit is allocated before the first read, so the buffer never has to grow. Growing
    // would move the contents and leave a copy of the secrets behind in freed memory.
    bytes.assign(limit, 0);
    std::size_t filled = 0;
    while (filled < limit) {
        // One read may bring fewer bytes than asked for, so the loop goes on from `filled` until
        // the limit or the end of the file. A call interrupted by a signal is simply repeated.
        const ssize_t got = ::read(descriptor, bytes.data() + filled, limit - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failure can come after some bytes have already arrived, so the whole buffer is
            // cleared before the throw.
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
            throw std::runtime_error("unreadable");
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Shrinking keeps the allocation, so the wipe after parsing covers every byte read.
    bytes.resize(filled);
}

std::string_view symbolOf(VaultAttachmentRole role) {
    // With no default label a compiler can warn when a new role lacks a symbol; the return after
    // the switch answers for a value outside the enumerators. `chooseImages` lets in nothing but
    // the image role, so the image list shows the first symbol.
    switch (role) {
    case VaultAttachmentRole::image:
        return "photo.fill";
    case VaultAttachmentRole::certificate:
        return "checkmark.seal.fill";
    case VaultAttachmentRole::document:
        return "doc.fill";
    case VaultAttachmentRole::keyMaterial:
        return "key.horizontal.fill";
    }
    return "doc.fill";
}

}  // namespace import_sheet

namespace content = ImportSheetContent;

// The given branch is the one shown first. A null `panel` means the shared file panel, and a given
// one is used by reference and must outlive the sheet.
ImportSheet::ImportSheet(WorkspaceModel& model, VaultScope destination,
                         std::function<void()> dismiss, Branch branch, desktop::FilePanel* panel,
                         QWidget* parent)
    : QWidget(parent),
      model_(model),
      destination_(destination),
      dismiss_(std::move(dismiss)),
      branch_(branch),
      panel_(panel) {
    setObjectName(QStringLiteral("import-sheet"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    setPalette(palette);
    setFixedWidth(sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    QLabel* title =
        kit::plainLabel(qText(content::title), kit::V::screenTitle.font(), kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    header->addStretch(1);
    auto* cancelButton = new kit::SecondaryButton(QStringLiteral("Cancel"), false, this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    header->addWidget(cancelButton);
    column->addLayout(header);

    using Option = kit::V1Segmented<Branch>::Option;
    // The control reads the choice from `branch_` and reports a pick to `setBranch`, so a branch
    // set in code and one picked by hand take the same path.
    branchControl_ = new kit::V1Segmented<Branch>(
        {Option{Branch::csv, qText(content::csvSegment), std::nullopt},
         Option{Branch::images, qText(content::imagesSegment), std::nullopt}},
        kit::Selection<Branch>{[this] { return branch_; },
                               [this](const Branch& picked) { setBranch(picked); }},
        qText(content::branchLabel), this);
    branchControl_->setObjectName(QStringLiteral("branch"));
    column->addWidget(branchControl_, 0, Qt::AlignLeft);

    branchArea_ = new QVBoxLayout;
    branchArea_->setContentsMargins(0, 0, 0, 0);
    branchArea_->setSpacing(16);
    column->addLayout(branchArea_);
    // The sheet is as tall as the window offers; the room left over goes above the footer.
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    QLabel* promise =
        kit::plainLabel(qText(content::footer), kit::V::meta.font(), kit::V::secondaryText, this);
    promise->setWordWrap(true);
    promise->setObjectName(QStringLiteral("footer-note"));
    footer->addWidget(promise, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt draw a busy indicator without a percentage, as neither kind of
    // import reports its progress here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 6);
    progress_->setAccessibleName(QStringLiteral("Importing"));
    footer->addWidget(progress_);
    auto* commitButton = new kit::PrimaryButton(QStringLiteral("Import"), false, this);
    commitButton->setObjectName(QStringLiteral("commit"));
    commitButton_ = commitButton;
    connect(commitButton, &QAbstractButton::clicked, this, [this] { confirm(); });
    footer->addWidget(commitButton);
    column->addLayout(footer);

    // The destination's path is read again whenever the model publishes a new state.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects.testFlag(WorkspaceModel::StateAspect)) {
            render();
        }
    });
    // The first render comes last because it uses the branch area, the segmented control, the
    // progress bar and the commit button, which must all exist by then.
    render();
}

ImportSheet::~ImportSheet() {
    // A sheet that goes away, however it goes, leaves no plan behind and starts no
    // further image.
    discardPlan();
    discardImages();
    // The flag is shared with the model's running batch, so it can still be read there after the
    // sheet is gone. It is null until a batch of images has been started.
    if (stopSealing_) {
        stopSealing_->store(true);
    }
}

SheetHost::Token ImportSheet::present(SheetHost& host, WorkspaceModel& model,
                                      VaultScope destination, Branch branch,
                                      desktop::FilePanel* panel) {
    // The token is made before the sheet because the sheet's dismiss callback needs it; the same
    // token then goes to the host, which ties the two together.
    auto token = SheetHost::pendingToken();
    auto* sheet = new ImportSheet(model, destination, host.dismissal(token), branch, panel);
    // Return commits only what the footer's button would: `confirm` refuses the rest.
    return host.presentSheet(sheet, QSize(sheetWidth, 0), &ImportSheet::cancel,
                             &ImportSheet::confirm, token);
}

void ImportSheet::setBranch(Branch branch) {
    // Picking the branch already shown must change nothing, or a second press on it would throw
    // away a parsed file or a list of images.
    if (branch_ == branch) {
        return;
    }
    branch_ = branch;
    discardPlan();
    discardImages();
    fileName_.reset();
    failure_.reset();
    render();
}

void ImportSheet::setSource(CredentialImportSource source) {
    if (source_ == source) {
        return;
    }
    source_ = source;
    // The file has to be chosen again to be read in the new layout; its name and any
    // message stay.
    discardPlan();
    render();
}

// The row count is passed only while a plan exists, so a title can tell no file chosen from a file
// with zero rows.
std::string ImportSheet::commitTitle() const {
    return content::commitTitle(branch_, images_.size(),
                                plan_ ? std::optional<std::size_t>(plan_->preview.count())
                                      : std::nullopt);
}

bool ImportSheet::canCommit() const {
    return content::canCommit(branch_, images_.size(), plan_ != nullptr);
}

desktop::FilePanel& ImportSheet::panel() const {
    return panel_ != nullptr ? *panel_ : desktop::FilePanel::shared();
}

UUID ImportSheet::targetVault() const {
    // The destination is resolved through the model at each call. A scope for which the landing
    // names no vault falls back to the vault active at that moment.
    return model_.vaultLanding()->vaultID(destination_).value_or(model_.state().activeVaultID);
}

std::optional<UUID> ImportSheet::targetFolder() const {
    // Only a folder scope carries a folder; with any other scope the items are committed without
    // one.
    if (destination_.kind == VaultScope::Case::folder) {
        return destination_.id;
    }
    return std::nullopt;
}

std::string ImportSheet::destinationPlace() const {
    // The intro texts and the closing notices all take the place from here, so they name the
    // destination in the same words.
    return content::place(model_.vaultLanding()->breadcrumb(destination_));
}

void ImportSheet::chooseFile() {
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::open;
    request.title = QStringLiteral("Choose a CSV file");
    request.filters = {QStringLiteral("CSV or text files (*.csv *.txt)"),
                       QStringLiteral("All files (*)")};
    request.message = qText(content::chooseFileMessage);
    const auto chosen = panel().choose(window(), request);
    // Closing the dialog without a choice leaves the earlier plan, file name and message as they
    // were. They are replaced only once a new file has been picked.
    if (!chosen) {
        return;
    }
    discardPlan();
    failure_.reset();
    // Only the last part of the path is kept for display, so the sheet does not show the folders
    // above it.
    const std::string name = chosen->filename().string();
    // The file is read whole into a buffer the parser overwrites, and the buffer is wiped
    // again here whatever the parse answered.
    platform::Bytes bytes;
    try {
        // One byte more than the parser accepts is asked for. A file of exactly the maximum
        // arrives whole and passes the size check, while a longer one fills the extra byte and so
        // shows the parser that it is too large.
        import_sheet::readBounded(*chosen, CredentialImport::maximumBytes + 1, bytes);
        plan_ = std::make_shared<CredentialImportPlan>(CredentialImport::plan(bytes, source_));
    } catch (const CredentialImportError& error) {
        // An import error brings its own description for the user. Whatever else is thrown,
        // `readBounded`'s error included, is replaced by one fixed text.
        plan_.reset();
        failure_ = error.errorDescription();
    } catch (...) {
        plan_.reset();
        failure_ = std::string(content::unreadableFile);
    }
    // The parser overwrote what it was given; the whole allocation is wiped once more,
    // whatever the outcome, before it is released.
    bytes.resize(bytes.capacity());
    // `readBounded` shortened the buffer to the file's length. Sizing it back up to its capacity
    // needs no new allocation and brings the cut-off tail within reach, so a 10-byte file still
    // has the whole allocation overwritten.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes.clear();
    bytes.shrink_to_fit();
    // The name is set after a failure as well, so the message below stands next to the file it
    // speaks of.
    fileName_ = name;
    render();
}

void ImportSheet::discardPlan() {
    if (plan_) {
        // `clear` empties the plan itself, whoever else still shares it, where dropping the
        // pointer would only give up this sheet's share. After `commit` has handed the plan over
        // `plan_` is null, so closing the sheet cannot empty rows the model is still storing.
        plan_->clear();
        plan_.reset();
    }
}

void ImportSheet::commit() {
    if (!plan_) {
        return;
    }
    // Set before `render`, so the footer is already dimmed and the progress bar visible while the
    // model works.
    busy_ = true;
    // Vault, folder and place are settled before the call, so the closing notice names the place
    // the rows were sent to even if the model's state changes meanwhile.
    const UUID vault = targetVault();
    const std::optional<UUID> folder = targetFolder();
    const std::string place = destinationPlace();
    // From here the model owns the rows' secret bytes and wipes them when it is done.
    std::shared_ptr<CredentialImportPlan> handed = std::move(plan_);
    plan_.reset();
    // With the plan handed over, this render removes the preview, and the disabled button can no
    // longer promise a number of rows.
    render();
    // The callback may come after the sheet was closed. It touches the sheet only through the
    // guard, while the model, the place and the dismiss callback are captured on their own, so the
    // notice or the error still appears.
    QPointer<ImportSheet> guard(this);
    WorkspaceModel* model = &model_;
    auto dismiss = dismiss_;
    model_.commitImport(handed, vault, folder,
                        [guard, model, place, dismiss](std::int64_t saved,
                                                       std::optional<std::string> failure) {
                            if (guard) {
                                guard->busy_ = false;
                                guard->renderFooter();
                            }
                            // After a failure the sheet closes only when the refresh has called
                            // back, so the page under it already shows the model's current state.
                            if (failure) {
                                model->setErrorMessage(*failure);
                                model->refresh([dismiss] {
                                    if (dismiss) {
                                        dismiss();
                                    }
                                });
                                return;
                            }
                            model->presentNotice(model->activePage(),
                                                 content::importedMessage(saved, place));
                            if (dismiss) {
                                dismiss();
                            }
                        });
}

void ImportSheet::chooseImages() {
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::open;
    request.title = QStringLiteral("Choose images");
    request.filters = {QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif)"),
                       QStringLiteral("All images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.bmp "
                                      "*.webp *.tif *.tiff)")};
    request.message = qText(content::chooseImagesMessage);
    const auto chosen = panel().chooseFiles(window(), request);
    if (chosen.empty()) {
        return;
    }
    failure_.reset();
    std::vector<std::string> problems;
    for (const auto& path : chosen) {
        // The cap counts images already on the list from earlier choices. With room for two more
        // and five files picked, the loop ends once two are accepted; a rejected file takes no
        // place.
        if (images_.size() >= content::maximumImages) {
            break;
        }
        const std::string name = path.filename().string();
        // Each file is tried on its own, so one that cannot be read adds a problem to the summary
        // and the rest are still taken.
        try {
            WorkspaceModel::PickedImage picked = WorkspaceModel::inspectImage(path);
            // The dialog's filters go by the ending of the name, and the user can pick the wider
            // one. The role found by the inspection decides whether the file is accepted.
            if (picked.role != VaultAttachmentRole::image) {
                problems.push_back(content::notAnImage(name));
                continue;
            }
            images_.push_back(std::move(picked));
        } catch (...) {
            // The error passes through the redactor before it becomes text on the sheet.
            problems.push_back(
                content::unreadableImage(name, Redactor::publicError(std::current_exception())));
        }
    }
    failure_ = content::problemsSummary(problems);
    render();
}

void ImportSheet::discardImages() {
    // Only paths and names are held; the bytes were wiped as each file was checked.
    images_.clear();
}

void ImportSheet::commitImages() {
    if (images_.empty()) {
        return;
    }
    // Unlike the CSV plan, the images stay in `images_` while the batch runs, so the list remains
    // on show and `busy_` alone keeps a second press from sending the same images again.
    busy_ = true;
    failure_.reset();
    const UUID vault = targetVault();
    const std::optional<UUID> folder = targetFolder();
    const std::string place = destinationPlace();
    // Every batch gets a fresh flag, so a stop asked of an earlier one cannot end this one.
    // `cancel` and the destructor set it, and the model holds its own share.
    stopSealing_ = std::make_shared<std::atomic<bool>>(false);
    render();
    QPointer<ImportSheet> guard(this);
    WorkspaceModel* model = &model_;
    auto dismiss = dismiss_;
    model_.sealImages(
        images_, vault, folder, stopSealing_,
        [guard, model, place, dismiss](WorkspaceModel::ImageBatchOutcome outcome) {
            // `busy_` is cleared and the list emptied before `render`, which reads both to draw
            // the branch and the footer.
            if (guard) {
                guard->busy_ = false;
                guard->discardImages();
                guard->render();
            }
            // A failure tied to one file names it and tells how many images were saved before it;
            // any other failure shows just its redacted text. A batch that saved nothing and did
            // not fail, such as one stopped before its first image, closes without a notice.
            if (outcome.failure) {
                model->setErrorMessage(
                    outcome.failedFileName
                        ? content::sealFailure(*outcome.failedFileName,
                                               Redactor::publicError(outcome.failure),
                                               outcome.saved)
                        : Redactor::publicError(outcome.failure));
            } else if (outcome.saved > 0) {
                model->presentNotice(model->activePage(),
                                     content::sealedMessage(outcome.saved, place));
            }
            if (dismiss) {
                dismiss();
            }
        });
}

void ImportSheet::cancel() {
    discardPlan();
    discardImages();
    fileName_.reset();
    failure_.reset();
    // This asks a running image batch to stop. A CSV import already handed to the model is not
    // stopped: its plan has left the sheet, so there is nothing here to discard.
    if (stopSealing_) {
        stopSealing_->store(true);
    }
    if (dismiss_) {
        // The presenter may delete this sheet inside the call.
        auto dismiss = dismiss_;
        dismiss();
    }
}

void ImportSheet::confirm() {
    // The button and the Return key both end here, so this check is what holds back an empty
    // import or a second one during the first.
    if (!canCommit() || busy_) {
        return;
    }
    if (branch_ == Branch::images) {
        commitImages();
    } else {
        commit();
    }
}

void ImportSheet::renderFooter() {
    commitButton_->setText(qText(commitTitle()));
    // Dimmed while it cannot act, as every sheet's commit button is: with no file chosen a
    // press would do nothing.
    kit::setButtonEnabled(commitButton_, canCommit() && !busy_);
    // The title changes length with the number of rows or images, so the layout is told to ask the
    // button for its size again.
    commitButton_->updateGeometry();
    progress_->setVisible(busy_);
}

void ImportSheet::render() {
    if (branchContent_ != nullptr) {
        branchArea_->removeWidget(branchContent_);
        // The call to `render` often comes from a button inside this very content, such as the one
        // that chooses a file. Deleting it at once would destroy the sender in the middle of its
        // click, so deletion waits for the event loop and the content is hidden until then.
        branchContent_->deleteLater();
        branchContent_->hide();
        branchContent_ = nullptr;
    }
    if (failureLine_ != nullptr) {
        branchArea_->removeWidget(failureLine_);
        failureLine_->deleteLater();
        failureLine_->hide();
        failureLine_ = nullptr;
    }
    // The branch may have been changed in code, so the control reads `branch_` again before the
    // matching content is built.
    branchControl_->refresh();
    branchContent_ = branch_ == Branch::csv ? csvBranch() : imageBranch();
    branchArea_->addWidget(branchContent_);
    // Shown now rather than on the layout's next turn, so the sheet never draws a frame
    // without its content.
    branchContent_->show();
    if (failure_) {
        failureLine_ = new kit::InlineError(qText(*failure_), this);
        failureLine_->setObjectName(QStringLiteral("failure"));
        failureLine_->setAccessibleName(qText(*failure_));
        branchArea_->addWidget(failureLine_);
        failureLine_->show();
    }
    renderFooter();
    // The lists were just created at their wanted height, so they can be fitted only after
    // everything that shares the column with them is in place.
    fitListsToHeight();
}

// Answers the height the sheet would like with its lists unsqueezed. A list that wants 240 but was
// cut to 140 adds 100 to the layout's answer. Without this the cut height would count as the
// sheet's wish, and the sheet would not ask for the room back.
int ImportSheet::heightForWidth(int width) const {
    int given = 0;
    for (const auto* list : findChildren<kit::LazyColumn*>()) {
        if (list->property(import_sheet::wantedHeight).isValid() && !list->isHidden()) {
            given += list->property(import_sheet::wantedHeight).toInt() - list->height();
        }
    }
    return QWidget::heightForWidth(width) + given;
}

void ImportSheet::resizeEvent(QResizeEvent* event) {
    // The base class goes first; the fitting then works from the height the sheet has just been
    // given.
    QWidget::resizeEvent(event);
    fitListsToHeight();
}

void ImportSheet::fitListsToHeight() {
    std::vector<kit::LazyColumn*> lists;
    for (auto* list : findChildren<kit::LazyColumn*>()) {
        if (list->property(import_sheet::wantedHeight).isValid() && !list->isHidden()) {
            // Every list first goes back to its wanted height, so a window that has grown gives
            // back what an earlier, lower one took. The measurement below relies on this.
            list->setFixedHeight(list->property(import_sheet::wantedHeight).toInt());
            lists.push_back(list);
        }
    }
    // Nothing can be fitted without a list, such as before a file is chosen, or before the sheet
    // has a height.
    if (lists.empty() || layout() == nullptr || height() <= 0) {
        return;
    }
    // The wrapped texts make the needed height depend on the width, so the layout is asked for
    // this width where it supports that. A positive result is the number of pixels that do not
    // fit.
    int over = (layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                              : layout()->totalSizeHint().height()) -
               height();
    for (kit::LazyColumn* list : lists) {
        if (over <= 0) {
            break;
        }
        const int fewest = list->property(import_sheet::fewestHeight).toInt();
        // A list of 240 that may shrink to 100 drops to 180 when 60 pixels are missing, and
        // nothing is left over. With 200 missing it stops at 100, and the remaining 60 pass to the
        // next list, if there is one.
        const int given = std::max(fewest, list->height() - over);
        over -= list->height() - given;
        list->setFixedHeight(given);
    }
}

QWidget* ImportSheet::csvBranch() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("csv-branch"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QLabel* intro = import_sheet::wrapped(qText(content::csvIntro(destinationPlace())),
                                          kit::V::body.font(), kit::V::secondaryText, box);
    intro->setObjectName(QStringLiteral("intro"));
    column->addWidget(intro);

    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(8);
    formatRow->addWidget(kit::plainLabel(QStringLiteral("Format"), kit::V::body.font(),
                                         kit::V::text, box));
    std::vector<kit::V1Segmented<CredentialImportSource::Value>::Option> formats;
    for (const CredentialImportSource& source : CredentialImportSource::allCases()) {
        formats.push_back({source, qText(source.title()), std::nullopt});
    }
    // A pick runs `setSource`, which renders the sheet and so replaces this control while its own
    // callback is still running. That works because `render` puts off the deletion.
    auto* format = new kit::V1Segmented<CredentialImportSource::Value>(
        formats,
        kit::Selection<CredentialImportSource::Value>{
            [this] { return static_cast<CredentialImportSource::Value>(source_); },
            [this](const CredentialImportSource::Value& picked) { setSource(picked); }},
        qText(content::formatLabel), box);
    format->setObjectName(QStringLiteral("format"));
    formatRow->addWidget(format);
    formatRow->addStretch(1);
    column->addLayout(formatRow);

    QLabel* expectation = import_sheet::wrapped(qText(source_.expectation()), kit::V::meta.font(),
                                                kit::V::secondaryText, box);
    expectation->setObjectName(QStringLiteral("expectation"));
    column->addWidget(expectation);

    auto* chooseRow = new QHBoxLayout;
    chooseRow->setSpacing(8);
    auto* choose = new kit::SecondaryButton(qText(content::chooseFile), false, box);
    choose->setObjectName(QStringLiteral("choose-file"));
    choose->setAccessibleDescription(qText(content::chooseFileHint));
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseFile(); });
    chooseRow->addWidget(choose);
    // The name stays after a change of format has dropped the plan, so it can be seen without a
    // preview below it.
    if (fileName_) {
        QLabel* name =
            kit::plainLabel(qText(*fileName_), kit::V::meta.font(), kit::V::secondaryText, box);
        name->setObjectName(QStringLiteral("file-name"));
        chooseRow->addWidget(name);
    }
    chooseRow->addStretch(1);
    column->addLayout(chooseRow);

    // The figures come from the importer's own constants, so the text follows when those limits
    // change.
    QLabel* limits = import_sheet::wrapped(
        qText(content::csvLimits(CredentialImport::maximumBytes, CredentialImport::maximumRows,
                                 CredentialImport::maximumColumns,
                                 CredentialImport::maximumFieldBytes)),
        kit::V::meta.font(), kit::V::secondaryText, box);
    limits->setObjectName(QStringLiteral("limits"));
    column->addWidget(limits);

    if (plan_) {
        column->addWidget(previewList(*plan_));
    }
    return box;
}

// The preview items are copied into a shared, constant list for the row factory. Rows are made
// later, as the user scrolls, and by then the plan may have been cleared or handed to the model.
QWidget* ImportSheet::previewList(const CredentialImportPlan& plan) {
    auto* frame = new import_sheet::RoundedPanel(this);
    frame->setObjectName(QStringLiteral("preview"));
    frame->setAccessibleName(qText(content::previewLabel(plan.preview.count())));
    kit::accessibility::mark(frame, kit::accessibility::Mark::Container);
    auto* column = new QVBoxLayout(frame);
    // One pixel on each side keeps the header and the rows off the hairline the panel draws along
    // its edge.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // The widths 48, 92 and 240 are repeated in the cells of each row below, and the name takes
    // what is left. A width changed in one place has to be changed in the other.
    column->addWidget(new kit::ListColumnHeader({{QStringLiteral("Line"), 48},
                                                 {QStringLiteral("Name"), std::nullopt},
                                                 {QStringLiteral("Type"), 92},
                                                 {QStringLiteral("What is stored"), 240}},
                                                frame));
    // Only the rows near the viewport exist, so a thousand-row file costs a few dozen.
    auto items = std::make_shared<const std::vector<CredentialImportPreviewItem>>(
        plan.preview.items);
    auto* rows = new kit::LazyColumn(import_sheet::previewRowHeight, frame);
    rows->setObjectName(QStringLiteral("preview-scroll"));
    // The list's panel shows through.
    rows->setFrameShape(QFrame::NoFrame);
    rows->viewport()->setAutoFillBackground(false);
    rows->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kit::darkScrollBar(rows->verticalScrollBar());
    // Three rows of 50 give a list of 150, while five would need 250 and are capped at 240, with
    // the rest reached by scrolling.
    rows->setFixedHeight(
        std::min(240, import_sheet::previewRowHeight * static_cast<int>(items->size())));
    rows->setProperty(import_sheet::wantedHeight, rows->height());
    // A low window may squeeze the list down to two rows, here 100. A list of one row keeps its
    // 50, since the least height may not exceed the wanted one.
    rows->setProperty(import_sheet::fewestHeight,
                      std::min(rows->height(), 2 * import_sheet::previewRowHeight));
    rows->setRowFactory(
        [items](const std::string& key) -> QWidget* {
            const std::size_t index = std::stoul(key);
            // A key past the end of the snapshot gets no row instead of a read beyond the list.
            if (index >= items->size()) {
                return nullptr;
            }
            const CredentialImportPreviewItem& item = (*items)[index];
            auto* row = new QWidget;
            QHBoxLayout* line =
                import_sheet::listRow(row, QStringLiteral("preview-row"), import_sheet::previewRowHeight);
            line->addWidget(import_sheet::cell(
                kit::plainLabel(QString::number(item.line), kit::V::meta.font(),
                                kit::V::secondaryText, row),
                48, row));
            QLabel* label =
                kit::plainLabel(kit::shownName(item.label), kit::V::body.font(), kit::V::text, row);
            // Ignoring the label's own width keeps a long name from pushing the fixed columns out
            // of line with the header; the label gets just the space they leave.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(label, 1);
            line->addWidget(import_sheet::cell(
                new kit::Chip(qText(VaultItemType(item.kind).title()), kit::V::neutral,
                              std::nullopt, row),
                92, row));
            line->addWidget(
                import_sheet::cell(new kit::ClampedText(qText(item.detail), kit::systemFont(10),
                                                        kit::V::secondaryText, 2, row),
                                   240, row, true));
            // The row is presented as a single element, so its name has to bring together the
            // line, label, kind and detail shown in the separate cells.
            row->setAccessibleName(qText(content::previewRowLabel(
                item.line, utf8(kit::shownName(item.label)), item.kind, item.detail)));
            kit::accessibility::mark(row, kit::accessibility::Mark::Element);
            return row;
        },
        [](QWidget*, const std::string&, int) {});
    rows->setKeys(import_sheet::positionKeys(items->size()));
    column->addWidget(rows);
    return frame;
}

QWidget* ImportSheet::imageBranch() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("image-branch"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QLabel* intro = import_sheet::wrapped(qText(content::imageIntro(destinationPlace())),
                                          kit::V::body.font(), kit::V::secondaryText, box);
    intro->setObjectName(QStringLiteral("intro"));
    column->addWidget(intro);

    auto* chooseRow = new QHBoxLayout;
    chooseRow->setSpacing(8);
    auto* choose = new kit::SecondaryButton(qText(content::chooseImages), false, box);
    choose->setObjectName(QStringLiteral("choose-images"));
    choose->setAccessibleDescription(qText(content::chooseImagesHint));
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseImages(); });
    chooseRow->addWidget(choose);
    chooseRow->addStretch(1);
    // Clearing is offered only while there is something to clear. Its press empties the list and
    // renders, which takes this button away as well.
    if (!images_.empty()) {
        auto* clear = new kit::SecondaryButton(qText(content::clearImages), false, box);
        clear->setObjectName(QStringLiteral("clear-images"));
        clear->setAccessibleName(qText(content::clearImagesLabel));
        connect(clear, &QAbstractButton::clicked, this, [this] {
            discardImages();
            render();
        });
        chooseRow->addWidget(clear);
    }
    column->addLayout(chooseRow);

    QLabel* limits =
        import_sheet::wrapped(qText(content::imageLimits(VaultAttachmentSniffer::maximumBytes)),
                              kit::V::meta.font(), kit::V::secondaryText, box);
    limits->setObjectName(QStringLiteral("limits"));
    column->addWidget(limits);

    if (!images_.empty()) {
        column->addWidget(imageList());
    }
    return box;
}

QWidget* ImportSheet::imageList() {
    auto* frame = new import_sheet::RoundedPanel(this);
    frame->setObjectName(QStringLiteral("image-list"));
    frame->setAccessibleName(qText(content::imageListLabel(images_.size())));
    kit::accessibility::mark(frame, kit::accessibility::Mark::Container);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(new kit::ListColumnHeader({{QStringLiteral("Name"), std::nullopt},
                                                 {QStringLiteral("Type"), 120},
                                                 {QStringLiteral("Size"), 80}},
                                                frame));
    // The rows work from their own copy of the images, so clearing or extending `images_` cannot
    // move entries under a row that is still to be made.
    auto images = std::make_shared<const std::vector<WorkspaceModel::PickedImage>>(images_);
    auto* rows = new kit::LazyColumn(import_sheet::imageRowHeight, frame);
    rows->setObjectName(QStringLiteral("image-scroll"));
    // The list's panel shows through.
    rows->setFrameShape(QFrame::NoFrame);
    rows->viewport()->setAutoFillBackground(false);
    rows->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kit::darkScrollBar(rows->verticalScrollBar());
    // Six rows of 38 fit in full at 228; seven would need 266 and are capped at 240. The least
    // height is two rows, 76, or the single row's 38.
    rows->setFixedHeight(
        std::min(240, import_sheet::imageRowHeight * static_cast<int>(images->size())));
    rows->setProperty(import_sheet::wantedHeight, rows->height());
    rows->setProperty(import_sheet::fewestHeight,
                      std::min(rows->height(), 2 * import_sheet::imageRowHeight));
    rows->setRowFactory(
        [images](const std::string& key) -> QWidget* {
            const std::size_t index = std::stoul(key);
            if (index >= images->size()) {
                return nullptr;
            }
            const WorkspaceModel::PickedImage& image = (*images)[index];
            auto* row = new QWidget;
            QHBoxLayout* line =
                import_sheet::listRow(row, QStringLiteral("image-row"), import_sheet::imageRowHeight);
            line->addWidget(kit::symbolView(qText(import_sheet::symbolOf(image.role)), 12,
                                            QFont::Normal, kit::V::accent, row));
            // Cutting the middle keeps both the start of the name and its ending in view, so
            // similar files can still be told apart.
            auto* name = new kit::ElidedLabel(qText(image.fileName), kit::V::body.font(),
                                                 kit::V::text, Qt::ElideMiddle, row);
            name->setObjectName(QStringLiteral("image-name"));
            line->addWidget(name, 1);
            line->addWidget(
                import_sheet::cell(kit::plainLabel(qText(image.mediaType), kit::V::meta.font(),
                                                   kit::V::secondaryText, row),
                                   120, row));
            QLabel* size = kit::plainLabel(qText(content::sizeText(image.byteCount)),
                                           kit::V::meta.font(), kit::V::secondaryText, row);
            size->setObjectName(QStringLiteral("image-size"));
            line->addWidget(import_sheet::cell(size, 80, row));
            row->setAccessibleName(
                qText(content::imageRowLabel(image.fileName, image.mediaType, image.byteCount)));
            kit::accessibility::mark(row, kit::accessibility::Mark::Element);
            return row;
        },
        [](QWidget*, const std::string&, int) {});
    // The keys are set last, when the factory that turns them into rows is already in place.
    rows->setKeys(import_sheet::positionKeys(images->size()));
    column->addWidget(rows);
    return frame;
}

}  // namespace quorvane::pages
