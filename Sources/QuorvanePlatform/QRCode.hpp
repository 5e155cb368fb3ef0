#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorvane::platform {

// A QR code symbol as a square of modules, made by libqrencode from UTF-8 bytes (8-bit
// mode) at the highest error correction, level H.
struct QRCode {
    // Modules per side.
    int width = 0;
    // Row by row, true for a dark module.
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * width + x)]; }

    // Absent when the text does not fit a symbol (or the encoder fails).
    static std::optional<QRCode> encode(std::string_view text);
};

}  // namespace quorvane::platform
