#include "QuorvaneBrokerContract/BrokerContract.hpp"

namespace quorvane {

std::string_view BrokerContract::buildIdentity() noexcept {
    // Written by the build (cmake/BuildIdentity.cmake) as a string literal.
    static constexpr std::string_view identity =
#include "QuorvaneBrokerContract/BuildIdentity.inc"
        ;
    return identity;
}

}  // namespace quorvane
