#pragma once

#include <gtest/gtest.h>

#include <optional>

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

// The QuorvaneError that `action` throws, or absent when it returns.
template <class Action>
std::optional<QuorvaneError> optionalErrorOf(Action action) {
    try {
        action();
    } catch (const QuorvaneError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace quorvane::testing
