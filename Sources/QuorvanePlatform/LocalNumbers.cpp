#include "QuorvanePlatform/LocalNumbers.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorvane::platform {

std::string localCurrencyAmount(std::string_view decimalAmount, std::string_view currencyCode,
                                std::string_view locale) {
    if (currencyCode.size() != 3) {
        return {};
    }
    const icu::Locale chosen =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createCurrencyInstance(chosen, status));
    if (U_FAILURE(status) || !formatter) {
        return {};
    }
    icu::UnicodeString code = icu::UnicodeString::fromUTF8(
        icu::StringPiece(currencyCode.data(), static_cast<int32_t>(currencyCode.size())));
    formatter->setCurrency(code.getTerminatedBuffer(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    icu::FieldPositionIterator* positions = nullptr;
    formatter->format(
        icu::StringPiece(decimalAmount.data(), static_cast<int32_t>(decimalAmount.size())), text,
        positions, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace quorvane::platform
