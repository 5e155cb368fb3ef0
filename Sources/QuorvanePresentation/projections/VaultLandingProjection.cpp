/*
 * Builds the vault page's read model from the metadata document: item rows in name order, a folder
 * tree per vault, and a flat rail of vault, folder and item lines. Construction runs in a fixed
 * order, since each step reads the one before: texts, row order, rows with their places, counts
 * per place, sections, folder look-up, rail. Rows hold pointers into the document or into one
 * shared copy of its texts, and the rail and the slices refer to rows by position, so listing and
 * searching copy little. The one state shared between projections is a mutex-guarded memo of the
 * last row order, which lets a slightly changed document avoid a full sort. After construction,
 * the look-ups answer by scope: a vault, its unfiled items, or a folder with what lies below it.
 */
#include "QuorvanePresentation/projections/VaultLandingProjection.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

using platform::UUID;

namespace {

// Deeper folders than this never reach the trees, the rail or the folder count.
constexpr std::int64_t deepestFolderLevel = 8;

// The owner's own order comes first; names and then identifiers decide just between folders with
// the same sortOrder.
bool siblingBefore(const Folder& a, const Folder& b) {
    if (a.sortOrder != b.sortOrder) {
        return a.sortOrder < b.sortOrder;
    }
    return nameOrderBefore(a.name, a.id, b.name, b.id);
}

// Builds the nodes below one parent, children first, so that a node's total can be summed from
// finished children. The outermost call passes no parent and depth 1. Folders at level 9 and below
// yield an empty list, which bounds the recursion and also leaves their items out of the totals
// above them.
std::vector<VaultFolderNode> folderTree(const QuorvaneMetadata& metadata, const UUID& vaultID,
                                        const std::optional<UUID>& parent, std::int64_t depth,
                                        const std::map<UUID, std::int64_t>& directCounts) {
    std::vector<VaultFolderNode> nodes;
    if (depth > deepestFolderLevel) {
        return nodes;
    }
    std::vector<Folder> siblings;
    for (const Folder& folder : metadata.folders) {
        // Both parts must match: a folder whose parent lies in another vault is not taken into
        // that vault's tree.
        if (folder.vaultID == vaultID && folder.parentID == parent) {
            siblings.push_back(folder);
        }
    }
    std::stable_sort(siblings.begin(), siblings.end(), siblingBefore);
    for (const Folder& folder : siblings) {
        VaultFolderNode node;
        node.id = folder.id;
        node.vaultID = vaultID;
        node.name = folder.name;
        node.depth = depth;
        node.children = folderTree(metadata, vaultID, folder.id, depth + 1, directCounts);
        const auto direct = directCounts.find(folder.id);
        node.directItemCount = direct == directCounts.end() ? 0 : direct->second;
        // The total is the folder's own items plus its children's totals. A folder with 2 items
        // and children totalling 3 and 1 shows 6, and its parent adds that 6, not the separate
        // parts.
        node.totalItemCount = node.directItemCount;
        for (const VaultFolderNode& child : node.children) {
            node.totalItemCount += child.totalItemCount;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::string kindTitle(const VaultKind& kind) {
    switch (kind.value()) {
        case VaultKind::Case::local:
            return "Local";
        case VaultKind::Case::external:
            return "Connected secret manager";
        case VaultKind::Case::unsupported:
            break;
    }
    return "Not supported by this version";
}

// The names from the top-level node down to the folder, when the tree holds it.
bool chainTo(const VaultFolderNode& node, const UUID& folderID, std::vector<std::string>& chain) {
    // Depth-first search that uses chain as its stack: the name is pushed on entry and popped when
    // the subtree does not hold the folder. On success chain holds the path from top to folder; on
    // failure it is as the caller passed it, so one chain can be reused over several top nodes.
    chain.push_back(node.name);
    if (node.id == folderID) {
        return true;
    }
    for (const VaultFolderNode& child : node.children) {
        if (chainTo(child, folderID, chain)) {
            return true;
        }
    }
    chain.pop_back();
    return false;
}

}  // namespace

// A row's texts when it holds its own.
struct VaultItemRow::OwnTexts {
    // A block of texts that a changed row owns. It mirrors what a row otherwise reads through
    // pointers, and lives on the heap behind a shared pointer so that those pointers stay good
    // when rows are copied or moved.
    std::string label;
    std::vector<VaultItemField> fields;
    std::vector<VaultItemAttachment> attachments;
    std::vector<std::string> locationPath;
};

namespace {

// What a row reads before it is given anything.
const VaultItemRow::OwnTexts& noTexts() {
    // One static empty set for the whole program. It lets a fresh row's pointers refer to real,
    // empty objects, so the accessors need no null check.
    static const VaultItemRow::OwnTexts texts;
    return texts;
}

}  // namespace

VaultItemRow::VaultItemRow()
    : labelData_(noTexts().label.data()),
      fields_(noTexts().fields.data()),
      attachments_(&noTexts().attachments),
      locationPath_(&noTexts().locationPath) {}

// Copies what the row reads now, wherever that lies, into a new block. The setters start from this
// copy, so changing one text carries the other three along.
std::shared_ptr<VaultItemRow::OwnTexts> VaultItemRow::ownTexts() const {
    return std::make_shared<OwnTexts>(OwnTexts{
        std::string(label()), std::vector<VaultItemField>(fields().begin(), fields().end()),
        attachments(), locationPath()});
}

// Points the row at a block of its own and makes the row a keeper of that block. The block must
// not change afterwards, since copies of the row may share it.
void VaultItemRow::adopt(std::shared_ptr<const OwnTexts> texts) {
    // The row no longer reads its item; what it answered from it, it keeps.
    if (item_ != nullptr && !primaryValue_) {
        // Must happen before item_ is cleared below. hasPrimaryValue asks the item as long as no
        // answer is stored, and without this line it would turn to false after any setter.
        primaryValue_ = item_->hasProtectedValue();
    }
    item_ = nullptr;
    setLabelRead(texts->label);
    setFieldsRead(texts->fields);
    attachments_ = &texts->attachments;
    locationPath_ = &texts->locationPath;
    // Moved last because the lines above still read through texts. Moving the shared pointer
    // leaves the block where it is, so the pointers just set remain valid.
    keeper_.own(std::move(texts));
}

// Each change gives the row texts of its own, so that no copy sharing them sees it.
void VaultItemRow::setLabel(std::string label) {
    // The pattern of the four setters: copy the current texts, replace one, adopt the result. The
    // cost is a full copy of the row's texts per call, which is fit for single changes and not for
    // building rows in bulk; readFrom serves that.
    std::shared_ptr<OwnTexts> texts = ownTexts();
    texts->label = std::move(label);
    adopt(std::move(texts));
}

void VaultItemRow::setFields(std::vector<VaultItemField> fields) {
    std::shared_ptr<OwnTexts> texts = ownTexts();
    texts->fields = std::move(fields);
    adopt(std::move(texts));
}

void VaultItemRow::setAttachments(std::vector<VaultItemAttachment> attachments) {
    std::shared_ptr<OwnTexts> texts = ownTexts();
    texts->attachments = std::move(attachments);
    adopt(std::move(texts));
}

void VaultItemRow::setLocationPath(std::vector<std::string> path) {
    std::shared_ptr<OwnTexts> texts = ownTexts();
    texts->locationPath = std::move(path);
    adopt(std::move(texts));
}

bool VaultItemRow::hasPrimaryValue() const {
    // A stored answer wins over the item. With neither an answer nor an item, as in a fresh row,
    // the row has no primary value.
    if (primaryValue_) {
        return *primaryValue_;
    }
    return item_ != nullptr && item_->hasProtectedValue();
}

void VaultItemRow::setLabelRead(std::string_view label) noexcept {
    // Keeps a pointer and a 32-bit length, not a copy. The characters must outlive the row's use
    // of them, and the length must fit 32 bits.
    labelData_ = label.data();
    labelSize_ = static_cast<std::uint32_t>(label.size());
}

void VaultItemRow::setFieldsRead(std::span<const VaultItemField> fields) noexcept {
    fields_ = fields.data();
    fieldCount_ = static_cast<std::uint32_t>(fields.size());
}

void VaultItemRow::readFrom(const VaultItem& item, const std::vector<std::string>& path,
                            const std::shared_ptr<const void>& keeper) {
    // Points the row straight into the document's item and the place's path. Both must stay at
    // their addresses for as long as the row reads them, which is the business of the keeper named
    // at the end.
    item_ = &item;
    // Clears an answer left from earlier use, since hasPrimaryValue would prefer it to the item's
    // own.
    primaryValue_.reset();
    setLabelRead(item.label);
    setFieldsRead(item.fields);
    attachments_ = &item.attachments;
    locationPath_ = &path;
    keeper_.name(keeper);
}

void VaultItemRow::readFrom(std::string_view label, std::span<const VaultItemField> fields,
                            const std::vector<VaultItemAttachment>& attachments, bool primaryValue,
                            const std::vector<std::string>& path,
                            const std::shared_ptr<const void>& keeper) {
    // For rows that read copied texts. There is no item to ask later, so whether it has a primary
    // value must be passed in and is stored at once.
    item_ = nullptr;
    primaryValue_ = primaryValue;
    setLabelRead(label);
    setFieldsRead(fields);
    attachments_ = &attachments;
    locationPath_ = &path;
    keeper_.name(keeper);
}

// Compares what the rows say, not where they read it: a row reading the document equals one
// reading copies when the contents agree. Text accessors are used throughout for that reason,
// since comparing the pointers would make equal rows of two projections differ.
bool operator==(const VaultItemRow& a, const VaultItemRow& b) {
    return a.id == b.id && a.label() == b.label() && a.provider == b.provider &&
           a.vaultID == b.vaultID && a.folderID == b.folderID &&
           a.locationPath() == b.locationPath() && a.createdAt == b.createdAt &&
           a.connectionCount == b.connectionCount && a.bindingCount == b.bindingCount &&
           a.runtimeSourceCount == b.runtimeSourceCount &&
           a.runtimeInjectionCount == b.runtimeInjectionCount &&
           a.deletionPending == b.deletionPending && a.type == b.type &&
           std::ranges::equal(a.fields(), b.fields()) && a.attachments() == b.attachments() &&
           a.hasPrimaryValue() == b.hasPrimaryValue();
}

std::string VaultItemRow::providerTitle() const {
    // An item without a provider is shown, and also searched in slice, under this word.
    return provider ? provider->title() : std::string("Generic");
}

std::optional<CertificateSummary> VaultItemRow::certificate() const {
    // The first attachment that carries a certificate decides; later ones are not looked at. The
    // result is a copy and does not depend on the row afterwards.
    for (const VaultItemAttachment& attachment : attachments()) {
        if (attachment.certificate) {
            return attachment.certificate;
        }
    }
    return std::nullopt;
}

std::optional<VaultItemAttachment> VaultItemRow::imageAttachment() const {
    // The first attachment in the image role, as a copy; nullopt when the item has none.
    for (const VaultItemAttachment& attachment : attachments()) {
        if (attachment.role == VaultAttachmentRole::image) {
            return attachment;
        }
    }
    return std::nullopt;
}

std::int64_t VaultItemRow::protectedFieldCount() const {
    return std::count_if(fields().begin(), fields().end(), [](const VaultItemField& field) {
        // A field counts when it is marked secret and also names a keychain account. A secret
        // field without an account has no stored value to protect yet.
        return field.isSecret && field.keychainAccount.has_value();
    });
}

std::string VaultItemRow::primaryFieldName() const {
    // Uses the same test as protectedFieldCount and takes the first field that passes, so field
    // order matters. Just when none passes does the name come from the item's type.
    for (const VaultItemField& field : fields()) {
        if (field.isSecret && field.keychainAccount) {
            return field.key;
        }
    }
    switch (type.value()) {
        case VaultItemType::apiKey:
            return "API Key";
        case VaultItemType::password:
            return "Password";
        case VaultItemType::secureNote:
            return "Secure Note";
        case VaultItemType::sshKey:
            return "SSH Key";
        case VaultItemType::certificate:
            return "Certificate";
        case VaultItemType::custom:
            return "Custom";
        case VaultItemType::unsupported:
            break;
    }
    return "Not supported by this version";
}

std::string VaultItemRow::locationTitle() const {
    // Joins the path that starts with the vault's name: vault "Work" with folders "Servers" and
    // "Web" reads "Work / Servers / Web".
    return platform::text::joined(locationPath(), " / ");
}

bool VaultItemRow::isDeletable() const {
    // Bindings are not asked about here because they reach an item through a connection: in rows
    // built below, a binding count above zero implies a connection count above zero.
    // blockingReferences tests the same three counts, so keep the two in step.
    return connectionCount == 0 && runtimeSourceCount == 0 && runtimeInjectionCount == 0;
}

std::vector<std::string> VaultItemRow::blockingReferences() const {
    // One phrase per kind of reference that stands in the way, in a fixed order. For an item with
    // no such references the list is empty, which matches isDeletable being true.
    std::vector<std::string> sentences;
    if (connectionCount >= 1) {
        sentences.push_back(counted(connectionCount, "connection") + " using this credential");
    }
    if (runtimeSourceCount >= 1) {
        sentences.push_back(counted(runtimeSourceCount, "runtime source authorization"));
    }
    if (runtimeInjectionCount >= 1) {
        sentences.push_back(counted(runtimeInjectionCount, "runtime delivery authorization"));
    }
    return sentences;
}

std::vector<VaultFolderNode> VaultFolderNode::flattened() const {
    // Lists the folder first and then each child's subtree in order, as the rail shows them. The
    // nodes are full copies that still carry their own children, so use the list for its entries
    // and do not descend into them again. The move iterators spare a second copy at each level.
    std::vector<VaultFolderNode> nodes{*this};
    for (const VaultFolderNode& child : children) {
        std::vector<VaultFolderNode> below = child.flattened();
        nodes.insert(nodes.end(), std::make_move_iterator(below.begin()),
                     std::make_move_iterator(below.end()));
    }
    return nodes;
}

std::string VaultSection::emptyMessage() const {
    // Asked first because an archived vault is also not writable; with the checks the other way
    // round it could be described as not local.
    if (isArchived) {
        return name +
               " is archived. Its items are kept and its folders are kept; unarchive it to add "
               "or move anything.";
    }
    if (isWritable) {
        return name +
               " holds no protected item yet. Add one, or move an item here from another "
               "vault.";
    }
    return name + " is not a local vault, so Quorvane does not hold its items on this computer.";
}

std::string VaultRailEntry::id() const {
    // Written into a string of its final size: every row of the tree asks for its id.
    constexpr std::size_t longestPrefix = std::string_view("unfiled.").size();
    // The length of an identifier in written form. With the 8 characters of "unfiled." the string
    // reserves 44; the shorter prefixes leave a little unused.
    constexpr std::size_t written = 36;
    std::string id;
    id.reserve(longestPrefix + written);
    appendID(id);
    return id;
}

void VaultRailEntry::appendID(std::string& text) const {
    // Starts from the item case and lets the switch replace prefix and identifier for the scope
    // lines. A vault line and its Unfiled line share the vault's identifier, so the prefix alone
    // keeps their ids apart. An item line without an itemID yields the bare prefix.
    std::string_view prefix = "item.";
    const UUID* named = itemID ? &*itemID : nullptr;
    switch (kind) {
        case Kind::vault:
            prefix = "vault.";
            named = &scope.id;
            break;
        case Kind::unfiled:
            prefix = "unfiled.";
            named = &scope.id;
            break;
        case Kind::folder:
            prefix = "folder.";
            named = &scope.id;
            break;
        case Kind::item:
            break;
    }
    text.append(prefix);
    if (named != nullptr) {
        named->appendTo(text);
    }
}

std::string VaultRailEntry::accessibilityLabel(const std::string& vaultName) const {
    std::string label;
    // Convenience form of the appending version; a caller writing many labels can pass its own
    // buffer to that one instead.
    appendAccessibilityLabel(label, vaultName);
    return label;
}

void VaultRailEntry::appendAccessibilityLabel(std::string& text, std::string_view vaultName) const {
    // The scope lines collect their parts and are joined with commas at the end. A folder "Web" at
    // level 2 in vault "Work" starts "Folder Web, level 2, in Work" and ends with its count. A
    // vault line uses its own title and does not read vaultName.
    std::vector<std::string> parts;
    switch (kind) {
        case Kind::vault:
            parts.push_back("Vault " + title);
            if (isActiveVault) {
                parts.emplace_back("active vault");
            }
            if (isArchivedVault) {
                parts.emplace_back("archived");
            }
            parts.push_back(counted(count, "item"));
            break;
        case Kind::unfiled:
            parts.push_back(concatenated({"Unfiled items in ", vaultName}));
            parts.push_back(counted(count, "item"));
            break;
        case Kind::folder:
            parts.push_back("Folder " + title);
            parts.push_back("level " + std::to_string(indent));
            parts.push_back(concatenated({"in ", vaultName}));
            parts.push_back(counted(count, "item"));
            break;
        case Kind::item: {
            // Ten thousand rows ask for this: written in place, with nothing made on the way.
            for (const std::string_view part :
                 {std::string_view("Protected item "), std::string_view(title),
                  std::string_view(", in "), vaultName, std::string_view(", value concealed")}) {
                text.append(part);
            }
            // The text is already complete, so the item case leaves before the join at the end.
            return;
        }
    }
    text.append(platform::text::joined(parts, ", "));
}

namespace {

// What the records of the document lean on an item with.
struct ItemReferences {
    // Counts start at zero and grow as ItemReferenceIndex walks the records. Bindings are those of
    // the item's connections, added up.
    std::int64_t connections = 0;
    std::int64_t bindings = 0;
    std::int64_t sources = 0;
    std::int64_t injections = 0;
    bool reserved = false;
};

// An identifier as two words, compared and hashed in place: the look-ups below run once
// per item, and the byte-wise forms cost most of a build of ten thousand rows.
struct IDWords {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    explicit IDWords(const UUID& id) {
        // Copied byte by byte because the identifier's bytes need not be aligned for 64-bit reads.
        // The words follow the machine's byte order, so they serve equality and hashing but not
        // sorting.
        std::memcpy(&high, id.bytes().data(), sizeof high);
        std::memcpy(&low, id.bytes().data() + sizeof high, sizeof low);
    }

    friend bool operator==(const IDWords&, const IDWords&) = default;
};

bool sameID(const UUID& a, const UUID& b) {
    return IDWords(a) == IDWords(b);
}

// A multiply-and-fold mix: identifiers written by tests and fixtures differ in a few bytes
// only, so every byte has to reach every bit.
std::size_t mixed(std::uint64_t word) {
    // Shifting right brings high bits down and multiplying carries low bits up, so the rounds
    // together spread a change in one byte over the word. The tables keep just the low bits of the
    // result through their mask, so identifiers that differ in the high bytes alone would
    // otherwise land in one slot.
    word ^= word >> 33;
    word *= 0xff51afd7ed558ccdull;
    word ^= word >> 33;
    word *= 0xc4ceb9fe1a85ec53ull;
    word ^= word >> 33;
    return static_cast<std::size_t>(word);
}

struct IDHash {
    std::size_t operator()(const UUID& id) const noexcept {
        const IDWords words(id);
        // The low word is mixed before it meets the high one. A plain xor of the two would give
        // zero for each identifier whose halves are equal, and they would all share a slot.
        return mixed(words.high ^ mixed(words.low));
    }
};

// Where items sit: a vault's unfiled items, or one folder's, with the location every row
// there shows.
struct PlaceKey {
    UUID vaultID;
    UUID folderID;
    // Tells an unfiled place from a folder. folderID holds a default identifier when there is no
    // folder, and without this flag that place could be taken for a folder with that identifier.
    bool inFolder = false;

    friend bool operator==(const PlaceKey& a, const PlaceKey& b) {
        return a.inFolder == b.inFolder && sameID(a.folderID, b.folderID) &&
               sameID(a.vaultID, b.vaultID);
    }
};

// A folder names its place nearly alone, and an unfiled place is its vault's: one
// identifier is hashed per item, not both. Equal keys still compare every part.
struct PlaceKeyHash {
    std::size_t operator()(const PlaceKey& key) const noexcept {
        const IDHash hash;
        // The complement keeps a vault's unfiled place from sharing a hash with a folder of the
        // same identifier. Places of one folder named in two vaults do share a hash and are told
        // apart by the key comparison.
        return key.inFolder ? hash(key.folderID) : ~hash(key.vaultID);
    }
};

// Overloads under one name let FlatIndex compare plain identifiers and place keys in the same way.
bool sameKey(const UUID& a, const UUID& b) {
    return sameID(a, b);
}

bool sameKey(const PlaceKey& a, const PlaceKey& b) {
    return a == b;
}

// Keys to positions, open-addressed in a power-of-two table: looked up once per item, where
// the standard map's division and buckets cost more than the rest of the row.
template <typename Key, typename Hash>
class FlatIndex {
  public:
    // Doubles as the mark of an empty slot and as the answer for an absent key, so it must not be
    // stored as a position.
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    explicit FlatIndex(std::size_t expected = 8) { resize(capacityFor(expected)); }

    std::uint32_t find(const Key& key) const noexcept {
        // Linear probing from the hashed slot, wrapping at the end through the mask. An empty slot
        // proves the key absent, because nothing is ever removed. The loop has no other bound: it
        // ends since insert keeps at least half the slots empty.
        for (std::size_t at = Hash{}(key) & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.value == none) {
                return none;
            }
            if (sameKey(slot.key, key)) {
                return slot.value;
            }
        }
    }

    // The position stored for `key`, storing `value` when there is none.
    std::pair<std::uint32_t, bool> insert(const Key& key, std::uint32_t value) {
        // Grows before the table would be more than half full. With 16 slots, eight entries fit,
        // and the next insert doubles to 32. The test comes before the key is looked up, so
        // inserting a key already present can also cause the growth.
        if (2 * (count_ + 1) > slots_.size()) {
            std::vector<Slot> old = std::move(slots_);
            // resize empties the table and sets the count to zero; place then counts the old
            // entries again. They must be hashed anew, as a wider mask gives them other slots.
            resize(old.size() * 2);
            for (const Slot& slot : old) {
                if (slot.value != none) {
                    place(slot.key, slot.value);
                }
            }
        }
        return place(key, value);
    }

    bool empty() const noexcept { return count_ == 0; }

  private:
    struct Slot {
        Key key{};
        std::uint32_t value = none;
    };

    static std::size_t capacityFor(std::size_t expected) {
        // The smallest power of two, from 16 up, that holds the expected entries at half load: 20
        // expected gives 64, since 32 is less than 40. A power of two is needed for the mask to
        // stand in for a remainder.
        std::size_t capacity = 16;
        while (capacity < 2 * expected) {
            capacity *= 2;
        }
        return capacity;
    }

    void resize(std::size_t capacity) {
        // Drops what the table held. Mask and slot count must change together, or probing would
        // miss slots or run past the end.
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        count_ = 0;
    }

    std::pair<std::uint32_t, bool> place(const Key& key, std::uint32_t value) {
        // Stores the key in the first empty slot of its probe path, or reports the value already
        // there and leaves it unchanged. It does not grow the table, so callers must have made
        // room first.
        for (std::size_t at = Hash{}(key) & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.value == none) {
                slot = Slot{key, value};
                ++count_;
                return {value, true};
            }
            if (sameKey(slot.key, key)) {
                return {slot.value, false};
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// One location shared by many rows. The path is built once, when the first row of the place is
// met, and the count rises with each row after that.
struct Place {
    PlaceKey key;
    std::vector<std::string> path;
    std::int64_t itemCount = 0;
};

// What a row of a projection that holds no document reads: the texts alone, not the whole
// item, whose keychain account, type and identifiers the row has taken already. Its label
// and its fields are kept with every other row's, in one list each.
struct CopiedTexts {
    std::vector<VaultItemAttachment> attachments;
    // Offsets into the joined label text instead of pointers, so they hold even if that string
    // moves while it is being filled.
    std::uint32_t labelStart = 0;
    std::uint32_t labelSize = 0;
    std::uint32_t firstField = 0;
    std::uint32_t fieldCount = 0;
    // Whether the item named one of its secret fields.
    bool primaryValue = false;
};

// What the rows read their texts from: the document, or copies of the texts; and the
// location of each place.
struct RowTexts {
    // Null when the rows read copies. When set, it keeps the document alive for the rows that
    // point into it, and the copies stay empty.
    std::shared_ptr<const QuorvaneMetadata> document;
    // All made before the first row reads them, and never changed after.
    std::vector<CopiedTexts> copies;
    // Every copied label end to end: ten thousand labels cost one allocation, not one each.
    std::string copiedLabels;
    // The fields of the items end to end; firstField and fieldCount of a copy pick out its run.
    std::vector<VaultItemField> copiedFields;
    // A deque: rows point at a place's location while more places are added.
    std::deque<Place> places;
};

// A projection's rows and the keeper of their texts, which every row names.
struct RowStore {
    // Declared before the rows so that it is destroyed after them: the rows read from what it
    // holds.
    std::shared_ptr<const void> texts;
    std::vector<VaultItemRow> rows;
};

// Whether the item names one of its secret fields as its own: its primary field, found
// without copying it.
bool namesItsSecretField(const VaultItem& item) {
    // The account must equal the item's own, not merely exist. A field without an account does not
    // match, since an empty optional is unequal to a string.
    return std::any_of(item.fields.begin(), item.fields.end(), [&item](const VaultItemField& field) {
        return field.isSecret && field.keychainAccount == item.keychainAccount;
    });
}

// Copies of what the rows read of every item, in the document's order, which is the order
// the item's texts lie in memory: walked in the rows' order instead, each label and field
// list is a fetch from far away.
void copyTexts(const std::vector<VaultItem>& items, RowTexts& texts) {
    // A first pass adds up the sizes so that the joined label text and the field list are each
    // allocated once, and neither moves while the second pass fills it.
    std::size_t fieldCount = 0;
    std::size_t labelLength = 0;
    for (const VaultItem& item : items) {
        fieldCount += item.fields.size();
        labelLength += item.label.size();
    }
    texts.copies.resize(items.size());
    texts.copiedLabels.reserve(labelLength);
    texts.copiedFields.reserve(fieldCount);
    // What each item's copy reads lies in blocks of its own: fetched ahead, the item's texts
    // and its field list first, then, once the list has come, the accounts its fields name.
    constexpr std::size_t fetchedAhead = 8;
    // Half the distance above, so the field list has had time to arrive before it is walked. Item
    // 12's list is requested while item 4 is copied, read for its accounts at item 8, and copied
    // at item 12. The prefetches affect speed alone.
    constexpr std::size_t accountsFetchedAhead = 4;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index + fetchedAhead < items.size()) {
            const VaultItem& ahead = items[index + fetchedAhead];
            __builtin_prefetch(ahead.label.data());
            __builtin_prefetch(ahead.keychainAccount.data());
            __builtin_prefetch(ahead.fields.data());
        }
        if (index + accountsFetchedAhead < items.size()) {
            for (const VaultItemField& field : items[index + accountsFetchedAhead].fields) {
                if (field.keychainAccount) {
                    __builtin_prefetch(field.keychainAccount->data());
                }
            }
        }
        const VaultItem& item = items[index];
        CopiedTexts& copy = texts.copies[index];
        copy.attachments = item.attachments;
        // The start is the length before appending. Labels "Mail" and "Bank" get starts 0 and 4,
        // both with size 4. Appending first would shift each start by its own label.
        copy.labelStart = static_cast<std::uint32_t>(texts.copiedLabels.size());
        copy.labelSize = static_cast<std::uint32_t>(item.label.size());
        texts.copiedLabels.append(item.label);
        copy.firstField = static_cast<std::uint32_t>(texts.copiedFields.size());
        copy.fieldCount = static_cast<std::uint32_t>(item.fields.size());
        // Settled now because a row reading copies has no item to ask later.
        copy.primaryValue = namesItsSecretField(item);
        texts.copiedFields.insert(texts.copiedFields.end(), item.fields.begin(), item.fields.end());
    }
}

// The order the vault rows were last put in, with the identifiers and labels it was made
// for, in the document's order. The document is projected again on every change, which
// alters a few items at most, and sorting ten thousand names costs frames: the order is
// kept while they stay the same, and only the changed items are placed again otherwise.
// Projections are built on more than one thread, which take their turn here.
struct RowOrderMemo {
    std::mutex lock;
    // Identifiers by document position. ids, labelEnds and rankOf have one entry per item and
    // order is a permutation of the same positions, so rowOrder must update them together, under
    // the lock.
    std::vector<UUID> ids;
    // The labels end to end, each ending where `labelEnds` says: read in one sweep, not one
    // allocation per label.
    std::string labelText;
    // Exclusive ends: "Mail" then "Bank" gives 4 and 8, so the second label runs from 4 to 8.
    std::vector<std::size_t> labelEnds;
    // Positions in the document, in the rows' order, and each position's place in it,
    // shared with the builds that read it.
    std::shared_ptr<const std::vector<std::size_t>> order =
        std::make_shared<const std::vector<std::size_t>>();
    // The inverse of order. When order is {2, 0, 1}, rankOf is {1, 2, 0}: the item at position 2
    // comes first, so its rank is 0.
    std::shared_ptr<const std::vector<std::size_t>> rankOf =
        std::make_shared<const std::vector<std::size_t>>();
    // The document positions by identifier, made when an item is found moved.
    std::unordered_map<UUID, std::size_t, IDHash> positionOf;
};

RowOrderMemo& rowOrderMemo() {
    // Created on first use, which the language guards against several threads arriving at once.
    // What is inside is guarded by the memo's own lock.
    static RowOrderMemo memo;
    return memo;
}

std::string_view memoLabel(const RowOrderMemo& memo, std::size_t position) {
    // A label starts where the previous one ends; the first has no predecessor and starts at 0.
    // The view is good until labelText is changed.
    const std::size_t start = position == 0 ? 0 : memo.labelEnds[position - 1];
    return std::string_view(memo.labelText).substr(start, memo.labelEnds[position] - start);
}

// More changed items than this and sorting them all costs less than placing each.
constexpr std::size_t mostItemsPlaced = 64;

// The order of `items` from the memo's, when few of them changed: the unchanged keep their
// order, and each changed one is placed among them as the full sort would place it.
// The first `unchanged` items are those the memo was made for, in the same places.
std::optional<std::vector<std::size_t>> reorderedFromMemo(RowOrderMemo& memo,
                                                          const std::vector<VaultItem>& items,
                                                          std::size_t unchanged) {
    // Works in three steps: put kept items back at their old ranks, close the gaps, then insert
    // the changed ones. Suppose Mail, Web, Bank were ordered {2, 0, 1} and Web becomes Apple: Bank
    // and Mail keep ranks 0 and 1, giving {2, 0}, and position 1 is inserted in front, giving {1,
    // 2, 0}.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const std::vector<std::size_t>& rankOf = *memo.rankOf;
    std::vector<std::size_t> byRank(memo.order->size(), none);
    std::vector<std::size_t> changed;
    for (std::size_t index = 0; index < unchanged; ++index) {
        // The leading items are known to match, so they take their old ranks without another
        // comparison.
        byRank[rankOf[index]] = index;
    }
    for (std::size_t index = unchanged; index < items.size(); ++index) {
        const VaultItem& item = items[index];
        std::size_t before = none;
        // The cheap case first: an item that stayed at its position needs no look-up by
        // identifier.
        if (index < memo.ids.size() && sameID(memo.ids[index], item.id)) {
            before = index;
        } else {
            // Built at the first item that is not at its old position, such as after an insertion
            // or removal further up, and reused for the rest. For repeated identifiers emplace
            // keeps the first position.
            if (memo.positionOf.empty()) {
                memo.positionOf.reserve(memo.ids.size());
                for (std::size_t position = 0; position < memo.ids.size(); ++position) {
                    memo.positionOf.emplace(memo.ids[position], position);
                }
            }
            if (const auto found = memo.positionOf.find(item.id); found != memo.positionOf.end()) {
                before = found->second;
            }
        }
        // An item keeps its rank when its label is unchanged and the rank is still free. The
        // second test matters for repeated identifiers: both would find the same old position, and
        // without it the later one would overwrite the earlier and an item would vanish from the
        // order.
        if (before != none && memoLabel(memo, before) == item.label &&
            byRank[rankOf[before]] == none) {
            byRank[rankOf[before]] = index;
        } else {
            changed.push_back(index);
            // Gives up at the 65th changed item. The caller then sorts from scratch and the work
            // done here is dropped.
            if (changed.size() > mostItemsPlaced) {
                return std::nullopt;
            }
        }
    }
    std::vector<std::size_t> order;
    order.reserve(items.size());
    // Skips ranks whose item was removed or relabelled. What remains is still in sorted order,
    // which the binary search below relies on.
    for (const std::size_t index : byRank) {
        if (index != none) {
            order.push_back(index);
        }
    }
    // The full sort's rule: the collation keys, then the identifiers, then the positions.
    std::unordered_map<std::size_t, std::string> keys;
    // Collation keys are costly, so they are made on demand: a binary search touches a handful of
    // kept items per insertion, not the whole list. Handing out references is sound here because
    // unordered_map keeps its elements in place when it grows, and the comparison below holds one
    // key while asking for another.
    const auto key = [&](std::size_t index) -> const std::string& {
        auto found = keys.find(index);
        if (found == keys.end()) {
            found = keys.emplace(index, platform::text::displaySortKey(items[index].label)).first;
        }
        return found->second;
    };
    // A strict total order: the position breaks the tie when both key and identifier agree. It
    // must give the same verdicts as nameOrder, or the order would depend on how the document was
    // reached.
    const auto before = [&](std::size_t a, std::size_t b) {
        const int byName = key(a).compare(key(b));
        if (byName != 0) {
            return byName < 0;
        }
        if (items[a].id != items[b].id) {
            return items[a].id < items[b].id;
        }
        return a < b;
    };
    std::sort(changed.begin(), changed.end(), before);
    for (const std::size_t index : changed) {
        // Finds the first kept item that does not belong before the new one. order stays sorted
        // after each insertion, so the next search sees the items inserted so far.
        const auto at = std::partition_point(order.begin(), order.end(),
                                             [&](std::size_t kept) { return before(kept, index); });
        order.insert(at, index);
    }
    return order;
}

// The items' positions in the rows' order.
std::shared_ptr<const std::vector<std::size_t>> rowOrder(const std::vector<VaultItem>& items) {
    RowOrderMemo& memo = rowOrderMemo();
    // Held to the end of the function, the sort included, so that two builds do not interleave
    // their updates. The result is a shared, constant vector, which the caller can go on reading
    // after the lock is released and the memo has moved on.
    const std::lock_guard<std::mutex> held(memo.lock);
    // How many items lead the document as they led the one the memo was made for.
    const std::size_t comparable = std::min(memo.ids.size(), items.size());
    // Counts the leading items with unchanged identifier and label. An edit at position 500 of
    // 10,000 stops the count there, and just the rest is examined again.
    std::size_t unchanged = 0;
    constexpr std::size_t fetchedAhead = 8;
    while (unchanged < comparable) {
        if (unchanged + fetchedAhead < comparable) {
            __builtin_prefetch(items[unchanged + fetchedAhead].label.data());
        }
        if (!sameID(memo.ids[unchanged], items[unchanged].id) ||
            memoLabel(memo, unchanged) != items[unchanged].label) {
            break;
        }
        ++unchanged;
    }
    // Both sizes have to match. If the last items were removed, the remaining ones all compare
    // equal, yet the old order still lists the removed positions.
    if (unchanged == items.size() && unchanged == memo.ids.size()) {
        return memo.order;
    }
    std::optional<std::vector<std::size_t>> placed;
    // The first build has nothing to start from and goes directly to the full sort.
    if (!memo.ids.empty()) {
        placed = reorderedFromMemo(memo, items, unchanged);
    }
    if (!placed) {
        // The full sort, for a first build or after too many changes. It asks for labels and
        // identifiers by position and returns positions, so no item is moved.
        placed = nameOrder(
            items.size(), [&](std::size_t index) -> std::string_view { return items[index].label; },
            [&](std::size_t index) { return items[index].id; });
    }
    const auto order = std::make_shared<const std::vector<std::size_t>>(std::move(*placed));
    // The leading items stay as they are recorded; the rest are recorded again.
    memo.ids.resize(items.size());
    // Cuts the text after the last leading label, so that the labels appended below line up with
    // their recorded ends. With no leading item there is no end to read, hence the separate zero.
    memo.labelText.resize(unchanged == 0 ? 0 : memo.labelEnds[unchanged - 1]);
    memo.labelEnds.resize(items.size());
    for (std::size_t index = unchanged; index < items.size(); ++index) {
        memo.ids[index] = items[index].id;
        memo.labelText += items[index].label;
        memo.labelEnds[index] = memo.labelText.size();
    }
    // Inverts the new order for the next call, as reorderedFromMemo looks up ranks by position.
    auto ranks = std::make_shared<std::vector<std::size_t>>(items.size());
    for (std::size_t rank = 0; rank < order->size(); ++rank) {
        (*ranks)[(*order)[rank]] = rank;
    }
    memo.order = order;
    memo.rankOf = std::move(ranks);
    // The map described the previous identifiers. It must be emptied, since emptiness is what
    // makes reorderedFromMemo build it again.
    memo.positionOf.clear();
    return order;
}

using RailStore = vault_rail_detail::Store;

// Adds a scope line together with what the items directly beneath it have in common. The four
// lists grow in step and share one index, which is returned so that addItemLines can refer to it.
// An item line then needs two numbers instead of a full entry.
std::uint32_t addScopeLine(RailStore& rail, VaultRailEntry line, const VaultScope& itemScope,
                           std::int64_t itemIndent, std::vector<UUID> itemAncestors) {
    const auto index = static_cast<std::uint32_t>(rail.scopeLines.size());
    rail.scopeLines.push_back(std::move(line));
    rail.itemScopes.push_back(itemScope);
    rail.itemIndents.push_back(itemIndent);
    rail.itemAncestors.push_back(std::move(itemAncestors));
    rail.lines.push_back({index, RailStore::noRow});
    return index;
}

void addItemLines(RailStore& rail, std::uint32_t scopeLine,
                  const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t position : positions) {
        // An item line is its scope line's index plus its row's position. Positions arrive in the
        // rows' order, so items under a line appear by name.
        rail.lines.push_back({scopeLine, position});
    }
}

void appendFolderLines(const VaultSection& section, const VaultFolderNode& node,
                       const std::vector<UUID>& enclosing,
                       const std::map<UUID, std::vector<std::uint32_t>>& rowsByFolder,
                       RailStore& rail) {
    // Writes the folder's line, then its subfolders recursively, then its own items. Shown lines
    // follow this order, so a folder's items come after the whole of its subfolders.
    const auto held = rowsByFolder.find(node.id);
    const bool holdsRows = held != rowsByFolder.end() && !held->second.empty();
    VaultRailEntry line;
    line.scope = VaultScope::folder(node.id);
    line.kind = VaultRailEntry::Kind::folder;
    line.title = node.name;
    // Counts the subfolders' items too, so it can exceed the number of item lines directly beneath
    // the folder.
    line.count = node.totalItemCount;
    line.indent = node.depth;
    line.ancestors = enclosing;
    line.isActiveVault = section.isActive;
    line.isArchivedVault = section.isArchived;
    line.hasChildren = !node.children.empty() || holdsRows;

    // The folder's own line lists the folders around it without itself, while what lies inside it
    // lists the folder as well. inner is therefore a separate copy, made after the line has taken
    // enclosing.
    std::vector<UUID> inner = enclosing;
    inner.push_back(node.id);
    // Added before the children so that the line stands above them. The index is kept, because the
    // folder's items are added after the recursion, when it is no longer the last scope line.
    const std::uint32_t index =
        addScopeLine(rail, std::move(line), VaultScope::folder(node.id), node.depth + 1, inner);
    for (const VaultFolderNode& child : node.children) {
        appendFolderLines(section, child, inner, rowsByFolder, rail);
    }
    if (holdsRows) {
        addItemLines(rail, index, held->second);
    }
}

}  // namespace

VaultRailEntry VaultRailLine::entry() const {
    // Scope lines are stored whole and copied out; item entries are put together on request from
    // the row and the scope line above.
    if (!isItem()) {
        return scopeLine();
    }
    const VaultRailEntry& under = scopeLine();
    VaultRailEntry line;
    line.scope = scope();
    line.kind = VaultRailEntry::Kind::item;
    line.itemID = row().id;
    line.title = std::string(row().label());
    line.indent = indent();
    line.ancestors = ancestors();
    // An item has no vault flags of its own and takes them from the line it hangs under.
    line.isActiveVault = under.isActiveVault;
    line.isArchivedVault = under.isArchivedVault;
    return line;
}

std::string VaultRailLine::id() const {
    // Built from the row's identifier directly, without making a whole entry for it.
    return isItem() ? "item." + row().id.toString() : scopeLine().id();
}

VaultRailEntry vault_rail_detail::Store::entry(std::size_t position) const {
    return VaultRailLine(*this, position).entry();
}

const std::vector<VaultRailEntry>& vault_rail_detail::Store::entries() const {
    // Makes the full list on first request and once per store, even when several threads ask
    // together: the others wait until it is finished. The reference lives as long as the store.
    std::call_once(madeAll, [this] {
        all.reserve(lines.size());
        for (std::size_t position = 0; position < lines.size(); ++position) {
            all.push_back(entry(position));
        }
    });
    return all;
}

std::vector<VaultRailEntry> VaultRailSlice::copied() const {
    // Makes independent entries in the slice's order, good to keep after the store is gone.
    std::vector<VaultRailEntry> lines;
    lines.reserve(size());
    for (const std::uint32_t position : positions_) {
        lines.push_back(store_->entry(position));
    }
    return lines;
}

bool operator==(const VaultRailSlice& a, const VaultRailSlice& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // The quick answer for slices of one projection. When the stores differ the lines are compared
    // one by one, so slices from two builds of an unchanged document can still be equal.
    if (a.store_ == b.store_ && a.positions_ == b.positions_) {
        return true;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        const VaultRailLine x = a.line(index);
        const VaultRailLine y = b.line(index);
        if (x.isItem() != y.isItem()) {
            return false;
        }
        if (!x.isItem()) {
            if (!(x.scopeLine() == y.scopeLine())) {
                return false;
            }
            // Scope lines were compared whole, and the item accessors below do not apply to them.
            continue;
        }
        // Item lines are equal when what they are made of is.
        if (x.itemID() != y.itemID() || x.title() != y.title() || x.indent() != y.indent() ||
            !(x.scope() == y.scope()) || x.ancestors() != y.ancestors() ||
            x.scopeLine().isActiveVault != y.scopeLine().isActiveVault ||
            x.scopeLine().isArchivedVault != y.scopeLine().isArchivedVault) {
            return false;
        }
    }
    return true;
}

// Passes a null document, which tells the main constructor to copy the texts. The caller's
// metadata need not outlive the projection.
VaultLandingProjection::VaultLandingProjection(const QuorvaneMetadata& metadata)
    : VaultLandingProjection(metadata, std::shared_ptr<const QuorvaneMetadata>()) {}

namespace {

const std::shared_ptr<const QuorvaneMetadata>& orEmpty(
    const std::shared_ptr<const QuorvaneMetadata>& metadata) {
    // Static because a reference is returned: a null document is answered with one empty document
    // that lives on after the call.
    static const auto empty = std::make_shared<const QuorvaneMetadata>();
    return metadata ? metadata : empty;
}

}  // namespace

// Shares the document instead of copying its texts. orEmpty is called twice, and both calls name
// the same document, so the reference and the owner passed on belong together.
VaultLandingProjection::VaultLandingProjection(std::shared_ptr<const QuorvaneMetadata> metadata)
    : VaultLandingProjection(*orEmpty(metadata), orEmpty(metadata)) {}

namespace {

// The records that lean on each item, found with one look-up per row: most items have no
// reference at all.
class ItemReferenceIndex {
  public:
    // Sizes the table for the case that each record names a different item, which is the most
    // entries that can arise, so it does not grow while being filled. Bindings are left out of the
    // sum because they name connections, not items.
    explicit ItemReferenceIndex(const QuorvaneMetadata& metadata)
        : index_(metadata.connections.size() + metadata.runtimeSourceAuthorizations.size() +
                 metadata.runtimeInjectionAuthorizations.size() +
                 metadata.vaultItemDeletionReservations.size()) {
        // Counted by connection first, so that a connection's bindings are added in one look-up.
        // An item with two connections holding 2 and 3 bindings ends with 5.
        std::map<UUID, std::int64_t> bindingsByConnection;
        for (const Binding& binding : metadata.bindings) {
            ++bindingsByConnection[binding.connectionID];
        }
        for (const Connection& connection : metadata.connections) {
            // The reference points into a vector that of() may grow, so it must not be used after
            // another call of of().
            ItemReferences& counts = of(connection.vaultItemID);
            ++counts.connections;
            const auto bindings = bindingsByConnection.find(connection.id);
            counts.bindings += bindings == bindingsByConnection.end() ? 0 : bindings->second;
        }
        for (const auto& authorization : metadata.runtimeSourceAuthorizations) {
            ++of(authorization.sourceVaultItemID).sources;
        }
        for (const auto& authorization : metadata.runtimeInjectionAuthorizations) {
            ++of(authorization.vaultItemID).injections;
        }
        for (const auto& reservation : metadata.vaultItemDeletionReservations) {
            of(reservation.vaultItemID).reserved = true;
        }
    }

    // Null for an item nothing leans on.
    const ItemReferences* find(const UUID& itemID) const noexcept {
        // Spares the hash of an identifier when the document has no references at all.
        if (index_.empty()) {
            return nullptr;
        }
        const std::uint32_t at = index_.find(itemID);
        return at == index_.none ? nullptr : &counts_[at];
    }

  private:
    ItemReferences& of(const UUID& itemID) {
        // Offers the next free position as the value. If the item is new, the record appended
        // below lands at that very position; if not, the stored position is returned and nothing
        // is added. Index and vector stay matched because this is the one place that extends both.
        const auto [at, added] = index_.insert(itemID, static_cast<std::uint32_t>(counts_.size()));
        if (added) {
            counts_.emplace_back();
        }
        return counts_[at];
    }

    std::vector<ItemReferences> counts_;
    FlatIndex<UUID, IDHash> index_;
};

// The rows grouped by where their items sit, each group in the rows' order, and the counts
// the trees and sections show.
struct PlacedRows {
    // The rows of each folder, whichever vault their items name.
    std::map<UUID, std::vector<std::uint32_t>> byFolder;
    // Rows without a folder, by vault. The numbers in these lists are positions in rows_, not in
    // the document.
    std::map<UUID, std::vector<std::uint32_t>> unfiledByVault;
    std::map<UUID, std::int64_t> directCounts;
    // Per vault: every item, and the unfiled ones.
    std::map<UUID, std::pair<std::int64_t, std::int64_t>> countsByVault;
};

// `placeAt` holds each row's place, in the rows' order.
PlacedRows placedRows(const std::deque<Place>& places, const std::vector<std::uint32_t>& placeAt) {
    // Sorts row positions into their places with one sweep, so that each list is ascending and
    // therefore in the rows' order. The maps are then touched once per place instead of once per
    // row.
    std::vector<std::vector<std::uint32_t>> rowsByPlace(places.size());
    for (std::size_t position = 0; position < placeAt.size(); ++position) {
        rowsByPlace[placeAt[position]].push_back(static_cast<std::uint32_t>(position));
    }
    PlacedRows placed;
    for (std::size_t place = 0; place < places.size(); ++place) {
        const PlaceKey& key = places[place].key;
        const std::int64_t count = places[place].itemCount;
        auto& vaultCounts = placed.countsByVault[key.vaultID];
        // The first count covers the vault's items in folders and outside them; the second, raised
        // below, covers the unfiled ones.
        vaultCounts.first += count;
        std::vector<std::uint32_t>& positions =
            key.inFolder ? placed.byFolder[key.folderID] : placed.unfiledByVault[key.vaultID];
        if (key.inFolder) {
            placed.directCounts[key.folderID] += count;
        } else {
            vaultCounts.second += count;
        }
        // A folder's list can already hold rows when items in it name different vaults, since
        // those are separate places. Merging keeps the positions ascending: {0, 4} and {2, 7}
        // become {0, 2, 4, 7}, where appending would break the name order.
        if (positions.empty()) {
            positions = std::move(rowsByPlace[place]);
        } else {
            std::vector<std::uint32_t> merged;
            merged.reserve(positions.size() + rowsByPlace[place].size());
            std::merge(positions.begin(), positions.end(), rowsByPlace[place].begin(),
                       rowsByPlace[place].end(), std::back_inserter(merged));
            positions = std::move(merged);
        }
    }
    return placed;
}

VaultSection sectionOf(const Vault& vault, const QuorvaneMetadata& metadata,
                       const PlacedRows& placed) {
    // Joins a vault's own facts with the counts found for it. A vault without items has no entry
    // in the counts and keeps the section's defaults.
    VaultSection section;
    section.id = vault.id;
    section.name = vault.name;
    const VaultKind kind = vault.kind();
    section.kindTitle = kindTitle(kind);
    section.isLocal = kind.value() == VaultKind::Case::local;
    // Both conditions are needed: an archived local vault holds items but takes no new ones.
    // emptyMessage relies on this distinction.
    section.isWritable = section.isLocal && !vault.isArchived();
    section.isActive = vault.id == metadata.activeVaultID;
    section.isArchived = vault.isArchived();
    if (const auto counts = placed.countsByVault.find(vault.id);
        counts != placed.countsByVault.end()) {
        section.itemCount = counts->second.first;
        section.unfiledCount = counts->second.second;
    }
    // Starts at the folders without a parent, at level 1, where folderTree begins its depth limit.
    section.folders = folderTree(metadata, vault.id, std::nullopt, 1, placed.directCounts);
    return section;
}

// Notes the vault of every folder of the tree, after those noted before.
void noteFolderVaults(const std::vector<VaultFolderNode>& tree, const UUID& vaultID,
                      std::vector<std::pair<UUID, UUID>>& vaultByFolder) {
    // Walks the tree with an explicit stack of pointers, so the tree must not change meanwhile.
    // Within a tree the order is of no matter; between vaults it is, as folderPlaces keeps the
    // first vault noted for a folder.
    std::vector<const VaultFolderNode*> pending;
    for (const VaultFolderNode& top : tree) {
        pending.push_back(&top);
    }
    while (!pending.empty()) {
        const VaultFolderNode* node = pending.back();
        pending.pop_back();
        vaultByFolder.emplace_back(node->id, vaultID);
        for (const VaultFolderNode& child : node->children) {
            pending.push_back(&child);
        }
    }
}

// The folders' vaults as the scope look-ups answer them: the first vault whose tree holds a
// folder, and the first section of that vault.
vault_rail_detail::FolderPlaces folderPlaces(const std::vector<std::pair<UUID, UUID>>& noted,
                                             const std::vector<VaultSection>& sections) {
    vault_rail_detail::FolderPlaces places;
    std::size_t capacity = 16;
    // At least twice as many slots as folders, so free slots remain and the probing here and in
    // FolderPlaces::find comes to an end.
    while (capacity < 2 * noted.size()) {
        capacity *= 2;
    }
    places.slots.resize(capacity);
    const std::size_t mask = capacity - 1;
    for (const auto& [folder, vault] : noted) {
        // Hash, mask and step must be the same as in FolderPlaces::find, which searches the slots
        // written here.
        for (std::size_t at = IDHash{}(folder) & mask;; at = (at + 1) & mask) {
            auto& slot = places.slots[at];
            if (!slot.used) {
                slot.folder = folder;
                slot.vault = vault;
                slot.used = true;
                ++places.count;
                break;
            }
            // The folder was noted before: the earlier vault stays, and the count is not raised.
            if (sameID(slot.folder, folder)) {
                break;
            }
        }
    }
    // Resolves each folder's vault to an index into the sections. An index stays right when the
    // vector is moved, but not when sections are added in front or reordered, so the sections must
    // be complete before this runs.
    for (auto& slot : places.slots) {
        if (!slot.used) {
            continue;
        }
        for (std::size_t index = 0; index < sections.size(); ++index) {
            if (sameID(sections[index].id, slot.vault)) {
                slot.section = static_cast<std::uint32_t>(index);
                break;
            }
        }
    }
    return places;
}

}  // namespace

const vault_rail_detail::FolderPlaces::Slot* vault_rail_detail::FolderPlaces::find(
    const UUID& folder) const noexcept {
    // A look-up that was not filled has no slots. Without this test the mask would wrap round to
    // the largest number and the first read would be out of range.
    if (slots.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = IDHash{}(folder) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        // A free slot ends the search: the folder would have been stored here or earlier. This
        // holds because slots are not freed once used.
        if (!slot.used) {
            return nullptr;
        }
        if (sameID(slot.folder, folder)) {
            return &slot;
        }
    }
}

VaultLandingProjection::VaultLandingProjection(const QuorvaneMetadata& metadata,
                                               std::shared_ptr<const QuorvaneMetadata> document) {
    const std::vector<VaultItem>& items = metadata.vaultItems;
    // Settled before document is moved into the texts below; tested afterwards it would be null in
    // either case.
    const bool copying = document == nullptr;
    const ItemReferenceIndex references(metadata);
    for (const Vault& vault : metadata.vaults) {
        // Filled before the rows, since vaultName supplies the first part of each place's path.
        // emplace keeps the first name when an identifier occurs twice.
        vaultNames_.emplace(vault.id, vault.name);
    }
    for (const Folder& folder : metadata.folders) {
        folderNames_.emplace(folder.id, folder.name);
    }

    // Thousands of items share a few hundred places: each place's location is walked once.
    auto texts = std::make_shared<RowTexts>();
    // From here on the texts own the document. metadata refers to the same object when one was
    // given, so it stays valid through the move.
    texts->document = std::move(document);
    if (copying) {
        copyTexts(items, *texts);
    }
    FlatIndex<PlaceKey, PlaceKeyHash> placeIndex;

    // Holding the shared pointer keeps this order alive even if another thread's build replaces
    // the memo's meanwhile.
    const std::shared_ptr<const std::vector<std::size_t>> kept = rowOrder(items);
    const std::vector<std::size_t>& order = *kept;
    // The rows lie beside the keeper of their texts, which each names without a share.
    const auto store = std::make_shared<RowStore>();
    store->texts = texts;
    std::vector<VaultItemRow>& ordered = store->rows;
    // The number of rows is known, so the vector does not move while it is filled.
    ordered.reserve(items.size());
    std::vector<std::uint32_t> placeAt(items.size());
    // The places by position, reached without the deque's arithmetic on every item.
    std::vector<Place*> placeOf;
    const std::shared_ptr<const void>& keeper = store->texts;
    // Each row made once, in its place: the rows are written in one sweep, and the items
    // they are made from, read out of order, are fetched ahead.
    constexpr std::size_t fetchedAhead = 6;
    for (std::size_t position = 0; position < order.size(); ++position) {
        // Asks for the item six rows ahead, one 64-byte step at a time across the whole struct.
        // Rows follow name order, which jumps about in the document, so the hardware cannot
        // foresee the next item.
        if (position + fetchedAhead < order.size()) {
            const char* ahead = reinterpret_cast<const char*>(&items[order[position + fetchedAhead]]);
            for (std::size_t line = 0; line < sizeof(VaultItem); line += 64) {
                __builtin_prefetch(ahead + line);
            }
        }
        const VaultItem& item = items[order[position]];
        const PlaceKey key{item.vaultID, item.folderID.value_or(UUID()), item.folderID.has_value()};
        // Offers the next free place number; it is used just when the place is new, and then the
        // branch below creates that place. places and placeOf grow together, so the number fits
        // both.
        const auto [slot, added] =
            placeIndex.insert(key, static_cast<std::uint32_t>(texts->places.size()));
        if (added) {
            Place& place = texts->places.emplace_back();
            place.key = key;
            // The path begins with the vault's name even for unfiled items, whose path is that one
            // entry.
            place.path.push_back(vaultName(item.vaultID));
            if (item.folderID) {
                for (const Folder& folder : VaultOrganization::path(*item.folderID, metadata)) {
                    place.path.push_back(folder.name);
                }
            }
            // Keeping the address is allowed because a deque does not move its elements when more
            // are added at the end. The rows' path pointers depend on the same property.
            placeOf.push_back(&place);
        }
        Place& place = *placeOf[slot];
        ++place.itemCount;
        placeAt[position] = slot;

        VaultItemRow& row = ordered.emplace_back();
        row.id = item.id;
        row.provider = item.provider;
        row.vaultID = item.vaultID;
        row.folderID = item.folderID;
        row.createdAt = item.createdAt;
        // Items with no references are the common case and keep the row's default counts.
        if (const ItemReferences* counts = references.find(item.id)) {
            row.connectionCount = counts->connections;
            row.bindingCount = counts->bindings;
            row.runtimeSourceCount = counts->sources;
            row.runtimeInjectionCount = counts->injections;
            row.deletionPending = counts->reserved;
        }
        row.type = item.type();
        if (copying) {
            // Copies lie in the document's order, so they are found through order[position]; the
            // row's own position would pick another item's texts.
            const CopiedTexts& copy = texts->copies[order[position]];
            row.readFrom(
                std::string_view(texts->copiedLabels).substr(copy.labelStart, copy.labelSize),
                std::span<const VaultItemField>(texts->copiedFields)
                    .subspan(copy.firstField, copy.fieldCount),
                copy.attachments, copy.primaryValue, place.path, keeper);
        } else {
            row.readFrom(item, place.path, keeper);
        }
    }
    // Shares ownership of the whole store while pointing at its rows. Whoever holds rows_, such as
    // a slice or the rail, thereby keeps the texts the rows read from.
    rows_ = std::shared_ptr<const std::vector<VaultItemRow>>(store, &store->rows);
    const PlacedRows placed = placedRows(texts->places, placeAt);

    for (const Folder& folder : metadata.folders) {
        // Worked out once per folder, so that slice can test a row with one membership look-up
        // instead of climbing the folder tree.
        descendantsByFolder_.emplace(folder.id,
                                     VaultOrganization::descendants(folder.id, metadata));
    }
    std::vector<std::pair<UUID, UUID>> vaultByFolder;
    for (const Vault& vault : metadata.orderedVaults()) {
        VaultSection section = sectionOf(vault, metadata, placed);
        // Copied before the section is moved away two lines below.
        foldersByVault_[vault.id] = section.folders;
        noteFolderVaults(section.folders, vault.id, vaultByFolder);
        vaults_.push_back(std::move(section));
    }
    // Needs the finished vaults_, as it stores indexes into it.
    folderPlaces_ = folderPlaces(vaultByFolder, vaults_);
    // Comes last: it reads rows_, vaults_ and folderPlaces_, which must be in place by now.
    rail_ = buildRail(placed.byFolder, placed.unfiledByVault);
}

std::string VaultLandingProjection::vaultName(const UUID& id) const {
    // An identifier with no vault behind it gets a neutral word instead of an error, so a path or
    // breadcrumb can still be shown.
    const auto found = vaultNames_.find(id);
    return found == vaultNames_.end() ? std::string("Vault") : found->second;
}

std::string VaultLandingProjection::folderName(const UUID& id) const {
    const auto found = folderNames_.find(id);
    return found == folderNames_.end() ? std::string("Folder") : found->second;
}

std::shared_ptr<const vault_rail_detail::Store> VaultLandingProjection::buildRail(
    const std::map<UUID, std::vector<std::uint32_t>>& rowsByFolder,
    const std::map<UUID, std::vector<std::uint32_t>>& unfiledByVault) const {
    auto rail = std::make_shared<RailStore>();
    // The rail shares the rows, so its lines can refer to them by position for as long as the rail
    // lives.
    rail->rows = rows_;
    // A line per vault, folder and item, and an Unfiled line per vault at most.
    rail->lines.reserve(rows_->size() + folderPlaces_.count + 2 * vaults_.size());
    for (const VaultSection& section : vaults_) {
        // An empty list that outlives the loop, so that the reference below has something to bind
        // to when a vault has no unfiled items.
        static const std::vector<std::uint32_t> none;
        const auto found = unfiledByVault.find(section.id);
        const std::vector<std::uint32_t>& unfiled =
            found == unfiledByVault.end() ? none : found->second;
        const bool hasFolders = !section.folders.empty();
        VaultRailEntry vaultLine;
        vaultLine.scope = VaultScope::vault(section.id);
        vaultLine.kind = VaultRailEntry::Kind::vault;
        vaultLine.title = section.name;
        vaultLine.count = section.itemCount;
        vaultLine.isActiveVault = section.isActive;
        vaultLine.isArchivedVault = section.isArchived;
        // Unfiled items count as children too, whether they hang under this line or under an
        // Unfiled line.
        vaultLine.hasChildren = hasFolders || !unfiled.empty();
        // Without folders the vault's unfiled items hang under the vault line itself.
        const std::uint32_t vaultIndex =
            addScopeLine(*rail, std::move(vaultLine), VaultScope::vault(section.id), 1, {});

        // Folders come before the unfiled items, so the loop must run before any of those are
        // added.
        for (const VaultFolderNode& node : section.folders) {
            appendFolderLines(section, node, {}, rowsByFolder, *rail);
        }
        if (unfiled.empty()) {
            continue;
        }
        // An Unfiled line is made just where there are folders to set it apart from. Otherwise the
        // items use the vault line's index and take its scope and indent 1 from there.
        if (!hasFolders) {
            addItemLines(*rail, vaultIndex, unfiled);
            continue;
        }
        VaultRailEntry unfiledLine;
        unfiledLine.scope = VaultScope::unfiled(section.id);
        unfiledLine.kind = VaultRailEntry::Kind::unfiled;
        unfiledLine.title = "Unfiled";
        unfiledLine.count = section.unfiledCount;
        // Stands level with the top folders, and its items one step further in, at 2.
        unfiledLine.indent = 1;
        unfiledLine.isActiveVault = section.isActive;
        unfiledLine.isArchivedVault = section.isArchived;
        unfiledLine.hasChildren = true;
        const std::uint32_t unfiledIndex = addScopeLine(
            *rail, std::move(unfiledLine), VaultScope::unfiled(section.id), 2, {});
        addItemLines(*rail, unfiledIndex, unfiled);
    }
    return rail;
}

VaultRailSlice VaultLandingProjection::railEntries() const {
    // Selects the lines of the whole rail: the positions are simply 0, 1, 2 and so on.
    std::vector<std::uint32_t> positions(rail_->lines.size());
    std::iota(positions.begin(), positions.end(), std::uint32_t{0});
    return {rail_, std::move(positions)};
}

std::vector<VaultRailEntry> VaultLandingProjection::scopeEntries() const {
    std::vector<VaultRailEntry> lines;
    for (const RailStore::Line& line : rail_->lines) {
        // A line without a row is a scope line; those are copied in rail order and the items
        // passed over.
        if (line.row == RailStore::noRow) {
            lines.push_back(rail_->scopeLines[line.scopeLine]);
        }
    }
    return lines;
}

std::optional<UUID> VaultLandingProjection::vaultID(const VaultScope& scope) const {
    // Vault and unfiled scopes carry the vault's identifier themselves, and it is returned without
    // checking that such a vault exists. A folder has to be looked up, and one outside the trees
    // gives nullopt.
    if (scope.kind != VaultScope::Case::folder) {
        return scope.id;
    }
    if (const auto* found = folderPlaces_.find(scope.id)) {
        return found->vault;
    }
    return std::nullopt;
}

const VaultSection* VaultLandingProjection::scopeSection(const VaultScope& scope) const noexcept {
    if (scope.kind != VaultScope::Case::folder) {
        return findSection(scope.id);
    }
    const auto* found = folderPlaces_.find(scope.id);
    // Covers both a folder outside the trees and one whose vault matched no section. The pointer
    // returned below refers into vaults_ and is good as long as the projection is.
    if (found == nullptr || found->section == vault_rail_detail::FolderPlaces::noSection) {
        return nullptr;
    }
    return &vaults_[found->section];
}

std::optional<VaultSection> VaultLandingProjection::section(const UUID& id) const {
    // The copying form of findSection, for callers that keep the section longer than the
    // projection.
    if (const VaultSection* found = findSection(id)) {
        return *found;
    }
    return std::nullopt;
}

const VaultSection* VaultLandingProjection::findSection(const UUID& id) const noexcept {
    // A plain scan in section order, so the first section with the identifier wins, as it does in
    // folderPlaces.
    for (const VaultSection& section : vaults_) {
        if (sameID(section.id, id)) {
            return &section;
        }
    }
    return nullptr;
}

std::optional<UUID> VaultLandingProjection::folderID(const VaultScope& scope) const {
    if (scope.kind == VaultScope::Case::folder) {
        return scope.id;
    }
    return std::nullopt;
}

std::vector<std::string> VaultLandingProjection::breadcrumb(const VaultScope& scope) const {
    switch (scope.kind) {
        case VaultScope::Case::vault:
            return {vaultName(scope.id)};
        case VaultScope::Case::unfiled:
            return {vaultName(scope.id), "Unfiled"};
        case VaultScope::Case::folder:
            break;
    }
    // A folder's crumbs are the vault and then the chain of folders: "Work", "Servers", "Web".
    // When no vault is known for the folder, its own name stands alone.
    const std::optional<UUID> vault = vaultID(scope);
    if (!vault) {
        return {folderName(scope.id)};
    }
    std::vector<std::string> crumbs{vaultName(*vault)};
    const auto tree = foldersByVault_.find(*vault);
    std::vector<std::string> chain;
    bool found = false;
    if (tree != foldersByVault_.end()) {
        for (const VaultFolderNode& top : tree->second) {
            if (chainTo(top, scope.id, chain)) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // The search leaves chain empty when it fails, and without this line the crumbs would stop
        // at the vault and not name the folder at all.
        chain = {folderName(scope.id)};
    }
    crumbs.insert(crumbs.end(), chain.begin(), chain.end());
    return crumbs;
}

std::vector<VaultItemRow> VaultLandingProjection::rows(const VaultScope& scope,
                                                       std::string_view query) const {
    // Copies the matching rows out; callers that just read them can use the slice itself.
    return slice(scope, query).copied();
}

VaultRowSlice VaultLandingProjection::slice(const VaultScope& scope, std::string_view query) const {
    // A query of blanks becomes empty and so filters nothing, the same as no query.
    const std::string trimmed = platform::text::trimmed(query);
    // Looked up once before the loop. It matters for folder scopes, where it lists the folders
    // below the chosen one.
    const auto below = descendantsByFolder_.find(scope.id);
    // Thousands of rows share a few providers and a few locations: each one's title is
    // made and searched once per call, not once per row.
    std::vector<std::pair<std::optional<Provider>, bool>> providerMatches;
    std::map<std::pair<UUID, std::optional<UUID>>, bool> locationMatches;
    const auto providerMatch = [&](const VaultItemRow& row) {
        // A plain scan, as few distinct providers are expected. An item without a provider is
        // remembered too, as an empty optional.
        for (const auto& [provider, matched] : providerMatches) {
            if (provider == row.provider) {
                return matched;
            }
        }
        const bool matched = containsIgnoringCase(row.providerTitle(), trimmed);
        providerMatches.emplace_back(row.provider, matched);
        return matched;
    };
    // The location path follows from the vault and the folder alone.
    const auto locationMatch = [&](const VaultItemRow& row) {
        // The folder is part of the key as an optional, so a vault's unfiled items have an entry
        // of their own. A remembered result holds for this one query, which is why the maps live
        // inside the call.
        const auto key = std::make_pair(row.vaultID, row.folderID);
        const auto known = locationMatches.find(key);
        if (known != locationMatches.end()) {
            return known->second;
        }
        const bool matched = containsIgnoringCase(row.locationTitle(), trimmed);
        locationMatches.emplace(key, matched);
        return matched;
    };
    std::vector<std::uint32_t> positions;
    for (std::uint32_t index = 0; index < rows_->size(); ++index) {
        const VaultItemRow& row = (*rows_)[index];
        bool inScope = false;
        switch (scope.kind) {
            case VaultScope::Case::vault:
                inScope = row.vaultID == scope.id;
                break;
            case VaultScope::Case::folder:
                // Rows without a folder cannot match a folder scope. The others match when their
                // folder is the chosen one or lies below it, so opening "Servers" also shows the
                // items of "Servers / Web".
                if (row.folderID) {
                    inScope = *row.folderID == scope.id || (below != descendantsByFolder_.end() &&
                                                            below->second.contains(*row.folderID));
                }
                break;
            case VaultScope::Case::unfiled:
                inScope = row.vaultID == scope.id && !row.folderID;
                break;
        }
        if (!inScope) {
            continue;
        }
        // An empty query passes before any text is searched. Otherwise the label is tried first,
        // and provider and location just when it does not match, so their titles are often not
        // made at all.
        if (trimmed.empty() || containsIgnoringCase(row.label(), trimmed) || providerMatch(row) ||
            locationMatch(row)) {
            positions.push_back(index);
        }
    }
    // Positions were added in ascending order, so the slice keeps the name order. It shares the
    // rows and can outlive the projection.
    return {rows_, std::move(positions)};
}

std::vector<DashboardMetric> VaultLandingProjection::metrics() const {
    std::vector<DashboardMetric> tiles;
    // With no items there are no tiles, even when vaults or folders exist.
    if (rows_->empty()) {
        return tiles;
    }
    const auto rowCount = [&](auto predicate) {
        return static_cast<std::int64_t>(std::count_if(rows_->begin(), rows_->end(), predicate));
    };
    tiles.push_back({"Protected items", static_cast<std::int64_t>(rows_->size()),
                     std::string(PlatformWording::text(
                         "Vault page", "Saved as user-presence-protected Keychain records"))});
    tiles.push_back({"Connected",
                     rowCount([](const VaultItemRow& row) { return row.connectionCount >= 1; }),
                     "Items backing at least one service connection"});
    // A single vault would make this tile say nothing, so it appears from two on. The tiles below
    // likewise appear just when their number is above zero.
    if (vaults_.size() > 1) {
        tiles.push_back({"Vaults", static_cast<std::int64_t>(vaults_.size()),
                         "Vaults in the rail, including archived ones"});
    }
    std::int64_t folders = 0;
    for (const auto& [vault, nodes] : foldersByVault_) {
        for (const VaultFolderNode& node : nodes) {
            // flattened lists the node and its subtree, so adding up the top nodes counts each
            // folder of a tree once. The trees end at deepestFolderLevel, and so does this number.
            folders += static_cast<std::int64_t>(node.flattened().size());
        }
    }
    if (folders > 0) {
        tiles.push_back({"Folders", folders, "Folders across every vault"});
    }
    std::int64_t bindings = 0;
    for (const VaultItemRow& row : *rows_) {
        // A binding names one connection and a connection one item, so the sum over rows does not
        // count a binding twice, provided connection identifiers are unique.
        bindings += row.bindingCount;
    }
    if (bindings > 0) {
        tiles.push_back({"Bindings", bindings,
                         "Project and environment bindings reachable through these items"});
    }
    // Counts items, not authorizations: an item with two sources and one injection adds 1.
    const std::int64_t runtime = rowCount([](const VaultItemRow& row) {
        return row.runtimeInjectionCount > 0 || row.runtimeSourceCount > 0;
    });
    if (runtime > 0) {
        tiles.push_back(
            {"Runtime authorized", runtime, "Items a local run or a Worker delivery may use"});
    }
    // Counts the items that a deletion reservation names; several reservations for one item still
    // add 1.
    const std::int64_t pending =
        rowCount([](const VaultItemRow& row) { return row.deletionPending; });
    if (pending > 0) {
        tiles.push_back({"Deletion pending", pending,
                         "A protected deletion was reserved and has not finished"});
    }
    return tiles;
}

}  // namespace quorvane
