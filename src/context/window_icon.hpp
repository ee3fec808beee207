#pragma once
// The default window icon: 16 x 16 pixels, RGBA, not premultiplied, rows from the top. The window
// and the tray show it.
#include <array>
#include <cstdint>

namespace vtq::context {

struct WindowIcon {
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 16;
    std::array<std::uint8_t, kWidth * kHeight * 4> rgba;
};

const WindowIcon& default_window_icon();

}  // namespace vtq::context
