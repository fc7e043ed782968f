#pragma once
// Release versions in the semantic-versioning form MAJOR.MINOR.PATCH[-PRE][+BUILD], ordered
// by its precedence rules (build metadata ignored, a pre-release below its release).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release

  // A leading "v" is allowed (feeds often write tags that way); nothing else is.
  static std::optional<Version> parse(std::string_view text);
};

// <0, 0 or >0 as `a` is lower than, equal to or higher than `b`.
int compare(const Version& a, const Version& b);

}  // namespace qv::update
