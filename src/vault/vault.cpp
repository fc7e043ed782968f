/*
 * Keeps the vault on disk as one document sealed with AES-256-GCM, and manages the key that opens
 * it. Loading goes from the file through the envelope, base64 and decryption to a parsed
 * VaultData; saving goes the opposite way and ends in a rename over the old file. Both get the key
 * from load_or_create_vault_key, which puts a process-wide cache in front of the credential store,
 * and both pass the entries on to the redaction list. The cached key and the store pointer have a
 * mutex each, and the two are not held together.
 */
#include "vault/vault.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "explorer/fs_util.hpp"
#include "pty/redact.hpp"
#include "vault/codec.hpp"
#include "vault/secure.hpp"

namespace qv::vault {

namespace fs = std::filesystem;

// ---- wiping, randomness -----------------------------------------------------------------

void wipe(std::string& s) noexcept {
  // The whole capacity is wiped, not just the size, since a longer earlier text may have left
  // bytes past the current end. OPENSSL_cleanse is used because a plain memset just before a clear
  // could be optimised away.
  if (s.capacity() > 0) OPENSSL_cleanse(s.data(), s.capacity());
  s.clear();
}

void wipe(std::vector<unsigned char>& v) noexcept {
  if (v.capacity() > 0) OPENSSL_cleanse(v.data(), v.capacity());
  v.clear();
}

void wipe_bytes(void* p, std::size_t len) noexcept { OPENSSL_cleanse(p, len); }

bool random_bytes(unsigned char* out, std::size_t len) { return RAND_bytes(out, static_cast<int>(len)) == 1; }

std::optional<std::string> new_uuid_v4() {
  unsigned char b[16];
  if (!random_bytes(b, sizeof b)) return std::nullopt;
  // The top four bits of byte 6 become 4 (the version) and the top two of byte 8 become binary 10
  // (the variant): 0xAB in byte 6 turns into 0x4B, and 0xFF in byte 8 into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 15];
  }
  return s;
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

void zeroize_vault_entry(VaultEntry& entry) noexcept { wipe(entry.value); }

void drop_vault_data(VaultData&& data) noexcept {
  for (auto& e : data.entries) zeroize_vault_entry(e);
  data.entries.clear();
  data.entries.shrink_to_fit();
  data.pin.reset();
}

std::mutex& vault_mutex() {
  static std::mutex mu;
  return mu;
}

// ---- redaction list ---------------------------------------------------------------------

void set_redaction_secrets(const std::vector<VaultEntry>& entries) {
  auto maskable = [](const std::string& v) {
    if (v.size() < 8) return false;
    for (unsigned char c : v)
      if (c >= 0x80) return false;
    return true;
  };
  std::size_t n = 0;
  for (const auto& e : entries) n += maskable(e.value);
  std::vector<std::string> values;
  values.reserve(n);  // no reallocation: short values live inside the strings themselves
  for (const auto& e : entries)
    if (maskable(e.value)) values.push_back(e.value);
  set_redaction_list(std::move(values));
}

// ---- the key ----------------------------------------------------------------------------

namespace {

std::mutex g_key_mu;
std::optional<VaultKey> g_key;

std::mutex g_store_mu;
std::shared_ptr<keyring::CredentialStore> g_store;

// Hands out a shared owner, so a store stays alive through a call even if g_store is replaced
// meanwhile. The store is made on first use, and again after g_store was set to null.
std::shared_ptr<keyring::CredentialStore> store_ref() {
  std::lock_guard lock(g_store_mu);
  if (!g_store) g_store = keyring::secret_service_store();
  return g_store;
}

}  // namespace

keyring::Credential vault_key_credential() { return {"Quorvale Vault", "dek"}; }

keyring::CredentialStore& credential_store() { return *store_ref(); }

std::variant<VaultKey, std::string> load_or_create_vault_key() {
  {
    std::lock_guard lock(g_key_mu);
    if (g_key) return *g_key;
  }
  auto store = store_ref();
  VaultKey key{};
  auto read = store->read(vault_key_credential());
  if (auto* text = std::get_if<std::string>(&read)) {
    auto decoded = base64_decode(*text);
    if (decoded.index() == 1) {
      // This text is the key in another form, so it is wiped on the failing path as well.
      wipe(*text);
      return std::get<1>(decoded);
    }
    wipe(*text);
    auto& bytes = std::get<0>(decoded);
    if (bytes.size() != key.size()) {
      wipe(bytes);
      return std::string("stored vault key has the wrong length");
    }
    std::memcpy(key.data(), bytes.data(), key.size());
    wipe(bytes);
  } else if (std::holds_alternative<keyring::Missing>(read)) {
    // Reached only on a definite Missing. Any other failure ends in the last branch, because a new
    // key could not open a vault sealed with the old one.
    if (!random_bytes(key.data(), key.size())) return std::string("could not draw a new vault key from the system's random source");
    std::string encoded = base64_encode(key.data(), key.size());
    auto written = store->create(vault_key_credential(), encoded);
    wipe(encoded);
    // A key that was not stored is neither cached nor returned: a vault sealed with it could not
    // be opened once this process has ended.
    if (auto* f = std::get_if<keyring::Failure>(&written)) {
      wipe_bytes(key.data(), key.size());
      return "could not store vault key: " + f->message;
    }
  } else {
    return "credential store error: " + std::get<keyring::Failure>(read).message;
  }
  {
    std::lock_guard lock(g_key_mu);
    g_key = key;
  }
  VaultKey out = key;
  wipe_bytes(key.data(), key.size());
  return out;
}

void forget_cached_vault_key() {
  std::optional<VaultKey> taken;
  {
    std::lock_guard lock(g_key_mu);
    taken.swap(g_key);
  }
  if (taken) wipe_bytes(taken->data(), taken->size());
}

#ifdef QUORVALE_TEST_BUILD
void testing::set_credential_store(std::shared_ptr<keyring::CredentialStore> store) {
  std::lock_guard lock(g_store_mu);
  g_store = std::move(store);
}
#endif

// ---- the sealed file --------------------------------------------------------------------

namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
constexpr std::uint64_t kMaxPlaintext = std::uint64_t(1) << 36;
constexpr const char* kDecryptFailed = "vault decryption failed (key mismatch or corrupt file)";
constexpr const char* kEncryptFailed = "vault encryption failed";

// Owns the cipher context and must not be copied, or the context would be freed twice. The pointer
// is null when allocation fails; init_gcm checks for that.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Sets up AES-256-GCM with `key`, then wipes the caller's key copy.
bool init_gcm(CipherCtx& c, bool encrypt, VaultKey& key, const unsigned char* nonce) {
  // The cipher is chosen first because the nonce length can be set only once it is known, and that
  // length must stand before the nonce is read. The final -1 keeps the direction given in the
  // first call.
  bool ok = c.ctx && EVP_CipherInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) == 1 &&
            EVP_CipherInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce, -1) == 1;
  wipe_bytes(key.data(), key.size());
  return ok;
}

