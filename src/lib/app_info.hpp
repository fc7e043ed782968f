#pragma once
// Built-in identity and package information.

namespace qv {

inline constexpr const char* kProductName = "Quorvale";
inline constexpr const char* kPackageName = "quorvale";
inline constexpr const char* kVersion = "2.7.0";
inline constexpr int kVersionMajor = 2, kVersionMinor = 7, kVersionPatch = 0;

}  // namespace qv
