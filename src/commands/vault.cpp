// The vault's commands: entries, PIN, lock, reset and copying a secret.
//
// Every command but vault_lock holds the vault mutex around its whole body: load, change and
// save are one step with respect to other commands and to session starts. Changes are made
// to the loaded copy, so a command that fails leaves vault.enc as it was.
#include "commands/register.hpp"
#include "lib/app_handle.hpp"
#include "vault/copy.hpp"
#include "vault/entries.hpp"
#include "vault/guard.hpp"
#include "vault/pin.hpp"
#include "vault/secure.hpp"
#include "vault/vault.hpp"

namespace qv {

namespace {

using namespace qv::vault;

// Wipes the loaded vault when the command's body ends, however it ends.
struct Dropper {
  VaultData& data;
  ~Dropper() { drop_vault_data(std::move(data)); }
};

// Loads the vault under the mutex and hands it to `body`; the load's error is answered.
template <typename Body>
Answer with_vault(CallContext& ctx, Body&& body) {
  auto loaded = load_vault(ctx.app.paths());
  if (loaded.index() == 1) return Answer::error(std::get<1>(loaded));
  VaultData& data = std::get<0>(loaded);
  Dropper drop{data};
  return body(data);
}

// The common opening of the entry commands: mutex, load, auto-lock gate.
template <typename Body>
Answer with_entries(CallContext& ctx, Body&& body) {
  std::lock_guard lock(vault_mutex());
  return with_vault(ctx, [&](VaultData& data) {
    std::string gate = check_auto_lock(data.pin.has_value());
    if (!gate.empty()) return Answer::error(gate);
    return body(data);
  });
}

// The text of an optional argument, or null when it was absent or null. Read in place:
// values are secrets and are not copied more often than needed.
const std::string* opt_text(const Args& args, const char* key) {
  const json& v = args.raw().at(key);
  return v.is_null() ? nullptr : &v.get_ref<const std::string&>();
}

Answer save_then(CallContext& ctx, const VaultData& data, Answer answer) {
  std::string err = save_vault(ctx.app.paths(), data);
  return err.empty() ? std::move(answer) : Answer::error(err);
}

Answer attempt_answer(const PinAttempt& a) {
  ojson j = ojson::object();
  j["ok"] = a.ok;
  j["lockout_remaining"] = a.lockout_remaining;
  return Answer::value(j);
}

// ---- entries ------------------------------------------------------------------------------

Answer vault_list(const Args&, CallContext& ctx) {
  return with_entries(ctx, [&](VaultData& data) {
    ojson list = ojson::array();
    for (const auto& e : data.entries) list.push_back(preview_secret(e));
    return Answer::value(list);
  });
}

Answer vault_add(const Args& args, CallContext& ctx) {
  return with_entries(ctx, [&](VaultData& data) {
    const std::string name = trim_unicode(args.text("name"));
    const std::string env = normalize_env_name(args.text("env"));
    const std::string_view value = trim_view(args.text("value"));
    if (name.empty()) return Answer::error("VAULT_NAME_REQUIRED");
    if (value.empty()) return Answer::error("VAULT_VALUE_REQUIRED");
    if (std::string bad = validate_env_name(env); !bad.empty()) return Answer::error(bad);
    if (find_entry_by_env(data.entries, env)) return Answer::error("VAULT_ENV_DUPLICATE:" + env);
    auto id = new_uuid_v4();
    if (!id) return Answer::error("could not draw an entry id from the system's random source");
    VaultEntry entry{*id, name, env, {}, args.boolean("inject"), unix_now_secs()};
    entry.value.assign(value);
    ojson summary = preview_secret(entry);
    data.entries.push_back(entry);
    return save_then(ctx, data, Answer::value(summary));
  });
}

Answer vault_update(const Args& args, CallContext& ctx) {
  return with_entries(ctx, [&](VaultData& data) {
    const std::string& id = args.text("id");
    const std::optional<bool> inject = args.opt_bool("inject");
    const std::string* value = opt_text(args, "value");
    const std::string* name = opt_text(args, "name");
    const std::string* env_arg = opt_text(args, "env");

    // The name check comes before the id lookup: an unknown id can still be told that the
    // name is taken.
    std::string env;
    if (env_arg) {
      env = normalize_env_name(*env_arg);
      if (std::string bad = validate_env_name(env); !bad.empty()) return Answer::error(bad);
      for (const auto& e : data.entries)
        if (e.id != id && e.env == env) return Answer::error("VAULT_ENV_DUPLICATE:" + env);
    }
    VaultEntry* entry = nullptr;
    for (auto& e : data.entries)
      if (e.id == id) {
        entry = &e;
        break;
      }
    if (!entry) return Answer::error("VAULT_NOT_FOUND");
    if (inject) entry->inject = *inject;
    if (value) {
      std::string_view trimmed = trim_view(*value);
      if (trimmed.empty()) return Answer::error("VAULT_VALUE_REQUIRED");
      wipe(entry->value);  // before the buffer may be given back for a larger one
      entry->value.assign(trimmed);
    }
    if (name) {
      std::string trimmed = trim_unicode(*name);
      if (trimmed.empty()) return Answer::error("VAULT_NAME_REQUIRED");
      entry->name = std::move(trimmed);
    }
    if (env_arg) entry->env = env;
    ojson summary = preview_secret(*entry);
    return save_then(ctx, data, Answer::value(summary));
  });
}

Answer vault_delete(const Args& args, CallContext& ctx) {
  return with_entries(ctx, [&](VaultData& data) {
    const std::string& id = args.text("id");
    // Rebuilt rather than erased in place: shifting entries would reassign their values and
    // could give buffers back unwiped. The old list wipes every value as it goes.
    std::vector<VaultEntry> kept;
    kept.reserve(data.entries.size());
    for (const auto& e : data.entries)
      if (e.id != id) kept.push_back(e);
    if (kept.size() == data.entries.size()) return Answer::error("VAULT_NOT_FOUND");
    data.entries.swap(kept);
    return save_then(ctx, data, Answer::null());
  });
}

Answer vault_copy_secret(const Args& args, CallContext& ctx) {
  return with_entries(ctx, [&](VaultData& data) {
    const std::string& id = args.text("id");
    const VaultEntry* entry = nullptr;
    for (const auto& e : data.entries)
      if (e.id == id) {
        entry = &e;
        break;
      }
    if (!entry) return Answer::error("VAULT_NOT_FOUND");
    auto written = ctx.app.host().clipboard_write_secret_text(entry->value);
    if (failed(written)) return Answer::error(std::get<1>(written));
    std::string err = start_clipboard_clear(ctx.app, entry->value);
    if (!err.empty()) {
      // Without its timer the secret would stay on the clipboard for good.
      (void)ctx.app.host().clipboard_write_text("");
      return Answer::error(err);
    }
    return Answer::value(json(kClipboardClearSeconds));
  });
}

// ---- PIN, lock, reset -------------------------------------------------------------------

Answer vault_security_status(const Args&, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  return with_vault(ctx, [&](VaultData& data) {
    ojson j = ojson::object();
    if (!data.pin) {
      j["pin_enabled"] = false;
      j["unlocked"] = true;
      j["lockout_remaining"] = 0;
      return Answer::value(j);
    }
    const std::uint64_t now = unix_now_secs();
    const std::uint64_t remaining = data.pin->locked_until > now ? data.pin->locked_until - now : 0;
    // Only looks at the idle window, never extends it.
    bool unlocked = vault_unlocked();
    if (unlocked && vault_idle_secs() > kAutoLockSeconds) {
      set_vault_unlocked(false);
      unlocked = false;
    }
    j["pin_enabled"] = true;
    j["unlocked"] = unlocked;
    j["lockout_remaining"] = remaining;
    return Answer::value(j);
  });
}

Answer vault_set_pin(const Args& args, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  const std::string& pin = args.text("pin");
  if (std::string bad = check_pin_format(pin); !bad.empty()) return Answer::error(bad);
  return with_vault(ctx, [&](VaultData& data) {
    if (data.pin) return Answer::error("VAULT_PIN_ALREADY_ENABLED");
    HashResult hash = hash_pin(pin);
    if (!hash.ok) return Answer::error(hash.text);
    data.pin = PinConfig{hash.text, 0, 0};
    std::string err = save_vault(ctx.app.paths(), data);
    if (!err.empty()) return Answer::error(err);
    set_vault_unlocked(true);
    touch_vault_activity();
    return Answer::null();
  });
}

Answer vault_verify_pin(const Args& args, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  const std::string& pin = args.text("pin");
  if (std::string bad = check_pin_format(pin); !bad.empty()) return Answer::error(bad);
  return with_vault(ctx, [&](VaultData& data) {
    auto attempt = verify_pin(data, pin);
    if (attempt.index() == 1) return Answer::error(std::get<1>(attempt));
    // Every verdict is stored, so misses and lockouts survive a restart.
    return save_then(ctx, data, attempt_answer(std::get<0>(attempt)));
  });
}

Answer vault_change_pin(const Args& args, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  const std::string& current = args.text("current");
  const std::string& next = args.text("new");
  if (std::string bad = check_pin_format(current); !bad.empty()) return Answer::error(bad);
  if (std::string bad = check_pin_format(next); !bad.empty()) return Answer::error(bad);
  return with_vault(ctx, [&](VaultData& data) {
    auto attempt = verify_pin(data, current);
    if (attempt.index() == 1) return Answer::error(std::get<1>(attempt));
    if (std::get<0>(attempt).ok) {
      HashResult hash = hash_pin(next);
      if (!hash.ok) return Answer::error(hash.text);
      data.pin->hash = hash.text;
      data.pin->failed = 0;
      data.pin->locked_until = 0;
    }
    return save_then(ctx, data, attempt_answer(std::get<0>(attempt)));
  });
}

Answer vault_disable_pin(const Args& args, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  const std::string& pin = args.text("pin");
  if (std::string bad = check_pin_format(pin); !bad.empty()) return Answer::error(bad);
  return with_vault(ctx, [&](VaultData& data) {
    auto attempt = verify_pin(data, pin);
    if (attempt.index() == 1) return Answer::error(std::get<1>(attempt));
    if (std::get<0>(attempt).ok) data.pin.reset();
    return save_then(ctx, data, attempt_answer(std::get<0>(attempt)));
  });
}

Answer vault_lock(const Args&, CallContext&) {
  // No mutex: a lock request never waits for a running vault command.
  set_vault_unlocked(false);
  return Answer::null();
}

Answer vault_reset(const Args&, CallContext& ctx) {
  std::lock_guard lock(vault_mutex());
  std::string err = reset_vault(ctx.app.paths());
  if (!err.empty()) return Answer::error(err);
  set_vault_unlocked(false);
  return Answer::null();
}

}  // namespace

void register_vault_commands(CommandRegistry& registry) {
  registry.add("vault_list", vault_list);
  registry.add("vault_add", vault_add);
  registry.add("vault_update", vault_update);
  registry.add("vault_delete", vault_delete);
  registry.add("vault_copy_secret", vault_copy_secret);
  registry.add("vault_security_status", vault_security_status);
  registry.add("vault_set_pin", vault_set_pin);
  registry.add("vault_verify_pin", vault_verify_pin);
  registry.add("vault_change_pin", vault_change_pin);
  registry.add("vault_disable_pin", vault_disable_pin);
  registry.add("vault_lock", vault_lock);
  registry.add("vault_reset", vault_reset);
}

}  // namespace qv