// Both alternatives are std::string, so only the index tells them apart: 0 holds the content, 1
// the error text. A read that yields no text is reported as ENOENT.
std::variant<std::string, std::string> read_file(const fs::path& path) {
  try {
    if (auto text = fsx::read_regular_file(AT_FDCWD, path.string()))
      return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*text));
    return std::variant<std::string, std::string>(std::in_place_index<1>, os_error_text(ENOENT));
  } catch (const fsx::FsError& e) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, std::string(e.what()));
  }
}

// write may take fewer bytes than asked, so the loop goes on from off; an interrupted call is
// repeated. On false, errno still holds the cause.
bool write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether anything stands at `path`: 1 yes, 0 no, -1 could not tell (errno set).
int presence(const fs::path& path) {
  // lstat does not follow a link, so a dangling symbolic link counts as present and is not
  // mistaken for an empty vault. Only ENOENT means absent.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

}  // namespace

std::variant<fs::path, std::string> vault_file_path(const Paths& paths) {
  if (paths.app_data.empty()) return std::string("could not determine the application data directory");
  std::error_code ec;
  fs::create_directories(paths.app_data, ec);
  if (ec) return os_error_text(ec.value());
  return paths.app_data / "vault.enc";
}

std::variant<VaultData, std::string> load_vault(const Paths& paths) {
  auto resolved = vault_file_path(paths);
  if (resolved.index() == 1) return std::get<1>(resolved);
  const fs::path& path = std::get<0>(resolved);

  // Only a file that is surely absent is the empty vault. Any other doubt is an error, so a
  // later save cannot replace a vault that still exists.
  int present = presence(path);
  if (present < 0) return os_error_text(errno);
  if (present == 0) {
    set_redaction_secrets({});
    return VaultData{};
  }

  auto content = read_file(path);
  if (content.index() == 1) return std::get<1>(content);
  auto sealed = read_sealed_file(std::get<0>(content));
  if (sealed.index() == 1) return std::get<1>(sealed);
  auto nonce = base64_decode(std::get<0>(sealed).nonce);
  if (nonce.index() == 1) return std::get<1>(nonce);
  auto data = base64_decode(std::get<0>(sealed).data);
  if (data.index() == 1) return std::get<1>(data);
  // init_gcm takes exactly 12 bytes from the nonce pointer, so the length has to be settled before
  // it runs.
  if (std::get<0>(nonce).size() != kNonceLen) return std::string("vault file is damaged: its nonce is not 12 bytes long");

  auto key = load_or_create_vault_key();
  if (key.index() == 1) return std::get<1>(key);

  auto& buf = std::get<0>(data);
  CipherCtx c;
  if (!init_gcm(c, false, std::get<0>(key), std::get<0>(nonce).data())) return std::string(kDecryptFailed);
  // The last 16 bytes are the tag; with a shorter buffer the subtraction below would wrap around.
  if (buf.size() < kTagLen || buf.size() > kMaxPlaintext + 2 * kTagLen) return std::string(kDecryptFailed);
  const std::size_t len = buf.size() - kTagLen;
  int outl = 0, finl = 0;
  // Decrypted in place; the tag is checked (in constant time) before the plaintext is used.
  bool ok = EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), buf.data() + len) == 1;
  std::size_t done = 0;
  while (ok && done < len) {
    // OpenSSL takes lengths as int, hence pieces of at most 1 GiB: 2.5 GiB goes through as 1, 1
    // and 0.5. GCM puts out as many bytes as it takes in, so one offset serves both input and
    // output.
    const int chunk = static_cast<int>(std::min<std::size_t>(len - done, 1 << 30));
    ok = EVP_DecryptUpdate(c.ctx, buf.data() + done, &outl, buf.data() + done, chunk) == 1;
    done += static_cast<std::size_t>(chunk);
  }
  ok = ok && EVP_DecryptFinal_ex(c.ctx, buf.data() + len, &finl) == 1;
  // By now the buffer may hold plaintext that failed authentication, so it is wiped and never
  // parsed.
  if (!ok) {
    wipe(buf);
    return std::string(kDecryptFailed);
  }
  auto parsed = read_vault_data(std::string_view(reinterpret_cast<const char*>(buf.data()), len));
  wipe(buf);
  if (parsed.index() == 1) return std::get<1>(parsed);
  set_redaction_secrets(std::get<0>(parsed).entries);
  return std::move(std::get<0>(parsed));
}

