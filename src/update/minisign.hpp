#pragma once
// Verification of minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash
// in the pre-hashed form), with the key id and the trusted comment's signature checked.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::update {

// A signature that does not hold; its text says why.
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr const char* kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr const char* kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
inline constexpr const char* kOtherKey = "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationFailed = "The signature verification failed";

// `public_key_b64`: standard base64 of a minisign public-key file (comment line, key line).
// `signature_b64`: standard base64 of a minisign signature file (untrusted comment,
// signature, trusted comment, global signature). Throws SignatureError unless `data` is
// signed by that key.
void verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64);

}  // namespace qv::update
