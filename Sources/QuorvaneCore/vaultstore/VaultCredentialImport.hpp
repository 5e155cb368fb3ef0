#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Where a CSV file of credentials comes from, which decides how its columns are read.
struct CredentialImportSource {
    enum Value : std::uint8_t { generic, chrome, safari };
    static constexpr std::size_t caseCount = 3;

    constexpr CredentialImportSource() noexcept = default;
    constexpr CredentialImportSource(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "generic", "chrome", "safari"; the identity of the source.
    const std::string& rawValue() const noexcept;
    const std::string& id() const noexcept { return rawValue(); }
    const std::string& title() const noexcept;
    // What the owner is told the file must hold.
    const std::string& expectation() const noexcept;
    static std::optional<CredentialImportSource> from(std::string_view rawValue) noexcept;
    static const std::array<CredentialImportSource, caseCount>& allCases() noexcept;

  private:
    Value value_ = generic;
};

// One row of the preview; never carries a secret.
struct CredentialImportPreviewItem {
    // The physical line the row starts on, counting from 1.
    std::int64_t line = 0;
    std::string label;
    std::string kind;
    std::string detail;

    std::int64_t id() const noexcept { return line; }

    friend bool operator==(const CredentialImportPreviewItem&,
                           const CredentialImportPreviewItem&) = default;
};

struct CredentialImportPreview {
    CredentialImportSource source;
    std::vector<CredentialImportPreviewItem> items;

    std::size_t count() const noexcept { return items.size(); }

    friend bool operator==(const CredentialImportPreview&,
                           const CredentialImportPreview&) = default;
};

// One credential to save: its secret in a buffer of its own, copied out of the file.
struct CredentialImportRecord {
    std::int64_t line = 0;
    std::string label;
    std::string kind;
    platform::SecureBytes secret;
};

// The value-free preview and, row for row, the records the owner may save.
struct CredentialImportPlan {
    CredentialImportPreview preview;
    std::vector<CredentialImportRecord> records;

    // Wipes every secret and drops the records; the preview stays.
    void clear() noexcept;
};

// Why a file was not imported; every sentence ends with "Nothing was imported." The
// description is the owner sentence, except that only the description quotes the type
// cell of a row whose type is not supported: the owner sentence holds nothing read from
// the file.
class CredentialImportError : public OwnerFacingError {
  public:
    enum class Case {
        tooManyRows,
        tooManyColumns,
        fieldTooLarge,
        missingRequiredHeader,
        unterminatedQuotedField,
        invalidRow,
        fileTooLarge,
        emptyFile,
    };

    static CredentialImportError tooManyRows(std::int64_t line);
    static CredentialImportError tooManyColumns(std::int64_t line);
    static CredentialImportError fieldTooLarge(std::int64_t line);
    static CredentialImportError missingRequiredHeader(std::string column);
    static CredentialImportError unterminatedQuotedField(std::int64_t line);
    static CredentialImportError invalidRow(std::int64_t line, std::string reason);
    // The invalidRow whose reason is "`<type>` is not a supported type."
    static CredentialImportError unsupportedRowType(std::int64_t line, std::string_view type);
    static CredentialImportError fileTooLarge();
    static CredentialImportError emptyFile();

    Case errorCase() const noexcept { return case_; }
    std::int64_t line() const noexcept { return line_; }
    // The column of missingRequiredHeader, the reason of invalidRow.
    const std::string& text() const noexcept { return text_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const CredentialImportError& a,
                           const CredentialImportError& b) noexcept {
        return a.case_ == b.case_ && a.line_ == b.line_ && a.text_ == b.text_;
    }

  private:
    // The owner sentence is built from `ownerText` in place of `text` when one is given.
    CredentialImportError(Case errorCase, std::int64_t line, std::string text,
                          std::optional<std::string_view> ownerText = std::nullopt);

    Case case_;
    std::int64_t line_;
    std::string text_;
    std::string description_;
};

// Turns the bytes of a CSV export into an import plan, all or nothing: a file that
// breaks a limit, has a bad header or one bad data row gives an error naming the first
// problem and no plan. The file is outside input: its size is checked before it is
// read, the reader stops at the first row or column over its bound, and every field
// lives only in zeroing memory, the caller's buffer included, which is wiped in place.
// Pure and synchronous; keeps nothing between calls.
struct CredentialImport {
    CredentialImport() = delete;

    static constexpr std::size_t maximumBytes = 524'288;
    static constexpr std::size_t maximumRows = 1000;
    static constexpr std::size_t maximumColumns = 64;
    static constexpr std::size_t maximumFieldBytes = 65'536;

    // A range of bytes in the parse's own buffer.
    struct Span {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct Row {
        std::int64_t line = 0;
        std::vector<Span> cells;
    };
    // The fields of a file as read, untrimmed, in one zeroing buffer.
    struct Parsed {
        platform::SecureBytes buffer;
        std::vector<Row> rows;

        platform::ByteView cell(const Row& row, std::size_t index) const {
            return buffer.view().subspan(row.cells[index].offset, row.cells[index].length);
        }
    };

    // The plan of the file. Whatever the outcome, `csv` has been overwritten with zeros
    // (its length unchanged) when this returns or throws. Throws only
    // CredentialImportError.
    static CredentialImportPlan plan(platform::Bytes& csv, CredentialImportSource source);

    // Reads the fields: a comma or a line feed ends a field outside quotes, a quote opens
    // a quoted field only as a field's first byte, a doubled quote inside one is one
    // quote, and a carriage return outside quotes is dropped. Stops at a row of more than
    // 64 completed fields or more than 1001 completed rows.
    static Parsed parse(platform::ByteView bytes);
    // "apiKey" for "API Key", "api_key" and "Token"; other texts come back unchanged.
    static std::string normalizedKind(std::string_view text);
};

}  // namespace quorvane
