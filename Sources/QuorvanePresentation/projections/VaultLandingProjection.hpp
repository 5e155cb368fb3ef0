#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePresentation/projections/DashboardMetric.hpp"

namespace quorvane {

// What the vault page and the sidebar's vault rail show of the owner's items, built from
// one snapshot of the metadata document: no input or output, no clock, nothing thrown.
// The one thing kept between builds is the order of the vault rows, which makes the next
// build faster and never changes what it gives.

// What the vault page shows: a whole vault, one folder with everything below it, or the
// items of a vault that sit in no folder.
struct VaultScope {
    enum class Case { vault, folder, unfiled };
    Case kind = Case::vault;
    platform::UUID id;

    static VaultScope vault(const platform::UUID& id) { return {Case::vault, id}; }
    static VaultScope folder(const platform::UUID& id) { return {Case::folder, id}; }
    static VaultScope unfiled(const platform::UUID& id) { return {Case::unfiled, id}; }

    friend bool operator==(const VaultScope&, const VaultScope&) = default;
};

namespace vault_rail_detail {

// What keeps a row's texts alive. A row of a projection's own list names the keeper the list
// holds, which costs the row nothing to take or to drop, ten thousand times over on every
// build; a copy of any row takes a share of its own, so that it outlives the list.
class RowKeeper {
  public:
    RowKeeper() = default;
    RowKeeper(const RowKeeper& other) noexcept : held_(other.share()) {}
    RowKeeper(RowKeeper&& other) noexcept : held_(other.share()) {}
    RowKeeper& operator=(const RowKeeper& other) noexcept {
        held_ = other.share();
        return *this;
    }
    RowKeeper& operator=(RowKeeper&& other) noexcept { return *this = other; }
    ~RowKeeper() = default;

    void own(std::shared_ptr<const void> owned) noexcept { held_ = std::move(owned); }
    // `list` outlives the row: it lies beside the list the row is part of.
    void name(const std::shared_ptr<const void>& list) noexcept {
        held_ = std::shared_ptr<const void>(std::shared_ptr<const void>(), &list);
    }

  private:
    // A named keeper is held as a pointer that owns nothing, so that a row costs no more
    // room than one share: ten thousand rows are walked on every search.
    std::shared_ptr<const void> share() const noexcept {
        if (held_.use_count() == 0 && held_.get() != nullptr) {
            return *static_cast<const std::shared_ptr<const void>*>(held_.get());
        }
        return held_;
    }

    std::shared_ptr<const void> held_;
};

}  // namespace vault_rail_detail

// One vault item as the lists show it, with the counts of the records that lean on it.
// It never holds a protected value. Its label, fields, attachments and location are read
// where the projection keeps them, so that ten thousand rows cost no copy of their texts;
// a row copied out keeps them alive, and one filled in by hand holds its own.
struct VaultItemRow {
    platform::UUID id;
    std::optional<Provider> provider;
    platform::UUID vaultID;
    std::optional<platform::UUID> folderID;
    platform::Date createdAt;
    std::int64_t connectionCount = 0;
    std::int64_t bindingCount = 0;
    std::int64_t runtimeSourceCount = 0;
    std::int64_t runtimeInjectionCount = 0;
    bool deletionPending = false;

  private:
    // The label's length, in room the row has spare beside the flag above: a row is no
    // larger for reading its label where a projection's one list of copied labels holds it.
    std::uint32_t labelSize_ = 0;

  public:
    VaultItemType type = VaultItemType::apiKey;

    VaultItemRow();

    // Whether the item's own account names one of its secret fields: asked of a few rows
    // on screen, so a row read from an item answers from it when asked.
    bool hasPrimaryValue() const;
    void setHasPrimaryValue(bool holds) { primaryValue_ = holds; }

    // Valid while the row, or a copy of it, lives: it reads where the row's texts are kept.
    std::string_view label() const noexcept { return {labelData_, labelSize_}; }
    // Read where the row's texts are kept: a projection that copies its items keeps every
    // row's fields in one list.
    std::span<const VaultItemField> fields() const noexcept { return {fields_, fieldCount_}; }
    const std::vector<VaultItemAttachment>& attachments() const noexcept { return *attachments_; }
    // The vault's name, then the folders from the top level down to the item's folder.
    const std::vector<std::string>& locationPath() const noexcept { return *locationPath_; }

