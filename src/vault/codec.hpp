#pragma once
// The encodings of vault.enc: strict base64, and the strict JSON reader and compact writer of
// the vault records. The reader's messages name what was expected and where, and never quote
// the content they refused: the plaintext is full of secrets.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vault/vault.hpp"

namespace qv::vault {

// Standard alphabet with canonical "=" padding; nothing else is accepted.
std::string base64_encode(const unsigned char* data, std::size_t len);
// The decoded bytes, or the decoder's message ("Invalid symbol 10, offset 4." …).
std::variant<std::vector<unsigned char>, std::string> base64_decode(std::string_view text);

struct SealedFile {
  std::uint32_t v = 1;
  std::string nonce;  // base64
  std::string data;   // base64 of ciphertext followed by the tag
};

// Reading errors are the message followed by " at line L column C".
std::variant<SealedFile, std::string> read_sealed_file(std::string_view json);
std::variant<VaultData, std::string> read_vault_data(std::string_view json);

std::string write_sealed_file(const SealedFile& f);
// The compact plaintext, written into a buffer sized once so no copy of a value is left
// behind by a reallocation. The caller wipes it.
std::string write_vault_data(const VaultData& d);

}  // namespace qv::vault
