#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

#include <utility>

namespace quorvane {

std::int64_t AppSelfTests::checks = 0;

AppSelfTests::Failure::Failure(std::string suite, std::string message)
    : suite_(std::move(suite)),
      message_(std::move(message)),
      description_(suite_ + ": " + message_) {}

void AppSelfTests::expect(bool holds, std::string_view suite, std::string_view message) {
    ++checks;
    if (!holds) {
        throw Failure(std::string(suite), std::string(message));
    }
}

void AppSelfTests::require(bool holds, std::string_view suite, std::string_view message) {
    if (!holds) {
        throw Failure(std::string(suite), std::string(message));
    }
}

}  // namespace quorvane
