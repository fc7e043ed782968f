// Which pages count as the application's own, in each kind of build.
#include <gtest/gtest.h>

#include "lib/config.hpp"
#include "lib/page_origin.hpp"

namespace qv {
namespace {

TEST(PageOrigin, OnlyTheAppOriginAndExactlyTheDevelopmentServer) {
  const std::optional<std::string> dev = origin_of(builtin_config().dev_url);
  ASSERT_EQ(dev, "http://localhost:1420");
  struct Case {
    const char* url;
    std::optional<std::string> with_dev, without_dev;
  } cases[] = {
      {"quorvale://localhost/index.html", "quorvale://localhost", "quorvale://localhost"},
      {"quorvale://localhost/", "quorvale://localhost", "quorvale://localhost"},
      {"http://localhost:1420/", "http://localhost:1420", std::nullopt},
      {"http://localhost:1420/index.html?x=1#y", "http://localhost:1420", std::nullopt},
      {"quorvale://localhost", std::nullopt, std::nullopt},
      {"quorvale://localhost.evil/", std::nullopt, std::nullopt},
      {"http://localhost:1420", std::nullopt, std::nullopt},
      {"http://localhost:14201/", std::nullopt, std::nullopt},
      {"http://localhost:1420.evil.example/", std::nullopt, std::nullopt},
      {"http://localhost:1420@evil.example/", std::nullopt, std::nullopt},
      {"https://localhost:1420/", std::nullopt, std::nullopt},
      {"http://127.0.0.1:1420/", std::nullopt, std::nullopt},
      {"http://localhost/", std::nullopt, std::nullopt},
      {"qvfile://localhost/x", std::nullopt, std::nullopt},
      {"about:blank", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_page_origin(c.url, dev), c.with_dev) << c.url;
    EXPECT_EQ(app_page_origin(c.url, std::nullopt), c.without_dev) << c.url;
  }
  EXPECT_EQ(origin_of("http://localhost:1420/a/b?c"), "http://localhost:1420");
  EXPECT_EQ(origin_of("localhost:1420"), "");
  EXPECT_EQ(origin_of("http:///x"), "");
}

// The tests run in a test build, which must never load from (or trust) the server.
TEST(PageOrigin, TestBuildsHaveNoDevelopmentServer) { EXPECT_EQ(dev_server_origin(), std::nullopt); }

}  // namespace
}  // namespace qv
