#pragma once

#include <string>
#include <string_view>

namespace quorvane::platform {

// An amount of money as the owner reads it, in an ICU locale such as "en_US" (empty for the
// process's own): `decimalAmount` is an exact decimal text such as "2.50" or "-12", so no
// binary fraction ever rounds it, and `currencyCode` an ISO 4217 code such as "USD".
// "$2.50" in en_US, "2,50 $US" in fr_FR. Empty when the amount does not parse or the locale
// has no currency formatter.
std::string localCurrencyAmount(std::string_view decimalAmount, std::string_view currencyCode,
                                std::string_view locale = {});

}  // namespace quorvane::platform
