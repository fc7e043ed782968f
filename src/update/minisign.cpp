/*
 * Checks that data was signed with a given minisign key. verify_minisign decodes the key and the
 * signature file, both wrapped in an outer base64 layer, compares their key ids and then verifies
 * two Ed25519 signatures: one over the data or its hash, one over the first signature plus the
 * trusted comment. A step that fails throws SignatureError through fail, so a normal return is the
 * sign of success.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace qv::update {

namespace {

[[noreturn]] void fail(const char* text) { throw SignatureError(text); }

std::string base64_decode(std::string_view text) {
  // Room for the full quads plus a partial one: 10 characters give 10 / 4 * 3 + 3 = 9 bytes, and
  // len then cuts the string to the decoded size.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium can stop at a foreign character and still report success,
  // so end is compared with the end of the text to refuse trailing bytes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    fail(kInvalidEncoding);
  out.resize(len);
  return out;
}

// The lines of a decoded minisign file, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

PublicKey decode_public_key(std::string_view b64) {
  const std::string file = base64_decode(b64);
  auto lines = lines_of(file);
  if (lines.size() != 2 || !starts_with(lines[0], "untrusted comment: ")) fail(kInvalidEncoding);
  const std::string raw = base64_decode(lines[1]);
  // Two bytes of algorithm, eight of key id and the 32-byte key make 42. The exact length keeps
  // the copies below inside raw.
  if (raw.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) fail(kInvalidEncoding);
  if (raw.compare(0, 2, "Ed") != 0) fail(kUnsupportedAlgorithm);
  PublicKey pk;
  std::memcpy(pk.key_id.data(), raw.data() + 2, 8);
  std::memcpy(pk.key.data(), raw.data() + 10, pk.key.size());
  return pk;
}

struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, crypto_sign_BYTES> sig;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_sig;
};

Signature decode_signature(std::string_view b64) {
  const std::string file = base64_decode(b64);
  auto lines = lines_of(file);
  if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment: ") || !starts_with(lines[2], "trusted comment: "))
    fail(kInvalidEncoding);
  const std::string raw = base64_decode(lines[1]);
  if (raw.size() != 2 + 8 + crypto_sign_BYTES) fail(kInvalidEncoding);
  Signature s;
  // The case of the second letter selects the form: "Ed" signs the data itself, "ED" its hash.
  if (raw.compare(0, 2, "Ed") == 0)
    s.prehashed = false;
  else if (raw.compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else
    fail(kUnexpectedAlgorithm);
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.sig.data(), raw.data() + 10, s.sig.size());
  // The lines are views into file, which ends with this function, so the comment is copied into a
  // string of its own.
  s.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
  const std::string global = base64_decode(lines[3]);
  if (global.size() != crypto_sign_BYTES) fail(kInvalidEncoding);
  std::memcpy(s.global_sig.data(), global.data(), global.size());
  return s;
}

bool ed25519_ok(const unsigned char* sig, const unsigned char* msg, std::size_t len, const PublicKey& pk) {
  return crypto_sign_verify_detached(sig, msg, len, pk.key.data()) == 0;
}

}  // namespace

void verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view public_key_b64) {
  if (sodium_init() < 0) fail(kVerificationFailed);
  const PublicKey pk = decode_public_key(public_key_b64);
  const Signature s = decode_signature(signature_b64);
  // Comparing the ids first gives a wrong key its own message. Matching ids prove nothing by
  // themselves; the signatures are still verified below.
  if (s.key_id != pk.key_id) fail(kOtherKey);

  bool ok;
  if (s.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    ok = ed25519_ok(s.sig.data(), hash.data(), hash.size(), pk);
  } else {
    ok = ed25519_ok(s.sig.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  }
  if (!ok) fail(kVerificationFailed);

  // The trusted comment is signed together with the signature.
  std::string global_msg(reinterpret_cast<const char*>(s.sig.data()), s.sig.size());
  // The signed message is the 64 signature bytes followed directly by the comment text, without
  // its prefix or line end. A changed comment therefore fails here even when the data verifies.
  global_msg += s.trusted_comment;
  if (!ed25519_ok(s.global_sig.data(), reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), pk))
    fail(kVerificationFailed);
}

}  // namespace qv::update
