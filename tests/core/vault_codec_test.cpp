// The encodings of vault.enc: strict base64, the strict record reader, the compact writer,
// and which values enter the redaction list.
#include <gtest/gtest.h>

#include "pty/redact.hpp"
#include "vault/codec.hpp"

namespace qv::vault {
namespace {

// The decoder returns a variant with the bytes at index 0 or the error text at index 1. The prefix
// keeps an error apart from decoded text.
std::string decode_text(std::string_view in) {
  auto r = base64_decode(in);
  if (r.index() == 1) return "error: " + std::get<1>(r);
  auto& b = std::get<0>(r);
  return std::string(b.begin(), b.end());
}

TEST(VaultBase64, StrictDecoding) {
  // Offsets count from 0 and symbols are given as byte values, so 61 is the equals sign. "QR==" is
  // refused because R stands for 17, binary 010001: one byte needs just its top two bits, and the
  // other four must be zero. Q is 16, binary 010000, and passes. A bad symbol is reported before a
  // bad length, as "QUJD" with a newline shows.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"QQ", "error: Invalid padding"},
      {"QQ=", "error: Invalid padding"},
      {"QUJD\n", "error: Invalid symbol 10, offset 4."},
      {"QU\nJD", "error: Invalid symbol 10, offset 2."},
      {"QUJD RA==", "error: Invalid symbol 32, offset 4."},
      {"QR==", "error: Invalid last symbol 82, offset 1."},
      {"QUJ=", "error: Invalid last symbol 74, offset 2."},
      {"Q===", "error: Invalid symbol 61, offset 1."},
      {"QQ=A", "error: Invalid symbol 61, offset 2."},
      {"QQ==QQ==", "error: Invalid symbol 61, offset 2."},
      {"=QQ=", "error: Invalid symbol 61, offset 0."},
      {"Q", "error: Invalid input length: 1"},
      {"QUJDQ", "error: Invalid input length: 5"},
      {"QUJD-A==", "error: Invalid symbol 45, offset 4."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(decode_text(in), want) << in;
}

TEST(VaultBase64, RoundTripsEveryLength) {
  std::vector<unsigned char> bytes;
  // Forty lengths from 0 to 39 cover all three remainders by 3 many times, and so the endings with
  // none, one and two padding signs.
  for (int n = 0; n < 40; ++n) {
    std::string enc = base64_encode(bytes.data(), bytes.size());
    // Each started group of three bytes gives four characters: 4 bytes make (4 + 2) / 3 = 2
    // groups, so 8 characters.
    EXPECT_EQ(enc.size(), (bytes.size() + 2) / 3 * 4);
    auto dec = base64_decode(enc);
    ASSERT_EQ(dec.index(), 0u) << enc;
    EXPECT_EQ(std::get<0>(dec), bytes);
    // The cast wraps the value into a byte, so high and low values mix: n = 1 gives 237, n = 2
    // gives 274 - 256 = 18.
    bytes.push_back(static_cast<unsigned char>(n * 37 + 200));
  }
}

// An empty string means the record was accepted, which is how the tables below mark their valid
// inputs.
std::string sealed_error(std::string_view json) {
  auto r = read_sealed_file(json);
  return r.index() == 1 ? std::get<1>(r) : "";
}

std::string data_error(std::string_view json) {
  auto r = read_vault_data(json);
  return r.index() == 1 ? std::get<1>(r) : "";
}

TEST(VaultReader, SealedFileRules) {
  // A record may be an object with its keys in any order or an array in field order, and unknown
  // keys are skipped with their nested values. The column is the place where the reader noticed
  // the error: the absent v is reported at the closing brace, column 24. 4294967296 is 2^32, one
  // more than a u32 holds, and 1.0 is refused although it is whole.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"v":1,"nonce":"a","data":"b"})", ""},
      {R"({"data":"b","extra":[1,{"x":null,"y":[true,-2.5e3]}],"nonce":"a","v":7})", ""},
      {" [1,\"a\",\"b\"] \n\t", ""},
      {R"({"nonce":"a","data":"b"})", "missing field `v` at line 1 column 24"},
      {R"({"v":1,"v":1,"nonce":"a","data":"b"})", "duplicate field `v` at line 1 column 10"},
      {R"([1,"a"])", "invalid length 2, expected struct SealedFile with 3 elements at line 1 column 7"},
      {R"([1,"a","b","c"])", "trailing characters at line 1 column 11"},
      {R"({"v":1,"nonce":"a","data":"b"} x)", "trailing characters at line 1 column 32"},
      {R"({"v":-1,"nonce":"a","data":"b"})", "invalid value: integer, expected u32 at line 1 column 7"},
      {R"({"v":4294967296,"nonce":"a","data":"b"})", "invalid value: integer, expected u32 at line 1 column 15"},
      {R"({"v":1.0,"nonce":"a","data":"b"})", "invalid type: floating point, expected u32 at line 1 column 8"},
      {R"({"v":"1","nonce":"a","data":"b"})", "invalid type: string, expected u32 at line 1 column 8"},
      {R"({"v":1,"nonce":null,"data":"b"})", "invalid type: null, expected a string at line 1 column 19"},
      {R"("x")", "invalid type: string, expected struct SealedFile at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"v":1,"nonce":"a","data":"b",})", "trailing comma at line 1 column 30"},
      {R"({"v":1,"nonce":"a")", "EOF while parsing an object at line 1 column 18"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(sealed_error(in), want) << in;
  // The reader hands on any version number that fits; it does not judge whether 7 is supported.
  auto v7 = read_sealed_file(R"({"data":"b","nonce":"a","v":7})");
  ASSERT_EQ(v7.index(), 0u);
  EXPECT_EQ(std::get<0>(v7).v, 7u);
}

TEST(VaultReader, VaultDataRules) {
  // pin may be absent or null, in the array form too, where "[[]]" is a list of entries alone;
  // entries must be there and must not be null. Columns start again after each newline: in the
  // input of three lines, the 5 is the eighth character of the third.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"entries":[]})", ""},
      {R"({"entries":[],"pin":null})", ""},
      {R"([[]])", ""},
      {R"({"entries":[["i","n","E","v",true,5]],"pin":["$h",1,2]})", ""},
      {R"({"pin":null})", "missing field `entries` at line 1 column 12"},
      {R"({"entries":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct VaultData with 2 elements at line 1 column 2"},
      {R"({"entries":[{"id":"a","name":"n","env":"E","value":"v","created_at":1}]})", "missing field `inject` at line 1 column 70"},
      {R"({"entries":[{"id":"a","name":"n","env":"E","value":"v","inject":true}]})", "missing field `created_at` at line 1 column 69"},
      {R"({"entries":[{"id":"a","name":"n","env":"E","value":"v","inject":true,"created_at":-1}]})",
       "invalid value: integer, expected u64 at line 1 column 84"},
      {R"({"entries":[{"id":"a","name":"n","env":"E","value":"v","inject":true,"created_at":1.5}]})",
       "invalid type: floating point, expected u64 at line 1 column 85"},
      {R"({"entries":[{"id":"a","name":"n","env":"E","value":"v","inject":1,"created_at":1}]})",
       "invalid type: integer, expected a boolean at line 1 column 65"},
      {R"({"entries":[["i","n","E","v",true]]})", "invalid length 5, expected struct VaultEntry with 6 elements at line 1 column 34"},
      {R"({"entries":[],"pin":"x"})", "invalid type: string, expected struct PinConfig at line 1 column 23"},
      {R"({"entries":[],"pin":{"hash":"h","failed":4294967296,"locked_until":0}})",
       "invalid value: integer, expected u32 at line 1 column 51"},
      {"{\n\"entries\":[]\n,\"pin\":5}", "invalid type: integer, expected struct PinConfig at line 3 column 8"},
      {R"({"entries":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 26"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(data_error(in), want) << in;
}

TEST(VaultReader, RefusalsNeverQuoteTheContent) {
  // Everything around a refusal may be a secret: the message names kinds and places only.
  const char* docs[] = {
      R"({"entries":[{"id":"a","name":"n","env":"E","value":"sk-live-AAAA","inject":"sk-live-BBBB","created_at":1}]})",
      R"({"entries":[{"id":"a","name":"n","env":"E","value":"sk-live-AAAA","inject":true,"created_at":"sk-live-CCCC"}]})",
      R"({"entries":[{"id":"a","name":"n","env":"E","value":"sk-live-AAAA","inject":true,"created_at":123456789.5}]})",
      R"({"entries":[{"id":"a","name":"n","env":"E","value":sk-live-AAAA}]})",
  };
  for (const char* d : docs) {
    std::string e = data_error(d);
    // Without this, an input that was accepted would pass the two searches below with its empty
    // text.
    EXPECT_FALSE(e.empty()) << d;
    EXPECT_EQ(e.find("sk-"), std::string::npos) << e;
    EXPECT_EQ(e.find("123456789"), std::string::npos) << e;
  }
}

TEST(VaultReader, StringsAndNesting) {
  auto r = read_vault_data(
      R"({"entries":[{"id":"a","name":"n\u00e9\ud83d\ude00","env":"E","value":"x\"\\\/\b\f\n\r\t\u0001y","inject":false,"created_at":18446744073709551615}]})");
  // The error text is read when the check fails and not otherwise, so get<1> does not throw on a
  // successful result.
  ASSERT_EQ(r.index(), 0u) << std::get<1>(r);
  const auto& e = std::get<0>(r).entries.at(0);
  EXPECT_EQ(e.name, "n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(e.value, std::string("x\"\\/\b\f\n\r\t\x01y"));
  // The largest u64 must come through exactly; a detour through a double would round it.
  EXPECT_EQ(e.created_at, UINT64_MAX);