    void setLabel(std::string label);
    void setFields(std::vector<VaultItemField> fields);
    void setAttachments(std::vector<VaultItemAttachment> attachments);
    void setLocationPath(std::vector<std::string> path);
    // Reads the item's label, fields and attachments, and `path`, where `keeper` keeps them:
    // the keeper that lies beside the list this row is part of, and outlives the row.
    void readFrom(const VaultItem& item, const std::vector<std::string>& path,
                  const std::shared_ptr<const void>& keeper);
    // Reads a copy of an item's texts where `keeper` keeps it, as above; the item is gone,
    // so whether it named one of its secret fields is `primaryValue`.
    void readFrom(std::string_view label, std::span<const VaultItemField> fields,
                  const std::vector<VaultItemAttachment>& attachments, bool primaryValue,
                  const std::vector<std::string>& path, const std::shared_ptr<const void>& keeper);

    // The provider's title, "Generic" without a provider.
    std::string providerTitle() const;
    // The summary of the first attachment that carries one.
    std::optional<CertificateSummary> certificate() const;
    std::optional<VaultItemAttachment> imageAttachment() const;
    // Secret fields that name a keychain account.
    std::int64_t protectedFieldCount() const;
    // The first protected field's key, else the type's own name for its value.
    std::string primaryFieldName() const;
    // The location path joined with " / ".
    std::string locationTitle() const;
    // Connections and runtime authorizations keep an item; bindings hang on connections.
    bool isDeletable() const;
    bool isMovable() const { return !deletionPending; }
    // What stands in the way of a deletion, one sentence per kind of reference.
    std::vector<std::string> blockingReferences() const;

    friend bool operator==(const VaultItemRow& a, const VaultItemRow& b);

    // The texts of a row that holds its own.
    struct OwnTexts;

  private:
    // Copies of the texts read so far, which the row then owns.
    std::shared_ptr<OwnTexts> ownTexts() const;
    void adopt(std::shared_ptr<const OwnTexts> texts);
    void setFieldsRead(std::span<const VaultItemField> fields) noexcept;
    void setLabelRead(std::string_view label) noexcept;

    vault_rail_detail::RowKeeper keeper_;
    const VaultItem* item_ = nullptr;
    std::optional<bool> primaryValue_;
    // The fields' count lies beside the answer above, in room the row has anyway.
    std::uint32_t fieldCount_ = 0;
    const char* labelData_;
    const VaultItemField* fields_;
    const std::vector<VaultItemAttachment>* attachments_;
    const std::vector<std::string>* locationPath_;
};

// One folder of a vault's tree, with the items it and its subfolders hold.
struct VaultFolderNode {
    platform::UUID id;
    platform::UUID vaultID;
    std::string name;
    std::int64_t depth = 1;
    std::int64_t directItemCount = 0;
    std::int64_t totalItemCount = 0;
    std::vector<VaultFolderNode> children;

    // The subtree in pre-order, the node first.
    std::vector<VaultFolderNode> flattened() const;

    friend bool operator==(const VaultFolderNode&, const VaultFolderNode&) = default;
};

struct VaultSection {
    platform::UUID id;
    std::string name;
    std::string kindTitle;
    bool isLocal = false;
    bool isWritable = false;
    bool isActive = false;
    bool isArchived = false;
    std::int64_t itemCount = 0;
    std::int64_t unfiledCount = 0;
    std::vector<VaultFolderNode> folders;

    // What the page says when the vault lists no items.
    std::string emptyMessage() const;

    friend bool operator==(const VaultSection&, const VaultSection&) = default;
};

// One line of the vault rail. The rail always lists every line; collapsing is the
// sidebar's business, which it does from the line's vault and its enclosing folders.
struct VaultRailEntry {
    enum class Kind { vault, unfiled, folder, item };

    VaultScope scope;
    Kind kind = Kind::vault;
    std::optional<platform::UUID> itemID;
    std::string title;
    std::int64_t count = 0;
    std::int64_t indent = 0;
    // The folders that enclose the line, outermost first.
    std::vector<platform::UUID> ancestors;
    bool isActiveVault = false;
    bool isArchivedVault = false;
    bool hasChildren = false;

