#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"

namespace quorvane {

namespace platform {
class UserDefaults;
}

class VaultLandingProjection;

// Where the sidebar's order text lives. The window keeps it in the user defaults; tests and
// other callers may hand in their own.
class SiblingOrderStorage {
  public:
    virtual ~SiblingOrderStorage() = default;
    // The stored text, "{}" while nothing is stored.
    virtual std::string text() const = 0;
    virtual void store(const std::string& text) = 0;
};

// The order text under "quorvane.sidebar.siblingOrder.v1" of the user defaults. A stored
// value that is not text reads as the empty order.
class UserDefaultsSiblingOrder final : public SiblingOrderStorage {
  public:
    static constexpr std::string_view key = "quorvane.sidebar.siblingOrder.v1";

    explicit UserDefaultsSiblingOrder(platform::UserDefaults& defaults) : defaults_(defaults) {}

    std::string text() const override;
    void store(const std::string& text) override;

  private:
    platform::UserDefaults& defaults_;
};

// One "Move up" or "Move down" item of a sidebar row's menu. Choosing it moves `moved`
// directly before `target` under the menu's parent.
struct SiblingOrderMenuItem {
    std::string label;
    bool disabled = false;
    std::string moved;
    std::string target;

    friend bool operator==(const SiblingOrderMenuItem&, const SiblingOrderMenuItem&) = default;
};

// The sidebar's lists in the owner's order, its order menus and its one way of changing the
// order. Every call reads the stored text afresh; only a move that changes the order
// writes, so a refused one leaves the stored text exactly as it was. The order is
// presentation only and never touches the metadata document.
class SidebarSiblingOrder {
  public:
    explicit SidebarSiblingOrder(SiblingOrderStorage& storage) : storage_(storage) {}

    // The identifiers in the stored order under `parent`.
    std::vector<std::string> ordered(const std::vector<std::string>& ids,
                                     std::string_view parent) const;

    // Records identified by a UUID `id` (connections, projects), in the stored order.
    template <typename Record>
    std::vector<Record> orderedRecords(const std::vector<Record>& records,
                                       std::string_view parent) const {
        std::vector<std::string> ids;
        std::unordered_map<std::string, const Record*> byID;
        for (const Record& record : records) {
            ids.push_back(record.id.toString());
            byID.emplace(ids.back(), &record);
        }
        std::vector<Record> result;
        for (const std::string& id : ordered(ids, parent)) {
            result.push_back(*byID.at(id));
        }
        return result;
    }

    // The current siblings under `parent`, from the document: every connection under
    // "services" and every project under "projects" in document order, and the vault
    // tree's rows of that parent in rail order.
    static std::vector<std::string> siblings(const QuorvaneMetadata& document,
                                             std::string_view parent);
    // The same over a vault landing projection of `document` the caller keeps already, so
    // a vault parent does not build one of its own.
    static std::vector<std::string> siblings(const QuorvaneMetadata& document,
                                             const VaultLandingProjection& projection,
                                             std::string_view parent);

    // Moves `moved` directly before `target` among the document's current siblings under
    // `parent` and stores the whole reconciled list of that parent; false, with nothing
    // stored, when the two are the same or either is not a current sibling. A storage that
    // cannot write throws as it does, and the order stays as it was.
    bool reorder(const std::string& moved, const std::string& target,
                 const QuorvaneMetadata& document, std::string_view parent);
    // The same over a kept vault landing projection of `document`.
    bool reorder(const std::string& moved, const std::string& target,
                 const QuorvaneMetadata& document, const VaultLandingProjection& projection,
                 std::string_view parent);

    // The row's "Move up" and "Move down" items over `siblings` (the row's included) in the
    // stored order; none when the row is not among them.
    std::vector<SiblingOrderMenuItem> orderMenu(const std::string& id,
                                                const std::vector<std::string>& siblings,
                                                std::string_view parent) const;

  private:
    SiblingOrderStorage& storage_;
};

}  // namespace quorvane
