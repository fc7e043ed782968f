#pragma once
// A minisign key pair made for one test run, signing in the legacy and the pre-hashed form.
#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace qv::testing {

class MinisignSigner {
 public:
  MinisignSigner() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  static std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
  }

  // base64 of the public-key file, as the configuration holds it; `algorithm` other than
  // "Ed" makes a key of an unknown kind.
  std::string public_key(std::string_view algorithm = "Ed") const {
    std::string raw = std::string(algorithm) + bytes(key_id_) + bytes(pk_);
    return b64("untrusted comment: minisign public key\n" + b64(raw) + "\n");
  }

  // base64 of the signature file over `data`.
  std::string sign(std::string_view data, bool prehashed = false, std::string_view trusted = "timestamp:1700000000\tfile:quorvale") const {
    std::array<unsigned char, crypto_sign_BYTES> sig;
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk_.data());
    }
    std::string global_msg = bytes(sig) + std::string(trusted);
    std::array<unsigned char, crypto_sign_BYTES> global;
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                         sk_.data());
    std::string raw = std::string(prehashed ? "ED" : "Ed") + bytes(key_id_) + bytes(sig);
    return b64("untrusted comment: signature from minisign secret key\n" + b64(raw) + "\ntrusted comment: " +
               std::string(trusted) + "\n" + b64(bytes(global)) + "\n");
  }

  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_;
  std::array<unsigned char, 8> key_id_;
};

}  // namespace qv::testing
