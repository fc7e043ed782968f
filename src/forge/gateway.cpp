#include "forge/gateway.hpp"

#include <cstdlib>
#include <optional>

#include "browser/url.hpp"
#include "explorer/fs_util.hpp"
#include "explorer/utf8.hpp"
#include "vault/entries.hpp"

namespace qv::forge {

namespace {

http::ClientOptions client_options() {
  http::ClientOptions o;
  o.total_timeout = kGatewayTimeout;
  o.max_redirects = 10;
#ifdef QUORVALE_TEST_BUILD
  if (const char* ms = std::getenv("QUORVALE_TEST_FORGE_TIMEOUT_MS")) o.total_timeout = std::chrono::milliseconds(std::atol(ms));
#endif
  return o;
}

// Built by the first call that gets as far as sending, and kept for the life of the
// process (never destroyed, so a task still running at exit finds it whole).
const http::Client& forge_client() {
  static const http::Client* client = new http::Client(client_options());
  return *client;
}

bool accepted(long status) { return status >= 200 && status <= 299; }

// The retry-after value when every byte is a tab or printable ASCII.
std::optional<std::string> printable_retry_after(const http::Response& r) {
  auto v = r.header("retry-after");
  if (!v) return std::nullopt;
  for (unsigned char c : *v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return v;
}

// The address as the standard URL rules read it: what a path or query may not hold is
// percent-encoded (a filter "text image" goes out as "text%20image"), and a fragment is
// never sent.
std::string request_url(const Gateway& gw, const Call& call) {
  const std::string raw = gw.base_url + call.path;
  auto parsed = browser::parse_absolute_url(raw);
  const auto* url = std::get_if<std::string>(&parsed.result);
  if (!url) fail("builder error for url (" + fsx::readable_text(raw) + ")");
  return url->substr(0, url->find('#'));
}

http::Request build_request(const Gateway& gw, const Call& call, std::string& body_text) {
  http::Request req;
  req.method = call.method;
  req.url = request_url(gw, call);
  req.max_body = call.max_body;
  req.hold = call.hold;
  req.hold_per_byte = call.hold_per_byte;
  req.headers.push_back({"Authorization", "Bearer " + call.key});
  if (call.title) req.headers.push_back({"X-Title", "Quorvale"});
  if (call.body) {
    body_text = call.body->dump(-1, ' ', false, json::error_handler_t::replace);
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = body_text;
  }
  return req;
}

}  // namespace

const Gateway& gateway() {
  static const Gateway gw = [] {
    Gateway g{kGatewayBaseUrl, &forge_client};
#ifdef QUORVALE_TEST_BUILD
    if (const char* base = std::getenv("QUORVALE_TEST_FORGE_BASE_URL")) g.base_url = base;
#endif
    return g;
  }();
  return gw;
}

std::string checked_key(std::string_view api_key) {
  std::string key = vault::trim_unicode(api_key);
  if (key.empty()) fail("Missing API key");
  return key;
}

std::string transport_error_text(const http::Error& error) { return http::error_text(error); }

std::string format_forge_error(long status, const http::Response& response) {
  std::string message = "OpenRouter error " + std::to_string(status);
  json v = json::parse(fsx::utf8_lossy(response.body), nullptr, false);
  if (v.is_object()) {
    auto e = v.find("error");
    if (e != v.end() && e->is_object()) {
      auto m = e->find("message");
      // The gateway's words, readable: never cut short by a NUL, never empty.
      if (m != e->end() && m->is_string() && !m->get_ref<const std::string&>().empty())
        message = fsx::readable_text(m->get_ref<const std::string&>());
    }
  }
  if (status == 402) return message + " (insufficient credits)";
  if (status == 429) {
    if (auto after = printable_retry_after(response)) return message + " (rate limited \u2014 retry after " + *after + "s)";
  }
  return message;
}

json parse_body(const http::Response& response) {
  json v = json::parse(response.body, nullptr, false);
  if (v.is_discarded()) fail("error decoding response body for url (" + response.url + ")");
  return v;
}

http::Response send(const Gateway& gw, const Call& call) {
  std::string body_text;
  http::Request req = build_request(gw, call, body_text);
  // The head of the final answer, kept in case its body then fails to arrive.
  std::optional<http::Response> head;
  http::Handlers handlers;
  handlers.on_head = [&](const http::Response& h) {
    head = h;
    // "Invalid API key" needs nothing of the body.
    return !(call.invalid_key_on_401 && h.status == 401);
  };
  auto result = gw.client().send(req, handlers);
  if (auto* err = std::get_if<http::Error>(&result)) {
    // A failed answer whose body could not be read still reads as that failure.
    if (head && !accepted(head->status)) {
      head->body.clear();
      throw Refusal(format_forge_error(head->status, *head));
    }
    fail(transport_error_text(*err));
  }
  auto& response = std::get<http::Response>(result);
  if (call.invalid_key_on_401 && response.status == 401) throw Refusal("Invalid API key");
  if (!accepted(response.status)) throw Refusal(format_forge_error(response.status, response));
  return std::move(response);
}

void send_streaming(const Gateway& gw, const Call& call, const std::function<bool(std::string_view)>& on_body) {
  std::string body_text;
  http::Request req = build_request(gw, call, body_text);
  std::optional<http::Response> head;
  std::string failed_body;
  bool stopped = false;
  http::Handlers handlers;
  handlers.on_head = [&](const http::Response& h) {
    head = h;
    return true;
  };
  // The words of a failed answer are held in memory, so they take room like any answer.
  std::optional<http::AnswerHold> words;
  const auto deadline = std::chrono::steady_clock::now() + kGatewayTimeout;
  handlers.on_body = [&](std::string_view piece) {
    if (!head || !accepted(head->status)) {
      // A failure's words are short: a longer body, or one without room, reads as none.
      if (failed_body.size() + piece.size() > kMaxSmallAnswer) return false;
      if (auto* budget = gw.client().options().answers) {
        if (!words) words.emplace(*budget);
        if (!words->reserve(failed_body.size() + piece.size(), deadline)) return false;
      }
      failed_body.append(piece);
      return true;
    }
    if (!on_body(piece)) {
      stopped = true;
      return false;
    }
    return true;
  };
  auto result = gw.client().send(req, handlers);
  if (auto* err = std::get_if<http::Error>(&result)) {
    if (stopped) return;
    if (head && !accepted(head->status)) throw Refusal(format_forge_error(head->status, *head));
    fail(transport_error_text(*err));
  }
  auto& response = std::get<http::Response>(result);
  if (!accepted(response.status)) {
    response.body = std::move(failed_body);
    throw Refusal(format_forge_error(response.status, response));
  }
}

void send_to_file(const Gateway& gw, const Call& call, int fd) {
  int err = 0;
  send_streaming(gw, call, [&](std::string_view piece) {
    err = fsx::write_all(fd, piece);
    return err == 0;
  });
  if (err) fail(fsx::os_error_text(err));
}

}  // namespace qv::forge
