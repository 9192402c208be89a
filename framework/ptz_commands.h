// The host's PTZ and lens command numbers, and the wrapping arithmetic used on the
// host's values, shared by the framework's defaults and the drivers.
#pragma once

#include <cstdint>

namespace halvex::framework::ptz {

constexpr int kMoveLeft = 2;
constexpr int kMoveRight = 3;
constexpr int kMoveUp = 4;
constexpr int kMoveDown = 5;
constexpr int kZoomIn = 6;
constexpr int kZoomOut = 7;
constexpr int kIrisOpen = 10;
constexpr int kIrisClose = 11;
constexpr int kFocusNear = 12;
constexpr int kFocusFar = 13;

// Host values are added and negated as the hardware would: wrapping, never undefined.
inline int WrappingAdd(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int WrappingSub(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int WrappingNeg(int a) { return WrappingSub(0, a); }

}  // namespace halvex::framework::ptz
