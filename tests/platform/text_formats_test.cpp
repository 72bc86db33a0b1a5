// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 against the standard's vectors (through the installed provider and the portable one), and the flat JSON
// reader against what damaged or hostile lines hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_text.hpp"
#include "platform/sha256.hpp"

namespace zr {
namespace {

// Checks SHA-256 hashing under two providers, then the flat JSON parser on a line from json_object
// and on a table of good and bad text. The digest test puts each provider in place for one pass of
// the loop, and compares whole digests with the known ones, digests taken in pieces with the whole
// ones, and the second provider's results with the first's. The JSON tests check values after a
// round trip first, then only whether each text is accepted.
TEST(Sha256, KnownDigestsWholeAndInPiecesOnEveryProvider) {
  struct digest_case {
    std::string input;
    const char* hex;
  };
  const digest_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the padding's three cases.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
  portable_sha256_provider portable;
  // current_sha256() is asked before any scoped provider is in place, so the first entry is the
  // installed one.
  sha256_provider* providers[] = {&current_sha256(), &portable};
  // The test program installs the platform's services: the library's provider is in place.
  EXPECT_EQ(dynamic_cast<portable_sha256_provider*>(providers[0]), nullptr);
  std::string first;
  for (sha256_provider* p : providers) {
    scoped_sha256_provider use(*p);
    std::string all;  // every digest, so both providers can be compared for the unnamed ones
    for (const auto& k : cases) {
      const std::string whole = sha256_hex(k.input.data(), k.input.size());
      all += whole;
      if (k.hex) {
        EXPECT_EQ(whole, k.hex) << k.input.size();
      }
      // The sizes lie around SHA-256's 64-byte block: 63 and 65 move the block boundary with each
      // update, 64 keeps to it. 1000 bytes in pieces of 65 are 15 full pieces and a last one of
      // 25. The empty input gets no update at all.
      for (std::size_t piece : {1u, 7u, 63u, 64u, 65u}) {
        sha256 h;
        for (std::size_t at = 0; at < k.input.size(); at += piece)
          h.update(k.input.data() + at, std::min(piece, k.input.size() - at));
        EXPECT_EQ(h.finish_hex(), whole) << k.input.size() << " in pieces of " << piece;
        // finish() starts over: the same object digests the next input from nothing.
        h.update("abc", 3);
        EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
      }
    }
    // Only the first pass finds this empty, since each pass collects 8 digests of 64 digits.
    if (first.empty())
      first = all;
    else
      EXPECT_EQ(all, first);
  }
}

TEST(FlatJson, ReadsWhatTheWriterWrites) {
  const std::string line = json_object()
                               .add("s", "quote \" backslash \\ newline \n tab \t bell \x07 ä")
                               .add("n", std::int64_t{-9007199254740993})
                               .add("t", true)
                               .add("f", false)
                               .str();
  auto m = parse_flat_json_object(line);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("s").text, "quote \" backslash \\ newline \n tab \t bell \x07 ä");
  // This is -(2^53 + 1), which a double cannot hold, so a reader that went through floating point
  // would be off by one.
  EXPECT_EQ(m->at("n").integer, -9007199254740993);
  EXPECT_TRUE(m->at("t").boolean);
  EXPECT_FALSE(m->at("f").boolean);
  // The check for false above would also pass on a member merely left at false; the type shows
  // that a boolean was read.
  EXPECT_EQ(m->at("f").type, json_scalar::kind::boolean);
}

TEST(FlatJson, RefusesWhatIsNotOneFlatObject) {
  struct refusal_case {
    const char* text;
    bool ok;
  };
  // Numbers must be integers that fit 64 bits: 1e3 and 1.0 are refused although their values are
  // whole, and twenty nines are too large.
  const refusal_case cases[] = {
      {R"({})", true},
      {R"( { "a" : 1 } )", true},
      {R"({"a":"\u00e4\ud83d\ude00"})", true},
      {R"({"a":null})", true},
      {"", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({"a":1}{)", false},
      {R"({"a":[1]})", false},
      {R"({"a":{}})", false},
      {R"({"a":1e3})", false},
      {R"({"a":1.0})", false},
      {R"({"a":99999999999999999999})", false},
      {R"({"a":tru})", false},
      {R"({"a":"x)", false},
      {"{\"a\":\"raw\nline\"}", false},
      {R"({"a":"\x"})", false},
      {R"({"a":"\u12"})", false},
      {R"({"a":"\udc00"})", false},
      {R"({"a":"\ud800x"})", false},
      {R"({"a":1,"a":2})", false},
      {R"({a:1})", false},
  };
  for (const auto& k : cases) EXPECT_EQ(parse_flat_json_object(k.text).has_value(), k.ok) << k.text;
  // The surrogate pair d83d de00 joins to U+1F600, which is four bytes in UTF-8; U+00E4 is the two
  // bytes before them.
  EXPECT_EQ(parse_flat_json_object(R"({"a":"\u00e4\ud83d\ude00"})")->at("a").text, "\xC3\xA4\xF0\x9F\x98\x80");
  EXPECT_FALSE(parse_flat_json_object(R"({"a":"12345"})", 10));  // beyond its bound
}

}  // namespace
}  // namespace zr
