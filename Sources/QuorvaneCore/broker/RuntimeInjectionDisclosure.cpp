/*
 * Builds the disclosure an owner approves and hashes it over the same fields that the defaulted
 * equality compares, so equal disclosures hash equally.
 */
#include "QuorvaneCore/broker/RuntimeInjectionDisclosure.hpp"

#include <utility>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

// Members are initialised in declaration order, so `variableNames_` is already filled when an
// empty `variableLines` falls back to it. The fallback must read the member, because the parameter
// `variableNames` has been moved from by then. Declaring `variableLines_` first would copy a
// vector that is not yet constructed.
RuntimeInjectionDisclosure::RuntimeInjectionDisclosure(
    std::string command, std::vector<std::string> arguments, std::string workingDirectory,
    std::string project, std::string environment, std::vector<std::string> variableNames,
    std::vector<std::string> variableLines, bool isProduction, std::string requestDigest,
    std::vector<std::string> identityLines)
    : command_(std::move(command)),
      arguments_(std::move(arguments)),
      workingDirectory_(std::move(workingDirectory)),
      project_(std::move(project)),
      environment_(std::move(environment)),
      variableNames_(std::move(variableNames)),
      variableLines_(variableLines.empty() ? variableNames_ : std::move(variableLines)),
      isProduction_(isProduction),
      requestDigest_(std::move(requestDigest)),
      identityLines_(std::move(identityLines)) {}

}  // namespace quorvane

std::size_t std::hash<quorvane::RuntimeInjectionDisclosure>::operator()(
    const quorvane::RuntimeInjectionDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    // Each list's length goes in too, so that moving a text from one list to the next
    // changes the hash.
    const auto list = [&](std::size_t& seed, const std::vector<std::string>& texts) {
        for (const auto& each : texts) {
            hashCombine(seed, text(each));
        }
        // Names {A, B} with lines {C} mix in A, B, 2, C, 1, while {A} with {B, C} mix in A, 1, B,
        // C, 2. Without the counts both would mix in A, B, C.
        hashCombine(seed, texts.size());
    };
    std::size_t seed = text(disclosure.command());
    list(seed, disclosure.arguments());
    hashCombine(seed, text(disclosure.workingDirectory()));
    hashCombine(seed, text(disclosure.project()));
    hashCombine(seed, text(disclosure.environment()));
    list(seed, disclosure.variableNames());
    list(seed, disclosure.variableLines());
    hashCombine(seed, std::hash<bool>{}(disclosure.isProduction()));
    hashCombine(seed, text(disclosure.requestDigest()));
    list(seed, disclosure.identityLines());
    return seed;
}
