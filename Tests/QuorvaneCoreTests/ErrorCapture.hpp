#pragma once

#include <gtest/gtest.h>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane::testing {

// The QuorvaneError that `action` throws; a test failure when it throws none.
template <class Action>
QuorvaneError errorOf(Action action) {
    try {
        action();
    } catch (const QuorvaneError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a QuorvaneError";
    return QuorvaneError::storage("(no error)");
}

}  // namespace quorvane::testing
