#pragma once

namespace quorvane::dialogs {

// The families the owner's dialogs and the window set their text in: Inter for text,
// DejaVu Sans Mono for values and code, and the icon font for symbols. The dialogs lie
// below the window, which takes its families from here.
struct Typefaces {
    Typefaces() = delete;

    static constexpr const char* text = "Inter";
    static constexpr const char* monospace = "DejaVu Sans Mono";
    static constexpr const char* symbols = "FontAwesome";
};

}  // namespace quorvane::dialogs
