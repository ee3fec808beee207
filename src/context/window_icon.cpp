/*
 * Turns a 16 by 16 character drawing into RGBA bytes when the icon is first asked for, then hands
 * every caller the same stored image. The drawing's rows and columns must match the icon's height
 * and width, since the loops index it with those bounds.
 */
#include "context/window_icon.hpp"

#include <string_view>

namespace vtq::context {

namespace {

// The brand mark: a white "V" on a green rounded tile. '#' tile, 'v' letter, '.' transparent.
constexpr std::string_view kMark[16] = {
    "..############..", ".##############.", "################", "##vv########vv##",
    "##vv########vv##", "###vv######vv###", "###vv######vv###", "####vv####vv####",
    "####vv####vv####", "#####vv##vv#####", "#####vv##vv#####", "######vvvv######",
    "######vvvv######", "################", ".##############.", "..############..",
};

WindowIcon draw() {
    WindowIcon icon{};
    for (int y = 0; y < WindowIcon::kHeight; ++y) {
        for (int x = 0; x < WindowIcon::kWidth; ++x) {
            // Four bytes per pixel, row by row: y = 3, x = 2 gives (3 * 16 + 2) * 4 = 200, where a
            // 'v' puts white.
            auto* px = &icon.rgba[static_cast<std::size_t>((y * WindowIcon::kWidth + x) * 4)];
            switch (kMark[y][static_cast<std::size_t>(x)]) {
                case '#':
                    px[0] = 0x2e;
                    px[1] = 0x7d;
                    px[2] = 0x32;
                    px[3] = 0xff;
                    break;
                case 'v':
                    px[0] = 0xff;
                    px[1] = 0xff;
                    px[2] = 0xff;
                    px[3] = 0xff;
                    break;
                default:
                    px[0] = px[1] = px[2] = px[3] = 0;
                    break;
            }
        }
    }
    return icon;
}

}  // namespace

const WindowIcon& default_window_icon() {
    // Drawn once, even if the first callers race; callers share this one object and get no copy.
    static const WindowIcon icon = draw();
    return icon;
}

}  // namespace vtq::context
