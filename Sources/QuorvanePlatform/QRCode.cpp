/*
 * Turns text into a square of dark and light modules with libqrencode, copying the library's
 * symbol into a QRCode that owns its own data.
 */
#include "QuorvanePlatform/QRCode.hpp"

#include <qrencode.h>

#include <memory>

namespace quorvane::platform {

std::optional<QRCode> QRCode::encode(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Version 0 leaves the symbol's size to the library; the deleter frees the symbol on every
    // return below.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_H),
        &QRcode_free);
    if (!symbol || symbol->width <= 0) {
        return std::nullopt;
    }
    QRCode code;
    code.width = symbol->width;
    // A symbol 21 modules wide gives 441 entries, row by row, as dark() indexes them.
    const auto count = static_cast<std::size_t>(symbol->width) * static_cast<std::size_t>(symbol->width);
    code.modules.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The lowest bit of each byte says whether the module is dark.
        code.modules[i] = (symbol->data[i] & 1u) != 0;
    }
    return code;
}

}  // namespace quorvane::platform
