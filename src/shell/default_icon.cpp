/*
 * Draws the icon at compile time: make_icon asks pixel for each position's colour and fills kIcon,
 * which default_window_icon hands out as a view that stays valid until the program ends.
 */
#include "shell/default_icon.hpp"

#include <array>

namespace brackwell {

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A raised beige tile with a dark inset panel holding a gold diamond: the page's palette.
constexpr Rgba pixel(int x, int y) {
  constexpr Rgba kLight{0xff, 0xfb, 0xf0, 0xff};
  constexpr Rgba kFace{0xd6, 0xcf, 0xbd, 0xff};
  constexpr Rgba kShade{0x7a, 0x72, 0x60, 0xff};
  constexpr Rgba kInk{0x22, 0x1f, 0x1a, 0xff};
  constexpr Rgba kGold{0xe0, 0xa8, 0x30, 0xff};
  constexpr int kLast = static_cast<int>(kIconSide) - 1;

  // Tested before the dark edge, so the top-right and bottom-left corners are light.
  if (x == 0 || y == 0) return kLight;
  if (x == kLast || y == kLast) return kShade;
  if (x >= 5 && x <= kLast - 5 && y >= 5 && y <= kLast - 5) {
    // The centre lies between pixels 15 and 16; doubling keeps it whole, giving -1 and 1 there.
    const int dx = x * 2 - kLast;  // twice the distance from the centre
    const int dy = y * 2 - kLast;
    const int d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
    // In row 15, dy is -1, so gold runs from x = 6 to x = 25.
    return d <= 20 ? kGold : kInk;
  }
  if ((x == 4 && y >= 4 && y <= kLast - 4) || (y == 4 && x >= 4 && x <= kLast - 4)) return kShade;
  return kFace;
}

constexpr std::array<std::uint8_t, kIconBytes> make_icon() {
  std::array<std::uint8_t, kIconBytes> bytes{};
  for (std::size_t y = 0; y < kIconSide; ++y) {
    for (std::size_t x = 0; x < kIconSide; ++x) {
      const Rgba p = pixel(static_cast<int>(x), static_cast<int>(y));
      const std::size_t at = (y * kIconSide + x) * 4;
      bytes[at] = p.r;
      bytes[at + 1] = p.g;
      bytes[at + 2] = p.b;
      bytes[at + 3] = p.a;
    }
  }
  return bytes;
}

constexpr std::array<std::uint8_t, kIconBytes> kIcon = make_icon();

}  // namespace

std::span<const std::uint8_t, kIconBytes> default_window_icon() { return kIcon; }

}  // namespace brackwell
