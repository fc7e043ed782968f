// libFuzzer target: a command name and a request body, decoded as the bridge does. Every
// input must end in a decoded argument set whose accessors all work, or in an error text
// that names the command; nothing may throw or crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"

namespace {

void no_nul(const std::string& s) {
  if (s.find('\0') != std::string::npos) std::abort();
}

void check_accessors(const qv::CommandSpec& spec, const qv::Args& args) {
  for (std::size_t i = 0; i < spec.arg_count; ++i) {
    const char* k = spec.args[i].key;
    switch (spec.args[i].kind) {
      case qv::ArgKind::Text: (void)args.text(k); break;
      case qv::ArgKind::OptText: (void)args.opt_text(k); break;
      case qv::ArgKind::U16: (void)args.u16(k); break;
      case qv::ArgKind::U32: (void)args.u32(k); break;
      case qv::ArgKind::U64: (void)args.u64(k); break;
      case qv::ArgKind::I32: (void)args.i32(k); break;
      case qv::ArgKind::Number: (void)args.number(k); break;
      case qv::ArgKind::OptNumber: (void)args.opt_number(k); break;
      case qv::ArgKind::OptU32: (void)args.opt_u32(k); break;
      case qv::ArgKind::OptU64: (void)args.opt_u64(k); break;
      case qv::ArgKind::OptI64: (void)args.opt_i64(k); break;
      case qv::ArgKind::Bool: (void)args.boolean(k); break;
      case qv::ArgKind::OptBool: (void)args.opt_bool(k); break;
      case qv::ArgKind::TextList: (void)args.text_list(k); break;
      case qv::ArgKind::U64List: (void)args.u64_list(k); break;
      case qv::ArgKind::Bytes: (void)args.bytes(k); break;
      // Texts that become paths never come through with a NUL byte.
      case qv::ArgKind::Path: no_nul(args.text(k)); break;
      case qv::ArgKind::OptPath:
        if (auto p = args.opt_text(k)) no_nul(*p);
        break;
      case qv::ArgKind::PathList:
        for (const auto& p : args.text_list(k)) no_nul(p);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The whole input as a command name: only exact names may match.
  if (const qv::CommandSpec* s = qv::find_command(input); s && input != s->name) std::abort();

  // First byte: the command (and whether the body is a bytes payload); the rest: the body.
  const qv::CommandSpec& spec = qv::command_at(data[0] % qv::command_count());
  std::optional<qv::json> body;
  if (!(data[0] & 0x80)) {
    body = qv::json::parse(input.substr(1), nullptr, false);
    if (body->is_discarded()) return 0;  // the transport refuses bodies that are not JSON
  }
  auto decoded = qv::decode_args(spec, body);
  if (decoded.index() == 1) {
    const std::string& error = std::get<1>(decoded);
    std::string prefix = "invalid args `";
    if (error.compare(0, prefix.size(), prefix) != 0 ||
        error.find(std::string("` for command `") + spec.name + "`: ") == std::string::npos)
      std::abort();
    return 0;
  }
  qv::Args args(std::move(std::get<0>(decoded)));
  check_accessors(spec, args);  // throws (and so fails the run) on a value that slipped through
  return 0;
}
