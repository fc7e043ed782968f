/*
 * Draws random bytes from the kernel and encodes them as printable text, keeping no state between
 * calls.
 */
#include "lib/invoke_key.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace qv {

std::string z85_encode(const std::vector<std::uint8_t>& bytes) {
  static const char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  if (bytes.size() % 4 != 0) throw std::invalid_argument("z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                      (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char group[5];
    // Fills from the last place back, as each remainder is the lowest base-85 digit left: bytes 00
    // 00 00 56 (hex) make 86, giving "00011". Five digits suffice because 85^5 exceeds 2^32.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::vector<std::uint8_t> system_random_bytes(std::size_t n) {
  std::vector<std::uint8_t> raw(n);
  std::size_t got = 0;
  while (got < raw.size()) {
    // The kernel may deliver fewer bytes than asked, so each call continues after those already
    // filled.
    ssize_t r = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw std::runtime_error("system random source failed");
    got += static_cast<std::size_t>(r);
  }
  return raw;
}

std::string new_invoke_key() { return z85_encode(system_random_bytes(16)); }

}  // namespace qv
