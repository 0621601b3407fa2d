#pragma once

namespace halcyra {

/// A control value over one range of frames: y1 at its first frame, y2 at its last. Every
/// producer sets y0 = y1 and y3 = y2; the kernel reads y1 and y2.
struct Mod {
    double y0 = 0; ///< the value before the range (= y1)
    double y1 = 0; ///< the value at the range's first frame
    double y2 = 0; ///< the value at the range's last frame
    double y3 = 0; ///< the value after the range (= y2)

    constexpr Mod() = default;
    /// The four values in order.
    constexpr Mod(double a, double b = 0, double c = 0, double d = 0) : y0(a), y1(b), y2(c), y3(d) {}
};

} // namespace halcyra