    // "vault.", "unfiled.", "folder." or "item." and the upper-case identifier.
    std::string id() const;
    // The same identifier written at the end of `text`.
    void appendID(std::string& text) const;
    std::string accessibilityLabel(const std::string& vaultName) const;
    // The same label written at the end of `text`.
    void appendAccessibilityLabel(std::string& text, std::string_view vaultName) const;

    friend bool operator==(const VaultRailEntry&, const VaultRailEntry&) = default;
};

namespace vault_rail_detail {

// The rail as the projection keeps it: its vault, folder and Unfiled lines made once, and
// each item line as its row and the line it hangs under, made into a line only when read.
// Ten thousand item lines would otherwise cost a copy of every label and folder chain on
// each change of the document.
struct Store {
    struct Line {
        // The line itself, or for an item line the line it hangs under.
        std::uint32_t scopeLine = 0;
        // The item's position in `rows`; `noRow` on every other line.
        std::uint32_t row = 0;
    };
    static constexpr std::uint32_t noRow = 0xFFFFFFFFu;

    std::vector<VaultRailEntry> scopeLines;
    // Per scope line, what its item lines share: their scope, indent and folder chain.
    std::vector<VaultScope> itemScopes;
    std::vector<std::int64_t> itemIndents;
    std::vector<std::vector<platform::UUID>> itemAncestors;
    std::vector<Line> lines;
    std::shared_ptr<const std::vector<VaultItemRow>> rows;

    // Every line made, for the readers that want them all; made on the first such read.
    mutable std::once_flag madeAll;
    mutable std::vector<VaultRailEntry> all;

    VaultRailEntry entry(std::size_t position) const;
    const std::vector<VaultRailEntry>& entries() const;
};

// Each tree folder's vault and that vault's section, open-addressed by the folder's
// identifier: every line of the sidebar's tree asks which section it lies in.
struct FolderPlaces {
    static constexpr std::uint32_t noSection = 0xFFFFFFFFu;

    struct Slot {
        platform::UUID folder;
        platform::UUID vault;
        std::uint32_t section = noSection;
        bool used = false;
    };
    std::vector<Slot> slots;
    std::size_t count = 0;

    // Null for a folder no tree holds.
    const Slot* find(const platform::UUID& folder) const noexcept;
};

// The steps of a slice's random-access iterator, over the slice's positions; the iterator
// itself says what reading a position gives.
template <typename Iterator>
class PositionSteps {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using Position = std::vector<std::uint32_t>::const_iterator;

    Iterator& operator++() {
        ++at_;
        return self();
    }
    Iterator operator++(int) {
        Iterator before = self();
        ++at_;
        return before;
    }
    Iterator& operator--() {
        --at_;
        return self();
    }
    Iterator operator--(int) {
        Iterator before = self();
        --at_;
        return before;
    }
    Iterator& operator+=(difference_type offset) {
        at_ += offset;
        return self();
    }
    Iterator& operator-=(difference_type offset) {
        at_ -= offset;
        return self();
    }
    friend Iterator operator+(Iterator it, difference_type offset) { return it += offset; }
    friend Iterator operator+(difference_type offset, Iterator it) { return it += offset; }
    friend Iterator operator-(Iterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
        return a.at_ - b.at_;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

  protected:
    PositionSteps() = default;
    explicit PositionSteps(Position at) : at_(at) {}

    Position at_;

  private:
    Iterator& self() { return static_cast<Iterator&>(*this); }
};

}  // namespace vault_rail_detail

// One rail line read in place: what the sidebar's walks over thousands of lines ask of a
// line, without making it.
class VaultRailLine {
  public:
    VaultRailLine(const vault_rail_detail::Store& store, std::size_t position)
        : store_(&store), line_(store.lines[position]) {}

