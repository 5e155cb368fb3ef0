#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// What the owner is shown before approving a `--run` delivery: the exact program, its
// arguments and directory, the project environment, which variable carries which vault
// value, and the request digest the approval binds to. It never leaves the process that
// runs the delivery, which shows its own prompt, so it has no encoded form. Beside the
// command it may name the identity of the command's interpreter and script, or say that
// one of them could not be identified.
class RuntimeInjectionDisclosure {
  public:
    static constexpr std::string_view exposureSentence =
        "The process receives real credential values.";
    static constexpr std::string_view productionWarning =
        "PRODUCTION ENVIRONMENT: these are production credentials, and the command you approve "
        "can use them for anything.";

    // An empty `variableLines` is stored as a copy of `variableNames`.
    RuntimeInjectionDisclosure(std::string command, std::vector<std::string> arguments,
                               std::string workingDirectory, std::string project,
                               std::string environment, std::vector<std::string> variableNames,
                               std::vector<std::string> variableLines, bool isProduction,
                               std::string requestDigest,
                               std::vector<std::string> identityLines = {});

    // The real path of the program to start.
    const std::string& command() const noexcept { return command_; }
    // The command words after the first, unchanged.
    const std::vector<std::string>& arguments() const noexcept { return arguments_; }
    const std::string& workingDirectory() const noexcept { return workingDirectory_; }
    const std::string& project() const noexcept { return project_; }
    const std::string& environment() const noexcept { return environment_; }
    // In request order; the names-only form of the lines, never shown.
    const std::vector<std::string>& variableNames() const noexcept { return variableNames_; }
    // One descriptive line per variable, in request order.
    const std::vector<std::string>& variableLines() const noexcept { return variableLines_; }
    bool isProduction() const noexcept { return isProduction_; }
    // 64 lower-case hexadecimal digits.
    const std::string& requestDigest() const noexcept { return requestDigest_; }
    // The command's digest and the identities of its interpreter and script, one line
    // each, shown after the command; empty for a program that runs no script.
    const std::vector<std::string>& identityLines() const noexcept { return identityLines_; }

    // The same disclosure with every text a prompt shows passed through `change`; the
    // names and the production flag stay.
    template <class Change>
    RuntimeInjectionDisclosure withShownTexts(Change&& change) const {
        RuntimeInjectionDisclosure shown = *this;
        for (auto* text : {&shown.command_, &shown.workingDirectory_, &shown.project_,
                           &shown.environment_, &shown.requestDigest_}) {
            change(*text);
        }
        for (auto* texts : {&shown.arguments_, &shown.variableLines_, &shown.identityLines_}) {
            for (auto& text : *texts) {
                change(text);
            }
        }
        return shown;
    }

    // Every field, in field order; arrays element by element.
    friend bool operator==(const RuntimeInjectionDisclosure&,
                           const RuntimeInjectionDisclosure&) = default;

  private:
    std::string command_;
    std::vector<std::string> arguments_;
    std::string workingDirectory_;
    std::string project_;
    std::string environment_;
    std::vector<std::string> variableNames_;
    std::vector<std::string> variableLines_;
    bool isProduction_ = false;
    std::string requestDigest_;
    std::vector<std::string> identityLines_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RuntimeInjectionDisclosure> {
    std::size_t operator()(const quorvane::RuntimeInjectionDisclosure& disclosure) const noexcept;
};
