#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

// The error of type E (a QuorvaneError unless named) that `action` throws, or absent
// when it returns.
template <class E = QuorvaneError, class Action>
std::optional<E> optionalErrorOf(Action action) {
    try {
        action();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

// The error of type E that `action` throws; a test failure when it throws none, which
// also ends the test.
template <class E, class Action>
E thrownBy(Action&& action) {
    try {
        action();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "expected an error";
    throw std::runtime_error("no error thrown");
}

// The sentence of the invalidInput error `action` throws, or absent when it returns; a
// test failure for an error of another kind.
template <class Action>
std::optional<std::string> optionalRefusalOf(Action action) {
    const std::optional<QuorvaneError> error = optionalErrorOf(std::move(action));
    if (!error) {
        return std::nullopt;
    }
    EXPECT_EQ(error->kind(), QuorvaneError::Kind::invalidInput) << error->errorDescription();
    return error->errorDescription();
}

// The sentence of the invalidInput error `action` throws; a test failure for any other
// outcome.
template <class Action>
std::string refusalOf(Action action) {
    std::optional<std::string> sentence = optionalRefusalOf(std::move(action));
    if (!sentence) {
        ADD_FAILURE() << "no refusal";
        return {};
    }
    return std::move(*sentence);
}

}  // namespace quorvane::testing
