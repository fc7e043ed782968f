// The credential store over the Secret Service (libsecret).
//
// Two traits of the Secret Service shape this file:
// - A client can hang for a long time: with a display but no session bus, D-Bus
//   autolaunching blocks for 40 s or more. Every call therefore runs on a worker thread of
//   our own with a GCancellable, and the caller stops waiting after its own time-out.
// - A locked keyring looks empty to a careless client: libsecret's password lookup answers
//   "nothing found" when the matching item sits in a locked collection whose unlock prompt
//   failed or was dismissed. Taking that for "no credential" and writing a new one would
//   orphan whatever the old secret protected. So reads search with unlocking, report items
//   that stay locked as a failure, and answer Missing only when every collection is open.
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The path-based calls have been part of libsecret's "unstable" set, unchanged, for years.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#include <sodium.h>

#include "platform/keyring.hpp"

namespace qv::keyring {

namespace {

const SecretSchema kSchema = {
    "com.quorvaleapp.quorvale.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

constexpr const char* kUnreachable = "Couldn't access platform secure storage: ";
constexpr const char* kFailure = "Platform secure storage failure: ";
constexpr const char* kLocked =
    "the keyring that holds this credential is locked (its unlock prompt was dismissed or could not be shown)";

void wipe(std::string& s) {
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

std::string take_message(GError* err) {
  if (!err) return "unknown error";
  g_dbus_error_strip_remote_error(err);
  std::string m = err->message ? err->message : "unknown error";
  g_error_free(err);
  return m;
}

// One thread that runs every Secret Service call in turn. A call that hangs holds up the
// ones behind it; their callers give up on their own time-outs, and the worker skips them
// (their cancellables are cancelled) once it gets free.
class Worker {
 public:
  static Worker& instance() {
    static Worker* w = new Worker();  // lives as long as the process; its thread is detached
    return *w;
  }
  void post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }

 private:
  Worker() { std::thread([this] { loop(); }).detach(); }
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

template <typename R>
struct Job {
  std::mutex mu;
  std::condition_variable cv;
  bool connected = false;
  bool done = false;
  std::optional<R> result;
  GCancellable* cancel = g_cancellable_new();

  ~Job() {
    // An answer that arrived after its caller gave up may still hold a secret.
    if (result) std::visit([](auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) wipe(v);
      }, *result);
    g_object_unref(cancel);
  }
  void mark_connected() {
    std::lock_guard lock(mu);
    connected = true;
    cv.notify_all();
  }
  void finish(R r) {
    std::lock_guard lock(mu);
    result = std::move(r);
    done = true;
    cv.notify_all();
  }
};

std::string seconds_text(std::chrono::milliseconds ms) {
  auto s = (ms.count() + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

GHashTable* attributes(const Credential& c) {
  return secret_attributes_build(&kSchema, "service", c.service.c_str(), "user", c.user.c_str(), nullptr);
}

// A D-Bus property read straight from the service, not from libsecret's cached proxies,
// which follow changes only while their main context runs.
GVariant* fresh_property(SecretService* svc, const char* path, const char* iface, const char* name,
                         GCancellable* cancel, GError** err) {
  GDBusConnection* conn = g_dbus_proxy_get_connection(G_DBUS_PROXY(svc));
  GVariant* reply = g_dbus_connection_call_sync(
      conn, g_dbus_proxy_get_name(G_DBUS_PROXY(svc)), path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel, err);
  if (!reply) return nullptr;
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  g_variant_unref(reply);
  return inner;
}

// Object paths of the collections that are locked now; nullopt with `err` set on failure.
std::optional<std::vector<std::string>> locked_collections(SecretService* svc, GCancellable* cancel, GError** err) {
  GVariant* paths = fresh_property(svc, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Collections",
                                   cancel, err);
  if (!paths) return std::nullopt;
  std::vector<std::string> locked;
  GVariantIter it;
  const char* path = nullptr;
  g_variant_iter_init(&it, paths);
  while (g_variant_iter_next(&it, "&o", &path)) {
    GVariant* v = fresh_property(svc, path, "org.freedesktop.Secret.Collection", "Locked", cancel, err);
    if (!v) {
      g_variant_unref(paths);
      return std::nullopt;
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v)) locked.emplace_back(path);
    g_variant_unref(v);
  }
  g_variant_unref(paths);
  return locked;
}

void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

// The secret of the first matching item that could be opened; Failure when matches exist
// but all of them stayed locked; nullopt when nothing matched.
std::optional<ReadResult> pick(GList* items) {
  if (!items) return std::nullopt;
  for (GList* l = items; l; l = l->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(l->data));
    if (!value) continue;
    gsize len = 0;
    const gchar* p = secret_value_get(value, &len);
    ReadResult r = (p && g_utf8_validate(p, static_cast<gssize>(len), nullptr))
                       ? ReadResult(std::string(p, len))
                       : ReadResult(Failure{"Data is not UTF-8 encoded"});
    secret_value_unref(value);
    return r;
  }
  return Failure{std::string(kFailure) + kLocked};
}

ReadResult read_body(SecretService* svc, const Credential& c, GCancellable* cancel) {
  GError* err = nullptr;
  GHashTable* attrs = attributes(c);
  auto search = [&](SecretSearchFlags flags) {
    return secret_service_search_sync(svc, &kSchema, attrs, flags, cancel, &err);
  };
  GList* items = search(static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
  std::optional<ReadResult> found;
  if (!err) {
    found = pick(items);
    free_items(items);
  }
  if (!err && !found) {
    // Nothing matched. Some stores hide what a locked collection holds, so "missing" is only
    // certain once every collection is open: unlock the locked ones (this may prompt) and
    // look again.
    auto locked = locked_collections(svc, cancel, &err);
    if (locked && !locked->empty()) {
      std::vector<const gchar*> paths;
      for (const auto& p : *locked) paths.push_back(p.c_str());
      paths.push_back(nullptr);
      gchar** unlocked = nullptr;
      gint n = secret_service_unlock_dbus_paths_sync(svc, paths.data(), cancel, &unlocked, &err);
      g_strfreev(unlocked);
      if (!err && n < static_cast<gint>(locked->size())) {
        g_hash_table_unref(attrs);
        return Failure{std::string(kFailure) + kLocked};
      }
      if (!err) {
        items = search(static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
        if (!err) {
          found = pick(items);
          free_items(items);
        }
      }
    }
  }
  g_hash_table_unref(attrs);
  if (err) return Failure{kFailure + take_message(err)};
  if (found) return std::move(*found);
  return Missing{};
}

std::variant<Stored, Failure> create_body(SecretService* svc, const Credential& c, const std::string& secret,
                                          GCancellable* cancel) {
  GError* err = nullptr;
  SecretCollection* coll = secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &err);
  if (!coll && !err) {
    // No default keyring yet (a fresh account): the service asks the user to make one.
    coll = secret_collection_create_sync(svc, "Login", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, cancel, &err);
  }
  if (!coll) return Failure{kFailure + (err ? take_message(err) : std::string("the store has no default keyring"))};
  GHashTable* attrs = attributes(c);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = c.user + "." + c.service;
  // No REPLACE flag: an item that appeared meanwhile is never overwritten.
  SecretItem* item = secret_item_create_sync(coll, &kSchema, attrs, label.c_str(), value, SECRET_ITEM_CREATE_NONE, cancel, &err);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  g_object_unref(coll);
  if (!item) return Failure{kFailure + take_message(err)};
  g_object_unref(item);
  return Stored{};
}

RemoveResult remove_body(SecretService* svc, const Credential& c, GCancellable* cancel) {
  GError* err = nullptr;
  GHashTable* attrs = attributes(c);
  GList* items = secret_service_search_sync(svc, &kSchema, attrs,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancel, &err);
  g_hash_table_unref(attrs);
  if (err) return Failure{kFailure + take_message(err)};
  if (!items) return Missing{};
  RemoveResult out = Stored{};
  for (GList* l = items; l; l = l->next) {
    SecretItem* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) {
      out = Failure{std::string(kFailure) + kLocked};
      break;
    }
    if (!secret_item_delete_sync(item, cancel, &err)) {
      out = Failure{kFailure + take_message(err)};
      break;
    }
  }
  free_items(items);
  return out;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(Timeouts t) : t_(t) {}

  ReadResult read(const Credential& c) override {
    return run<ReadResult>([c](SecretService* svc, GCancellable* cancel) { return read_body(svc, c, cancel); });
  }
  std::variant<Stored, Failure> create(const Credential& c, const std::string& secret) override {
    // The worker gets its own copy of the secret and wipes it when done.
    auto copy = std::make_shared<std::string>(secret);
    auto r = run<std::variant<Stored, Failure>>([c, copy](SecretService* svc, GCancellable* cancel) {
      auto out = create_body(svc, c, *copy, cancel);
      wipe(*copy);
      return out;
    });
    return r;
  }
  RemoveResult remove(const Credential& c) override {
    return run<RemoveResult>([c](SecretService* svc, GCancellable* cancel) { return remove_body(svc, c, cancel); });
  }

 private:
  template <typename R>
  R run(std::function<R(SecretService*, GCancellable*)> body) {
    using clock = std::chrono::steady_clock;
    {
      std::lock_guard lock(mu_);
      if (silent_since_) {
        auto left = t_.retry_pause - std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - *silent_since_);
        if (left.count() > 0)
          return Failure{std::string(kUnreachable) + "the Secret Service did not answer; it is asked again in " +
                         seconds_text(left)};
        silent_since_.reset();
      }
    }
    auto silent = [&] {
      std::lock_guard lock(mu_);
      silent_since_ = clock::now();
    };
    auto job = std::make_shared<Job<R>>();
    Worker::instance().post([job, body = std::move(body)] {
      if (g_cancellable_is_cancelled(job->cancel)) return;
      GError* err = nullptr;
      SecretService* svc = secret_service_get_sync(
          static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION), job->cancel, &err);
      if (!svc) {
        job->finish(Failure{kUnreachable + take_message(err)});
        return;
      }
      job->mark_connected();
      R r = body(svc, job->cancel);
      g_object_unref(svc);
      job->finish(std::move(r));
    });
    std::unique_lock lock(job->mu);
    if (!job->cv.wait_for(lock, t_.connect, [&] { return job->connected || job->done; })) {
      g_cancellable_cancel(job->cancel);
      silent();
      return Failure{std::string(kUnreachable) + "the Secret Service did not answer within " + seconds_text(t_.connect)};
    }
    if (!job->cv.wait_for(lock, t_.operation, [&] { return job->done; })) {
      g_cancellable_cancel(job->cancel);
      return Failure{std::string(kFailure) + "the Secret Service did not finish within " + seconds_text(t_.operation)};
    }
    return std::move(*job->result);
  }

  Timeouts t_;
  std::mutex mu_;
  // When a call last found the service silent; calls fail at once until the pause is over.
  std::optional<std::chrono::steady_clock::time_point> silent_since_;
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store(Timeouts timeouts) {
#ifdef QUORVALE_TEST_BUILD
  // Tests that point the client at a bus that never answers shorten the wait.
  if (const char* ms = std::getenv("QUORVALE_TEST_KEYRING_TIMEOUT_MS")) {
    timeouts.connect = timeouts.operation = std::chrono::milliseconds(std::atol(ms));
  }
#endif
  return std::make_shared<SecretServiceStore>(timeouts);
}

}  // namespace qv::keyring
