#pragma once

#include <string>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// What the owner is asked when a connection's credential is read to verify it with its
// provider: the provider, and the connection's label whenever it has one.
std::string connectionVerificationReason(const Connection& connection);
// What every such question about a connection of `provider` begins with.
std::string connectionVerificationReasonStart(Provider provider);

}  // namespace quorvane
