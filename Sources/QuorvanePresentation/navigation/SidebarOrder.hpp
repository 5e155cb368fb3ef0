#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The owner's manual order of the sidebar's siblings, per parent: the connections under
// "services", the projects under "projects", the vault rows under "vault-roots", and the
// children of a vault, folder or unfiled group under that row's own identifier. The order
// never decides which entries exist: the siblings always come from the metadata, and the
// stored lists only arrange them, so stale and duplicate identifiers in them are harmless.
class SidebarOrder {
  public:
    static constexpr std::string_view servicesParent = "services";
    static constexpr std::string_view projectsParent = "projects";
    static constexpr std::string_view vaultRootsParent = "vault-roots";

    SidebarOrder() = default;
    // From the stored text: a JSON object from parent key to an array of identifiers. Text
    // of any other shape is an empty order; nothing fails.
    explicit SidebarOrder(std::string_view stored);

    // The given siblings (distinct, in their natural order) in the stored order: first the
    // stored ones that still exist, each at its first stored place, then the rest in their
    // natural order.
    std::vector<std::string> ordered(const std::vector<std::string>& siblings,
                                     std::string_view parent) const;

    // Places `moved` directly before `target` and stores the whole reconciled list of that
    // parent. Refused (false, nothing changed) when the two are the same or either is not
    // among the siblings.
    bool move(const std::string& moved, const std::string& target,
              const std::vector<std::string>& siblings, std::string_view parent);

    // The compact JSON text to store; "{}" when it cannot be written.
    std::string encoded() const;

    const std::map<std::string, std::vector<std::string>, std::less<>>& lists() const noexcept {
        return lists_;
    }

  private:
    std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

}  // namespace quorvane
