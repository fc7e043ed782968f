#pragma once
// The user's credential store: one generic credential found by its service and user name.
// On Linux this is the Secret Service (gnome-keyring, KWallet, KeePassXC…) through libsecret.
#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace qv::keyring {

struct Credential {
  std::string service;
  std::string user;
};

// The store has no such credential. Only given when the store was reachable, every keyring
// that could hold it was unlocked, and nothing matched: a locked, dismissed or unreachable
// store is a Failure, never Missing.
struct Missing {};

// Any other outcome; `message` is the store's text, ready to be shown.
struct Failure {
  std::string message;
};

struct Stored {};

// The secret text, or why there is none. The caller wipes the text when done with it.
using ReadResult = std::variant<std::string, Missing, Failure>;
using RemoveResult = std::variant<Stored, Missing, Failure>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual ReadResult read(const Credential& c) = 0;
  // Creates the credential. Never replaces one that exists: callers write only after a read
  // answered Missing.
  virtual std::variant<Stored, Failure> create(const Credential& c, const std::string& secret) = 0;
  // Deletes every credential that matches.
  virtual RemoveResult remove(const Credential& c) = 0;
};

struct Timeouts {
  // Reaching the service: a session bus that is missing can hang a client for 40 s. A
  // service that is there answers within milliseconds.
  std::chrono::milliseconds connect{3'000};
  // After a call found the service not answering, calls fail at once for this long instead
  // of each waiting out its own time-out (16 sessions starting at once, for one).
  std::chrono::milliseconds retry_pause{30'000};
  // One whole operation, an unlock prompt that the user answers included.
  std::chrono::milliseconds operation{60'000};
};

// The process's Secret Service client. Every call runs on one worker thread of its own and
// is given up (and cancelled) when it outlasts the time-outs, so no caller can hang on it.
std::shared_ptr<CredentialStore> secret_service_store(Timeouts timeouts = {});

}  // namespace qv::keyring
