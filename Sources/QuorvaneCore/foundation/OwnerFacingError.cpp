/*
 * Builds the base part of an area error, moving the by-value sentence into place.
 */
#include "QuorvaneCore/foundation/OwnerFacingError.hpp"

#include <utility>

namespace quorvane {

OwnerFacingError::OwnerFacingError(Kind kind, std::string ownerSentence)
    : kind_(kind), ownerSentence_(std::move(ownerSentence)) {}

}  // namespace quorvane
