/*
 * Turns a decimal text and a currency code into money text for a locale through ICU's currency
 * formatter, and answers with an empty string when the code's length or an ICU step is refused.
 */
#include "QuorvanePlatform/LocalNumbers.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "QuorvanePlatform/ICUFormatting.hpp"

namespace quorvane::platform {

std::string localCurrencyAmount(std::string_view decimalAmount, std::string_view currencyCode,
                                std::string_view locale) {
    if (currencyCode.size() != 3) {
        return {};
    }
    const icu::Locale chosen = icu_formatting::localeOr(locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(
        icu::NumberFormat::createCurrencyInstance(chosen, status));
    if (U_FAILURE(status) || !formatter) {
        return {};
    }
    icu::UnicodeString code = icu_formatting::unicode(currencyCode);
    formatter->setCurrency(code.getTerminatedBuffer(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    icu::FieldPositionIterator* positions = nullptr;
    // The StringPiece carries an explicit length because a string_view need not end in a null. A
    // failure is left in `status`, which is handed on with the text.
    formatter->format(
        icu::StringPiece(decimalAmount.data(), static_cast<int32_t>(decimalAmount.size())), text,
        positions, status);
    return icu_formatting::written(text, status);
}

}  // namespace quorvane::platform