  EXPECT_EQ(data_error("{\"entries\":[],\"x\":\"a\x01\"}"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21");
  EXPECT_EQ(data_error("{\"entries\":[],\"x\":\"\xff\"}"), "invalid unicode code point at line 1 column 20");
  EXPECT_EQ(data_error(R"({"entries":[],"x":"\ud800"})"), "lone leading surrogate in hex escape at line 1 column 25");
  // The nesting sits under the unknown key x, so the depth limit has to hold for values that are
  // skipped as well. The check is for the start of the message and leaves the position open.
  std::string deep = R"({"entries":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(data_error(deep).rfind("recursion limit exceeded", 0), 0u);
}

TEST(VaultWriter, CompactDocumentInDeclaredKeyOrder) {
  // An absent pin is written as null and not left out, and the reader accepts that form.
  EXPECT_EQ(write_vault_data(VaultData{}), R"({"entries":[],"pin":null})");
  VaultData d;
  d.entries.push_back(VaultEntry{"1", "n\"", "E", "v\n\x01\xC3\xA9/\x7f", true, 5});
  d.entries.push_back(VaultEntry{"2", "m", "F", "w", false, 0});
  d.pin = PinConfig{"$argon2id$h", 2, 9};
  const std::string json = write_vault_data(d);
  EXPECT_EQ(json,
            "{\"entries\":[{\"id\":\"1\",\"name\":\"n\\\"\",\"env\":\"E\",\"value\":\"v\\n\\u0001\xC3\xA9/\x7f\",\"inject\":true,"
            "\"created_at\":5},{\"id\":\"2\",\"name\":\"m\",\"env\":\"F\",\"value\":\"w\",\"inject\":false,\"created_at\":0}],"
            "\"pin\":{\"hash\":\"$argon2id$h\",\"failed\":2,\"locked_until\":9}}");
  auto back = read_vault_data(json);
  ASSERT_EQ(back.index(), 0u);
  // Writing what was read back must give the same bytes, which shows that no field was lost or
  // changed on the way.
  EXPECT_EQ(write_vault_data(std::get<0>(back)), json);
  EXPECT_EQ(write_sealed_file({1, "bm9uY2U=", "ZGF0YQ=="}), R"({"v":1,"nonce":"bm9uY2U=","data":"ZGF0YQ=="})");
}

TEST(VaultRedaction, ListHoldsLongAsciiValuesInEntryOrder) {
  // The third value has 7 ASCII characters and one of two bytes, 9 bytes in all. It is long enough
  // and stays out for its non-ASCII character alone.
  std::vector<VaultEntry> entries = {
      {"1", "a", "A", "12345678", true, 0},    // exactly 8 ASCII bytes: masked
      {"2", "b", "B", "1234567", true, 0},     // 7: too short
      {"3", "c", "C", "1234567\xC3\xA9", true, 0},  // not pure ASCII
      {"4", "d", "D", "abcdefgh", false, 0},   // not injected, still masked
      {"5", "e", "E", "12345678", true, 0},    // duplicates stay
  };
  set_redaction_secrets(entries);
  EXPECT_EQ(*redaction_list(), (std::vector<std::string>{"12345678", "abcdefgh", "12345678"}));
  // Setting the list replaces it as a whole: with no entries the earlier values are gone, and none
  // are left for a later test in the same process.
  set_redaction_secrets({});
  EXPECT_TRUE(redaction_list()->empty());
}

}  // namespace
}  // namespace qv::vault
