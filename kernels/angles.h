// Angles in single precision.
#pragma once

namespace corvel::kernels {

inline constexpr float kPi = 3.14159274f;
inline constexpr float kTwoPi = 6.28318548f;

}  // namespace corvel::kernels