    bool isItem() const noexcept { return line_.row != vault_rail_detail::Store::noRow; }
    VaultRailEntry::Kind kind() const noexcept {
        return isItem() ? VaultRailEntry::Kind::item : scopeLine().kind;
    }
    const VaultScope& scope() const noexcept {
        return isItem() ? store_->itemScopes[line_.scopeLine] : scopeLine().scope;
    }
    std::optional<platform::UUID> itemID() const {
        return isItem() ? std::optional<platform::UUID>(row().id) : scopeLine().itemID;
    }
    std::string_view title() const noexcept {
        return isItem() ? row().label() : std::string_view(scopeLine().title);
    }
    std::int64_t indent() const noexcept {
        return isItem() ? store_->itemIndents[line_.scopeLine] : scopeLine().indent;
    }
    const std::vector<platform::UUID>& ancestors() const noexcept {
        return isItem() ? store_->itemAncestors[line_.scopeLine] : scopeLine().ancestors;
    }
    // The vault or folder line itself, or the line an item line hangs under.
    const VaultRailEntry& scopeLine() const noexcept {
        return store_->scopeLines[line_.scopeLine];
    }
    std::string id() const;
    VaultRailEntry entry() const;

  private:
    const VaultItemRow& row() const noexcept { return (*store_->rows)[line_.row]; }

    const vault_rail_detail::Store* store_;
    vault_rail_detail::Store::Line line_;
};

// Some of a projection's rail lines, in an order of their own, without copies: positions
// into the rail the projection shares. Reading a line makes it.
class VaultRailSlice {
  public:
    class const_iterator : public vault_rail_detail::PositionSteps<const_iterator> {
      public:
        using value_type = VaultRailEntry;
        using pointer = void;
        using reference = VaultRailEntry;

        const_iterator() = default;
        const_iterator(const vault_rail_detail::Store* store, Position at)
            : PositionSteps(at), store_(store) {}
        VaultRailEntry operator*() const { return store_->entry(*at_); }
        VaultRailEntry operator[](difference_type offset) const {
            return store_->entry(at_[offset]);
        }

      private:
        const vault_rail_detail::Store* store_ = nullptr;
    };

    VaultRailSlice() = default;
    VaultRailSlice(std::shared_ptr<const vault_rail_detail::Store> store,
                   std::vector<std::uint32_t> positions)
        : store_(std::move(store)), positions_(std::move(positions)) {}

    std::size_t size() const noexcept { return positions_.size(); }
    bool empty() const noexcept { return positions_.empty(); }
    VaultRailEntry operator[](std::size_t index) const {
        return store_->entry(positions_[index]);
    }
    VaultRailEntry front() const { return (*this)[0]; }
    VaultRailEntry back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {store_.get(), positions_.begin()}; }
    const_iterator end() const { return {store_.get(), positions_.end()}; }
    // The line at `index` read in place.
    VaultRailLine line(std::size_t index) const { return {*store_, positions_[index]}; }
    // The lines themselves, made.
    std::vector<VaultRailEntry> copied() const;
    operator std::vector<VaultRailEntry>() const { return copied(); }

    // The same lines in the same order, whichever projection they were read from.
    friend bool operator==(const VaultRailSlice& a, const VaultRailSlice& b);

  private:
    std::shared_ptr<const vault_rail_detail::Store> store_;
    std::vector<std::uint32_t> positions_;
};

// Some of a projection's rows, in its order, without copies: positions into the rows the
// projection shares, so that a list of thousands costs a few bytes a row and outlives the
// projection it came from.
class VaultRowSlice {
  public:
    class const_iterator : public vault_rail_detail::PositionSteps<const_iterator> {
      public:
        using value_type = VaultItemRow;
        using pointer = const VaultItemRow*;
        using reference = const VaultItemRow&;

        const_iterator() = default;
        const_iterator(const std::vector<VaultItemRow>* rows, Position at)
            : PositionSteps(at), rows_(rows) {}
        reference operator*() const { return (*rows_)[*at_]; }
        pointer operator->() const { return &(*rows_)[*at_]; }
        reference operator[](difference_type offset) const { return (*rows_)[at_[offset]]; }

      private:
        const std::vector<VaultItemRow>* rows_ = nullptr;
    };

    VaultRowSlice() = default;
    VaultRowSlice(std::shared_ptr<const std::vector<VaultItemRow>> rows,
                  std::vector<std::uint32_t> positions)
        : rows_(std::move(rows)), positions_(std::move(positions)) {}

    std::size_t size() const noexcept { return positions_.size(); }
    bool empty() const noexcept { return positions_.empty(); }
    const VaultItemRow& operator[](std::size_t index) const { return (*rows_)[positions_[index]]; }
    const VaultItemRow& front() const { return (*this)[0]; }
    const VaultItemRow& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {rows_.get(), positions_.begin()}; }
    const_iterator end() const { return {rows_.get(), positions_.end()}; }
    // The rows themselves, copied.
    std::vector<VaultItemRow> copied() const { return {begin(), end()}; }

