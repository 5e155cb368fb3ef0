#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePresentation/content/secrets/SecretTypeContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quorvane::desktop {
class FilePanel;
}

// The sheet through which the owner puts a new typed item into the vault: where it will
// be filed, its name, its type, its files (a certificate's, or any the owner adds), its
// named fields and its provider. Save hands everything to the workspace model's typed
// save. Typed secret values live only in the masked editors' zeroing buffers and picked
// files only in zeroing byte buffers; every way out of the sheet (Cancel, the close
// control, a save, the sheet going away, a change of type) wipes them.
namespace quorvane::pages {

class SecretEntryField;
class TypeGridCard;

class TypedAddSecretSheet : public QWidget {
    Q_OBJECT

  public:
    // `dismiss` closes the sheet; the presenter binds it to this presentation, so a save
    // that finishes after the sheet was replaced closes nothing. `panel` picks files; none
    // takes the desktop's.
    TypedAddSecretSheet(WorkspaceModel& model, VaultScope destination, VaultItemType type,
                        std::function<void()> dismiss, desktop::FilePanel* panel = nullptr,
                        QWidget* parent = nullptr);
    ~TypedAddSecretSheet() override;

    // Presents a new sheet on `host` with Escape and Return wired, its dismissal bound to
    // the presentation's token; `closed` runs once the sheet has been dismissed.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    VaultScope destination, VaultItemType type,
                                    std::function<void()> closed = {});

    // --- The form's state --------------------------------------------------------

    // One draft field as the owner edits it. Its value sits in exactly one editor: the
    // masked editor while the field is secret, a plain one otherwise.
    struct FieldRow {
        UUID id;
        bool isSecret = false;
        bool isMultiline = false;
        QWidget* row = nullptr;
        QLineEdit* key = nullptr;
        QLineEdit* plainLine = nullptr;
        QPlainTextEdit* plainText = nullptr;
        SecretEntryField* secret = nullptr;
        QCheckBox* secretToggle = nullptr;
        QAbstractButton* remove = nullptr;
    };

    const VaultItemType& type() const { return type_; }
    // Changing the type drops every typed value and takes the new type's template
    // fields; picked files stay only when the new type is a certificate. Choosing the
    // type already selected changes nothing.
    void chooseType(const VaultItemType& type);
    QString label() const;
    std::optional<Provider> provider() const;
    const std::vector<FieldRow>& fields() const { return rows_; }
    std::vector<DraftFieldFacts> fieldFacts() const;
    const std::vector<WorkspaceModel::DraftAttachment>& attachments() const { return attachments_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool canSave() const;

    // Empties every field's value, keeping the rows; unless `keepingAttachments`, also
    // zeroes every picked file's bytes and drops the files.
    void clearDrafts(bool keepingAttachments);
    // Appends a named-by-the-owner row: no name, secret, single-line, empty.
    void addField();
    // Removes the row (its value emptied first); nothing while fewer than two rows exist.
    void removeField(const UUID& id);
    // Zeroes the file's bytes and removes it.
    void removeAttachment(const UUID& id);
    // Runs the file panel and adds the picked file.
    void chooseFile();
    void save();
    // Cancel and the close control: wipe, then dismiss.
    void cancel();

    // --- Controls, for the presenter's keys and for tests --------------------------

    QLineEdit* nameField() const { return name_; }
    QAbstractButton* saveButton() const { return save_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QComboBox* providerPicker() const { return providerPicker_; }
    QWidget* fileWell() const { return fileWell_; }
    QWidget* fieldList() const { return fieldList_; }
    QAbstractButton* addFieldButton() const { return addField_; }
    QLabel* destinationLine() const { return destinationLine_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildContent();
    QWidget* buildFooter();
    void appendRow(const WorkspaceModel::DraftField& draft);
    void buildEditor(FieldRow& row);
    void setSecret(const UUID& id, bool secret);
    void replaceFields(const VaultItemType& type);
    void rebuildFileWell();
    void setFailure(std::optional<std::string> failure);
    void refresh();
    FieldRow* row(const UUID& id);

    QPointer<WorkspaceModel> model_;
    VaultScope destination_;
    std::function<void()> dismiss_;
    desktop::FilePanel* panel_;
    VaultItemType type_;
    std::vector<FieldRow> rows_;
    std::vector<WorkspaceModel::DraftAttachment> attachments_;
    bool busy_ = false;
    bool dismissed_ = false;
    std::optional<std::string> failure_;

    QLineEdit* name_ = nullptr;
    QLabel* destinationLine_ = nullptr;
    std::vector<TypeGridCard*> typeCards_;
    QWidget* fileWell_ = nullptr;
    QVBoxLayout* fileWellLayout_ = nullptr;
    QWidget* fieldList_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QAbstractButton* addField_ = nullptr;
    QComboBox* providerPicker_ = nullptr;
    QWidget* errorHolder_ = nullptr;
    QVBoxLayout* errorLayout_ = nullptr;
    QWidget* progress_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* save_ = nullptr;
};

// One card of the sheet's type grid: the type's symbol over its title, read as the title
// and " type", selected while it is the sheet's type.
class TypeGridCard : public kit::CardButton {
  public:
    TypeGridCard(const VaultItemType& type, QWidget* parent = nullptr);
    const VaultItemType& type() const { return type_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VaultItemType type_;
    bool selected_ = false;
};

}  // namespace quorvane::pages
