#include "QuorvaneProviders/routes/VercelMutations.hpp"

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"

namespace quorvane {

std::size_t VercelMutations::environmentBodyCapacity() {
    static const std::size_t capacity = [] {
        const std::size_t largestValue =
            SecretStore(SecretStore::vercelEnvironmentVariable).maximumValueBytes();
        const std::size_t quotedValue = widestEscapeBytes * largestValue + 2;
        return environmentBodyTemplate.size() + quotedValue + fieldRoomBytes;
    }();
    return capacity;
}

}  // namespace quorvane