std::string save_vault(const Paths& paths, const VaultData& data) {
  // Comes before the first step that can return an error, so the new values are masked even if the
  // save does not go through.
  set_redaction_secrets(data.entries);
  auto resolved = vault_file_path(paths);
  if (resolved.index() == 1) return std::get<1>(resolved);
  const fs::path& path = std::get<0>(resolved);

  std::string plaintext = write_vault_data(data);
  auto key = load_or_create_vault_key();
  if (key.index() == 1) {
    wipe(plaintext);
    return std::get<1>(key);
  }
  unsigned char nonce[kNonceLen];
  if (!random_bytes(nonce, sizeof nonce)) {
    wipe(plaintext);
    wipe_bytes(std::get<0>(key).data(), std::get<0>(key).size());
    return "could not draw a vault nonce from the system's random source";
  }
  CipherCtx c;
  // init_gcm stands first so that it runs, and wipes the key, even when the plaintext is too long.
  bool ok = init_gcm(c, true, std::get<0>(key), nonce) && plaintext.size() <= kMaxPlaintext;
  std::vector<unsigned char> sealed;
  if (ok) {
    // A document of 100 bytes gives 116, with the tag last. An empty one would skip the loop and
    // still get its tag.
    sealed.resize(plaintext.size() + kTagLen);
    std::size_t done = 0;
    int outl = 0, finl = 0;
    while (ok && done < plaintext.size()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(plaintext.size() - done, 1 << 30));
      ok = EVP_EncryptUpdate(c.ctx, sealed.data() + done, &outl,
                             reinterpret_cast<const unsigned char*>(plaintext.data()) + done, chunk) == 1;
      done += static_cast<std::size_t>(chunk);
    }
    ok = ok && EVP_EncryptFinal_ex(c.ctx, sealed.data() + plaintext.size(), &finl) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen), sealed.data() + plaintext.size()) == 1;
  }
  wipe(plaintext);
  if (!ok) return kEncryptFailed;

  const std::string envelope = write_sealed_file({1, base64_encode(nonce, sizeof nonce), base64_encode(sealed.data(), sealed.size())});
  auto uuid = new_uuid_v4();
  if (!uuid) return "could not draw a temporary file name from the system's random source";
  // The temporary file stands in the vault's own directory, since rename is atomic only within one
  // file system.
  const fs::path tmp = path.parent_path() / ("vault.enc." + *uuid + ".tmp");

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return os_error_text(errno);
  // Written and flushed to disk before the rename, so a crash leaves the old or the new
  // vault, never a torn one.
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, envelope) || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return os_error_text(e);
  }
  if (::close(fd) != 0) return os_error_text(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return os_error_text(e);
  }
  // The new vault is already in place, so trouble with flushing the directory is not reported.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // makes the rename itself durable
    ::close(dir);
  }
  return "";
}

std::string reset_vault(const Paths& paths) {
  auto resolved = vault_file_path(paths);
  if (resolved.index() == 1) return std::get<1>(resolved);
  const fs::path& path = std::get<0>(resolved);
  int present = presence(path);
  if (present < 0) return os_error_text(errno);
  // An absent file is no error, so a reset whose key removal failed can be run again. The file
  // goes before the key, as the other order could leave a file that nothing can open.
  if (present == 1 && ::unlink(path.c_str()) != 0) return os_error_text(errno);
  auto removed = store_ref()->remove(vault_key_credential());
  if (auto* f = std::get_if<keyring::Failure>(&removed)) {
    // This return leaves the redaction list and the cached key as they are; both are cleared only
    // once the store has let go of the key.
    return "vault file removed, but the vault key could not be deleted from the credential store: " + f->message;
  }
  set_redaction_secrets({});
  forget_cached_vault_key();
  return "";
}

}  // namespace qv::vault
