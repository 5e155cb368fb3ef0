#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

// The two reviews a project template must pass before it ships: the standard check and
// an independent pass over its security model. The order of `allCases` is also the order
// of the rows in a template's evidence table.
enum class TemplateReviewGate {
    standardCheck,
    independentSecurityPass,
};

struct TemplateReviewGateInfo {
    TemplateReviewGate gate;
    // The gate's text in documents and JSON.
    std::string_view rawValue;
    // The gate's name in problem texts.
    std::string_view label;
    // What the first cell of the gate's evidence row contains (case-sensitive).
    std::string_view evidenceRowKeyword;
    // Lower-case texts, one of which the gate's column title in a verdict table contains.
    std::vector<std::string_view> reviewColumnKeywords;
};

// Both gates in their fixed order.
std::span<const TemplateReviewGate> allTemplateReviewGates();
const TemplateReviewGateInfo& info(TemplateReviewGate gate);
std::string_view rawValue(TemplateReviewGate gate);
// Exactly "standard-check" or "kestrune"; anything else is absent.
std::optional<TemplateReviewGate> templateReviewGate(std::string_view rawValue);
// A gate is written as its raw value; reading any other value fails.
void to_json(nlohmann::json& json, TemplateReviewGate gate);
void from_json(const nlohmann::json& json, TemplateReviewGate& gate);

// How an evidence file's signature cell reads: unsigned, or signed by a reviewer on a
// day, both as written (trimmed).
class TemplateGateSignature {
  public:
    struct Signer {
        std::string reviewer;
        std::string date;
        friend bool operator==(const Signer&, const Signer&) = default;
    };

    static TemplateGateSignature unsignedGate() { return TemplateGateSignature(); }
    static TemplateGateSignature signedBy(std::string reviewer, std::string date) {
        return TemplateGateSignature(Signer{std::move(reviewer), std::move(date)});
    }

    // Present exactly when signed.
    const std::optional<Signer>& signer() const { return signer_; }

    friend bool operator==(const TemplateGateSignature&, const TemplateGateSignature&) = default;

  private:
    TemplateGateSignature() = default;
    explicit TemplateGateSignature(Signer signer) : signer_(std::move(signer)) {}
    std::optional<Signer> signer_;
};

struct TemplateGateRow {
    TemplateReviewGate gate;
    TemplateGateSignature signature;
    friend bool operator==(const TemplateGateRow&, const TemplateGateRow&) = default;
};

// Why a document fails a gate check: a phrase without a subject, so a caller can put the
// document's name in front ("launch.md has no Review section").
class TemplateReviewGateProblem {
  public:
    explicit TemplateReviewGateProblem(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }
    const std::string& description() const { return reason_; }
    const std::string& errorDescription() const { return reason_; }
    friend bool operator==(const TemplateReviewGateProblem&,
                           const TemplateReviewGateProblem&) = default;

  private:
    std::string reason_;
};

// Either the two gate rows in gate order, or the first problem found.
using TemplateGateRowsReading =
    std::variant<std::vector<TemplateGateRow>, TemplateReviewGateProblem>;
using TemplateGateSignatureReading = std::variant<TemplateGateSignature, TemplateReviewGateProblem>;

// Reads a template's evidence file and a reviewer's review files. Pure functions over
// texts the caller supplies: nothing here opens a file, and nothing throws. Lengths and
// splits count user-perceived characters; texts compare under canonical equivalence.
namespace template_review_gates {

inline constexpr std::string_view reviewFilePrefix = "template-review-";

// The Review table of an evidence file: the two gate rows, or one precise problem.
TemplateGateRowsReading gateRows(std::string_view evidenceFileText);
// One signature cell: "Unsigned", or a reviewer identifier and an ISO day around "·".
TemplateGateSignatureReading signature(std::string_view cell);
// The lexical form of an ISO calendar day: four, two and two numeric characters joined by
// dashes ("2025-13-45" has it, "2025-1-05" does not).
bool isISOCalendarDay(std::string_view text);
// The day a review file's name carries, as "template-review-batch-2-2025-02-14.md" does.
std::optional<std::string> filingDate(std::string_view reviewFileName);
// Whether the review file, filed on `date`, confirms `gate` of the template for
// `reviewer`: the first verdict row naming the template must name the reviewer too and
// say signed in the gate's column with no negation ("not signed" confirms nothing).
bool signs(std::string_view templateID, TemplateReviewGate gate, std::string_view reviewer,
           std::string_view date, std::string_view reviewFileName, std::string_view text);

}  // namespace template_review_gates

}  // namespace quorvane

template <>
struct std::hash<quorvane::TemplateGateSignature> {
    std::size_t operator()(const quorvane::TemplateGateSignature& signature) const noexcept;
};

template <>
struct std::hash<quorvane::TemplateGateRow> {
    std::size_t operator()(const quorvane::TemplateGateRow& row) const noexcept;
};

template <>
struct std::hash<quorvane::TemplateReviewGateProblem> {
    std::size_t operator()(const quorvane::TemplateReviewGateProblem& problem) const noexcept;
};
