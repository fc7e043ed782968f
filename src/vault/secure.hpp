#pragma once
// Random bytes, identifiers and wiping for the vault.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qv::vault {

// Fills `out` from the system's cryptographic random source; false when it fails.
bool random_bytes(unsigned char* out, std::size_t len);

// A random version-4 UUID in lower-case hyphenated form; none when the random source fails.
std::optional<std::string> new_uuid_v4();

// Overwrites the whole storage of a byte buffer with zeros and empties it.
void wipe(std::vector<unsigned char>& v) noexcept;
void wipe_bytes(void* p, std::size_t len) noexcept;

// "<system text> (os error <code>)".
std::string os_error_text(int err);

}  // namespace qv::vault
