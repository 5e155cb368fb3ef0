#include "QuorvaneProviders/routes/GitHubMutations.hpp"

#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"

namespace quorvane {

std::size_t GitHubMutations::putBodyCapacity() {
    static const std::size_t capacity = [] {
        const std::size_t sealed = GitHubSealedBox::sealOverhead() + largestDeliverableValueBytes;
        const std::size_t base64 = 4 * ((sealed + 2) / 3);
        return base64 + putBodyTemplate.size() + keyIdentifierRoomBytes;
    }();
    return capacity;
}

}  // namespace quorvane
