// Reads one JSON string per line and writes, per line, what the address parser makes of it:
// {"href": ...} or {"error": ...}. The differential check against Node's URL drives it.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/url.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json in = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json out = nlohmann::json::object();
    if (!in.is_string()) {
      out["error"] = "not a string";
    } else {
      auto r = qv::browser::parse_absolute_url(in.get<std::string>());
      if (r.result.index() == 0) out["href"] = std::get<0>(r.result);
      else out["error"] = qv::browser::url_error_message(std::get<1>(r.result));
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
