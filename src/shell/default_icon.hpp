// The program's default window icon, built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brackwell {

inline constexpr std::size_t kIconSide = 32;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;  // 4,096

// 32 × 32 pixels, RGBA with 8 bits a channel, rows from the top.
std::span<const std::uint8_t, kIconBytes> default_window_icon();

}  // namespace brackwell