  private:
    std::shared_ptr<const std::vector<VaultItemRow>> rows_;
    std::vector<std::uint32_t> positions_;
};

class VaultLandingProjection {
  public:
    // Over copies of what the rows read of the document's items, which the projection
    // then needs no longer.
    explicit VaultLandingProjection(const QuorvaneMetadata& metadata);
    // Over the document itself, which the projection and every row read from it keep
    // alive: no item is copied.
    explicit VaultLandingProjection(std::shared_ptr<const QuorvaneMetadata> metadata);

    const std::vector<VaultItemRow>& rows() const noexcept { return *rows_; }
    const std::vector<VaultSection>& vaults() const noexcept { return vaults_; }
    const std::map<platform::UUID, std::vector<VaultFolderNode>>& foldersByVault() const noexcept {
        return foldersByVault_;
    }

    // Every rail line, in order: shared, not copied, and kept alive by the answer even when
    // the projection asked was a temporary; each line is made as it is read.
    VaultRailSlice railEntries() const;
    // The same lines made, on the first call, and then kept with the projection.
    const std::vector<VaultRailEntry>& rail() const { return rail_->entries(); }
    // The rail's lines read in place, and some of them by position: the sidebar walks ten
    // thousand of them on every rebuild.
    std::size_t railSize() const noexcept { return rail_->lines.size(); }
    VaultRailLine railLine(std::size_t position) const { return {*rail_, position}; }
    VaultRailSlice railSlice(std::vector<std::uint32_t> positions) const {
        return {rail_, std::move(positions)};
    }
    // The rail without its item lines.
    std::vector<VaultRailEntry> scopeEntries() const;
    std::optional<platform::UUID> vaultID(const VaultScope& scope) const;
    std::optional<VaultSection> section(const platform::UUID& vaultID) const;
    // The same section without a copy of its folder tree; null when no vault has the id.
    const VaultSection* findSection(const platform::UUID& vaultID) const noexcept;
    // The section of the scope's vault, the one `vaultID` names; null where it names none.
    const VaultSection* scopeSection(const VaultScope& scope) const noexcept;
    std::optional<platform::UUID> folderID(const VaultScope& scope) const;
    std::vector<std::string> breadcrumb(const VaultScope& scope) const;
    std::vector<VaultItemRow> rows(const VaultScope& scope, std::string_view query) const;
    // The same rows without copies.
    VaultRowSlice slice(const VaultScope& scope, std::string_view query) const;
    std::vector<DashboardMetric> metrics() const;

  private:
    // Over the document's items, which the rows read where `document` keeps them; without
    // it, over copies of the texts the rows read.
    VaultLandingProjection(const QuorvaneMetadata& metadata,
                           std::shared_ptr<const QuorvaneMetadata> document);

    // Shared with every slice and every copy of the projection; never changed once built.
    std::shared_ptr<const std::vector<VaultItemRow>> rows_ =
        std::make_shared<const std::vector<VaultItemRow>>();
    std::vector<VaultSection> vaults_;
    std::map<platform::UUID, std::vector<VaultFolderNode>> foldersByVault_;
    std::map<platform::UUID, std::string> folderNames_;
    std::map<platform::UUID, std::string> vaultNames_;
    std::map<platform::UUID, std::set<platform::UUID>> descendantsByFolder_;
    // Each tree folder's vault, so that the scope look-ups cost one probe, not a scan.
    vault_rail_detail::FolderPlaces folderPlaces_;
    std::shared_ptr<const vault_rail_detail::Store> rail_;

    std::string vaultName(const platform::UUID& id) const;
    std::string folderName(const platform::UUID& id) const;
    // `rowsByFolder` and `unfiledByVault` hold positions in the rows, in their order.
    std::shared_ptr<const vault_rail_detail::Store> buildRail(
        const std::map<platform::UUID, std::vector<std::uint32_t>>& rowsByFolder,
        const std::map<platform::UUID, std::vector<std::uint32_t>>& unfiledByVault) const;
};

}  // namespace quorvane
