#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Z85 (ZeroMQ base-85): each 4-byte group, read big-endian, becomes 5 characters.
// The input length must be a multiple of 4.
std::string z85_encode(const std::vector<std::uint8_t>& bytes);

// `n` bytes from the system's random source (a CSPRNG); throws std::runtime_error on failure.
std::vector<std::uint8_t> system_random_bytes(std::size_t n);

// A fresh per-process invoke key: 16 random bytes in Z85, 20 characters.
std::string new_invoke_key();

}  // namespace qv
