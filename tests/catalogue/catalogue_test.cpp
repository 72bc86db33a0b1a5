// SPDX-License-Identifier: GPL-3.0-or-later
// The product catalogue: built-in rows, the products file's scanner and acceptance rules, the
// size limits and the load-once rule.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/products_file.hpp"
#include "catalogue/registry.hpp"
#include "platform/executable_path.hpp"

namespace zr {
namespace {

using ::testing::ElementsAreArray;

// Every test starts with nothing loaded and leaves nothing loaded behind.
class CatalogueTest : public ::testing::Test {
 protected:
  // Only the first load after a reset has any effect, so without this call the content loaded by
  // an earlier test in the same process would decide what the next one finds.
  void SetUp() override { catalogue_testing::reset(); }
  void TearDown() override { catalogue_testing::reset(); }
};

// One row expected from the built-in table. The key stands for the handler table the row must
// point to, and the model can differ from the name: 0x3350 is named ZR1V2 but its model name is
// ZR1.
struct builtin_case {
  std::uint16_t id;
  const char* name;
  const char* key;
  const char* model;
};

// Loading empty content leaves no products from a file, so each hit below can only come from the
// built-in rows.
TEST_F(CatalogueTest, BuiltinProductsResolveToTheirRowsAndTables) {
  catalogue_testing::load_products_bytes("");
  const builtin_case cases[] = {
      {0x5410, "ZR1", "hd_03", "ZR1"},   {0x5412, "ZR2", "hd_03", "ZR2"},   {0x5414, "ZR4", "hd_03", "ZR4"},
      {0x5418, "ZRR", "hd_03", "ZRR"},   {0x3350, "ZR1V2", "hd_25", "ZR1"}, {0x3360, "ZR2V2", "hd_25", "ZR2"},
      {0x3370, "ZR4V2", "hd_25", "ZR4"},
  };
  for (const builtin_case& c : cases) {
    SCOPED_TRACE(c.name);
    const product_record* r = find_product(c.id);
    // An assertion that stops the test, because the next lines read through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->product_id, c.id);
    EXPECT_STREQ(r->name, c.name);
    EXPECT_STREQ(r->model_name, c.model);
    EXPECT_EQ(r->handler, handler_for_key(c.key));
    // Compares addresses, not contents: the general lookup must hand out the built-in row itself
    // and not a copy of it.
    EXPECT_EQ(r, find_builtin_product(c.id));
  }
  // The table has a row with ID 0 at index 7. Searching for 0 must still find nothing, or an
  // unknown headset with ID 0 would be given that row as its product.
  EXPECT_EQ(kBuiltinProducts[7].product_id, 0);
  EXPECT_EQ(find_product(0), nullptr);
  // 0x5411 lies between two products that exist, 0x5410 and 0x5412, so a hit here would mean that
  // the lookup settles for a neighbour.
  EXPECT_EQ(find_product(0x5411), nullptr);
  EXPECT_EQ(find_product(0xFFFF), nullptr);
}

// One product the catalogue must hold after a load. The key is not the text from the file but any
// key that selects the same table, which is why the file's Hd_43 is expected as hd_42.
struct expected_entry {
  std::uint16_t id;
  std::string name;
  const char* key;
};

// One products file and what must come of it. The number of accepted entries is checked too, so an
// empty list means that nothing at all may be loaded.
struct file_case {
  const char* what;
  std::string content;
  std::vector<expected_entry> accepted;
};

// One entry with the given raw productId value text, device name "N" and handler hd_05.
std::string with_id(const std::string& id_text) {
  // The ID text goes in without quotes of its own, so the case decides the form: 12345 passed
  // plainly becomes a bare number, and the same digits passed with quotes become a JSON string.
  return R"({"products": [{"productId": )" + id_text + R"(, "deviceName": "N", "handler": "hd_05"}]})";
}

// Varies the handler key alone. The fixed ID 4660 is 0x1234, which is the ID the handler and name
// cases expect.
std::string with_handler(const std::string& key) {
  return R"({"products": [{"productId": 4660, "deviceName": "N", "handler": ")" + key + R"("}]})";
}

// The name is pasted in without any escaping, so a backslash in the argument reaches the scanner
// as a backslash in the file.
std::string with_name(const std::string& raw_name) {
  return R"({"products": [{"productId": 4660, "deviceName": ")" + raw_name + R"(", "handler": "hd_05"}]})";
}

// Decimal 12345 is 0x3039, so the different spellings of this ID share one expected result.
const std::vector<expected_entry> kN3039 = {{0x3039, "N", "hd_05"}};
const std::vector<expected_entry> kNone = {};

TEST_F(CatalogueTest, ProductsFileEntriesAreAcceptedByTheScannerRules) {
  const std::string two_entries_then_nul = std::string(R"({"products": [{"productId": 4660, "deviceName": "A", )"
                                                       R"("handler": "hd_05"}]})") +
                                           '\0' + "garbage [ { ";
  const std::string nul_inside_array = std::string(R"({"products": [{"productId": 4660, "deviceName": "A", )"
                                                   R"("handler": "hd_05"})") +
                                       '\0' + "]}";
  const file_case cases[] = {
      // Product ID forms.
      {"bare decimal", with_id("12345"), kN3039},
      {"quoted decimal", with_id(R"("12345")"), kN3039},
      {"quoted hex", with_id(R"("0x3039")"), kN3039},
      {"bare hex", with_id("0x3039"), kN3039},
      {"upper-case hex prefix", with_id(R"("0X3039")"), kN3039},
      {"hex digits in both cases", with_id(R"("0x3aBc")"), {{0x3ABC, "N", "hd_05"}}},
      {"blanks around a quoted id", with_id(R"("  12345 ")"), kN3039},
      {"leading zeros", with_id("0000012345"), kN3039},
      {"trailing characters after the digits", with_id(R"("12345abc")"), kN3039},
      {"largest id", with_id("65535"), {{0xFFFF, "N", "hd_05"}}},
      {"largest hex id", with_id(R"("0xFFFF")"), {{0xFFFF, "N", "hd_05"}}},
      {"0x alone", with_id(R"("0x")"), kNone},
      {"bare 0x alone", with_id("0x"), kNone},
      {"0x without hex digits", with_id(R"("0xg1")"), kNone},
      {"zero", with_id("0"), kNone},
      {"hex zero", with_id(R"("0x0000")"), kNone},
      {"70000 is above 0xFFFF", with_id("70000"), kNone},
      {"65536", with_id("65536"), kNone},
      {"0x10000", with_id(R"("0x10000")"), kNone},
      {"no wrap past 32 bits", with_id("4294979641"), kNone},
      {"no wrap of a long hex run", with_id(R"("0x100003039")"), kNone},
      {"negative", with_id("-1"), kNone},
      {"plus sign", with_id("+12345"), kNone},
      {"empty bare value", with_id(" "), kNone},
      {"empty quoted value", with_id(R"("")"), kNone},
      {"built-in id refused", with_id("0x5410"), kNone},
      {"built-in id refused in decimal", with_id("21520"), kNone},
      // Handler keys.
      {"key with case and blanks", with_handler(" HD_05 "), {{0x1234, "N", "hd_05"}}},
      {"hd_43 key", with_handler("Hd_43"), {{0x1234, "N", "hd_42"}}},
      {"hyphenated key", with_handler("hd-05"), kNone},
      {"key past the list", with_handler("hd_44"), kNone},
      {"key without its zero", with_handler("hd_5"), kNone},
      {"key with a suffix", with_handler("hd_05x"), kNone},
      {"empty key", with_handler(""), kNone},
      // Names.
      {"escaped quote kept, backslash dropped", with_name(R"(Say \"Hi\")"), {{0x1234, R"(Say "Hi")", "hd_05"}}},
      {"JSON escapes decoded", with_name(R"(A\nB\\C)"), {{0x1234, "A\nB\\C", "hd_05"}}},
      {"empty name", with_name(""), {{0x1234, "", "hd_05"}}},
      {"8-bit name stored unchanged", with_name("Caf\xE9"), {{0x1234, "Caf\xE9", "hd_05"}}},
      {"brackets inside strings",
       R"({"products": [{"productId": 4660, "deviceName": "x]y{z}[", "handler": "hd_05"},
                        {"productId": 4661, "deviceName": "B", "handler": "hd_06"}]})",
       {{0x1234, "x]y{z}[", "hd_05"}, {0x1235, "B", "hd_06"}}},
      {"escaped quote before a bracket inside a string",
       R"({"products": [{"productId": 4660, "deviceName": "a\"}]", "handler": "hd_05"}]})",
       {{0x1234, "a\"}]", "hd_05"}}},
      // Objects and the array.
      {"first entry of an id wins",
       R"({"products": [{"productId": 4660, "deviceName": "A", "handler": "hd_05"},
                        {"productId": "0x1234", "deviceName": "B", "handler": "hd_06"}]})",
       {{0x1234, "A", "hd_05"}}},
      {"a rejected entry does not claim its id",
       R"({"products": [{"productId": 4660, "deviceName": "A", "handler": "hd_99"},
                        {"productId": 4660, "deviceName": "B", "handler": "hd_06"}]})",
       {{0x1234, "B", "hd_06"}}},
      {"file order kept, incomplete objects skipped",
       R"({"products": [{"productId": 3, "deviceName": "C", "handler": "hd_20"},
                        {"productId": 4, "handler": "hd_20"},
                        {"deviceName": "E", "handler": "hd_20"},
                        {"productId": 5, "deviceName": "F"},
                        {"productId": 1, "deviceName": "A", "handler": "hd_41"}]})",
       {{3, "C", "hd_20"}, {1, "A", "hd_41"}}},
      {"compact file without blanks",
       R"({"products":[{"productId":4660,"deviceName":"A","handler":"hd_05"},{"productId":4661,"deviceName":"B","handler":"hd_07"}]})",
       {{0x1234, "A", "hd_05"}, {0x1235, "B", "hd_07"}}},
      {"keys in any order",
       R"({"products": [{"handler": "hd_05", "deviceName": "A", "productId": 4660}]})",
       {{0x1234, "A", "hd_05"}}},
      {"nested object: the first occurrence of a key is used",
       R"({"products": [{"productId": 4660, "deviceName": "A", "handler": "hd_05", "x": {"productId": 1}}]})",
       {{0x1234, "A", "hd_05"}}},
      {"key text found inside a value",
       R"({"products": [{"deviceName": "productId", "handler": "hd_05", "productId": "4660"}]})", kNone},
      {"array found anywhere after the key",
       R"({"products": {"list": [{"productId": 4660, "deviceName": "A", "handler": "hd_05"}]}})",
       {{0x1234, "A", "hd_05"}}},
      {"object without its brace ends the loop",
       R"({"products": [{"productId": 4660, "deviceName": "A", "handler": "hd_05"}, {"productId": 4661 ]})",
       {{0x1234, "A", "hd_05"}}},
      {"no products key", R"({"items": [{"productId": 4660, "deviceName": "A", "handler": "hd_05"}]})", kNone},
      {"unquoted products word", R"({products: [{"productId": 4660, "deviceName": "A", "handler": "hd_05"}]})", kNone},
      {"no array", R"({"products": {"productId": 4660, "deviceName": "A", "handler": "hd_05"}})", kNone},
      {"unclosed array", R"({"products": [{"productId": 4660, "deviceName": "A", "handler": "hd_05"})", kNone},
      {"content ends at the first 0 byte", two_entries_then_nul, {{0x1234, "A", "hd_05"}}},
      {"0 byte inside the array", nul_inside_array, kNone},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    catalogue_testing::reset();
    catalogue_testing::load_products_bytes(c.content);
    ASSERT_EQ(catalogue_testing::loaded_product_count(), c.accepted.size());
    for (const expected_entry& e : c.accepted) {
      const product_record* r = find_product(e.id);
      ASSERT_NE(r, nullptr) << e.id;
      EXPECT_EQ(r->product_id, e.id);
      EXPECT_EQ(std::string(r->name), e.name);
      EXPECT_EQ(r->handler, handler_for_key(e.key));
      EXPECT_EQ(r->model_name, nullptr);
    }
  }
}

// A name's JSON escapes, as a JSON writer puts non-ASCII letters and control characters; an
// escape JSON does not define skips the entry as a value cut short does, and the next entry
// still counts.
TEST_F(CatalogueTest, NameEscapesAreJsonsAndABadOneSkipsItsEntry) {
  const struct {
    const char* raw;   // the name as the file has it
    const char* name;  // null: the entry is skipped
  } cases[] = {
      {R"(CAF\u00c9)", "CAF\xC3\x89"},
      {R"(CAF\u00C9)", "CAF\xC3\x89"},
      {R"(\u00dcBERTALK)",
       "\xC3\x9C"
       "BERTALK"},
      {R"(\u20ac)", "\xE2\x82\xAC"},
      {R"(\u0041\u007f)", "A\x7F"},
      {R"(\ud83c\udfa7)", "\xF0\x9F\x8E\xA7"},  // a surrogate pair
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},  // the last code point
      {R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},  // the first beyond the BMP
      {R"(a\tb)", "a\tb"},
      {R"(\b\f\n\r\t\/\\\")", "\b\f\n\r\t/\\\""},
      {"Caf\xE9 \xC3\xA9", "Caf\xE9 \xC3\xA9"},  // unescaped bytes stay as they are
      {R"(\x41)", nullptr},
      {R"(A\dB)", nullptr},
      {R"(\a)", nullptr},
      {R"(\U00C9)", nullptr},
      {R"(\u00c)", nullptr},  // three digits, then the quote
      {R"(\u00g9)", nullptr},
      {R"(\u0000)", nullptr},
      {R"(\ud83c)", nullptr},        // a high surrogate alone
      {R"(\ud83cx)", nullptr},       // followed by a letter
      {R"(\ud83c\u0041)", nullptr},  // followed by no low surrogate
      {R"(\ud83c\ud83c)", nullptr},  // by a second high one
      {R"(\ud83c\n)", nullptr},
      {R"(\udfa7)", nullptr},        // a low surrogate alone
      {R"(\udfa7\ud83c)", nullptr},  // a pair the wrong way round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    catalogue_testing::reset();
    catalogue_testing::load_products_bytes(
        std::string(R"({"products": [{"productId": 4660, "deviceName": ")") + c.raw +
        R"(", "handler": "hd_05"}, {"productId": 4661, "deviceName": "NEXT", "handler": "hd_06"}]})");
    const product_record* r = find_product(0x1234);
    if (c.name) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(std::string(r->name), c.name);
    } else {
      EXPECT_EQ(r, nullptr);
    }
    const product_record* next = find_product(0x1235);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->name, "NEXT");
  }
  // The handler and a quoted product ID are string values too.
  catalogue_testing::reset();
  catalogue_testing::load_products_bytes(
      R"({"products": [{"productId": "\u0030x3039", "deviceName": "N", "handler": "hd\u005f05"}]})");
  const product_record* r = find_product(0x3039);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->handler, handler_for_key("hd_05"));
}

// The entry is well formed and its handler key exists, so its ID alone is the reason to refuse it.
// The built-in name and table must both still be there afterwards.
TEST_F(CatalogueTest, FileCannotChangeABuiltinProduct) {
  catalogue_testing::load_products_bytes(
      R"({"products": [{"productId": "0x5410", "deviceName": "Other", "handler": "hd_41"}]})");
  const product_record* r = find_product(0x5410);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "ZR1");
  EXPECT_EQ(r->handler, handler_for_key("hd_03"));
}

// The converter reports only whether the text fits into 16 bits. It returns 0 as an ordinary
// value, and the refusal of ID 0 seen in the scanner cases is made apart from it.
TEST(ProductIdText, ConversionStopsBeforeItCanWrap) {
  EXPECT_EQ(parse_product_id("65535"), 0xFFFF);
  EXPECT_EQ(parse_product_id("0"), 0);
  EXPECT_EQ(parse_product_id("0x"), 0);  // read as decimal: the one digit 0
  EXPECT_EQ(parse_product_id("65536"), std::nullopt);
  EXPECT_EQ(parse_product_id("4294979641"), std::nullopt);
  // 400 digits fit no integer type, so the conversion has to stop at the limit instead of adding
  // up the whole run first.
  EXPECT_EQ(parse_product_id(std::string(400, '9')), std::nullopt);
  // The limit applies to the value and not to the number of digits: 40 leading zeros leave it at
  // 0x3039.
  EXPECT_EQ(parse_product_id("0x" + std::string(40, '0') + "3039"), 0x3039);
}

// The result is the index of the bracket that closes the one at the start position, or npos when
// none does.
TEST(BracketMatcher, SkipsQuotedBracketsAndEscapedQuotes) {
  // The bracket at index 4 only closes the inner one opened at index 2, so the outer one ends at
  // index 6.
  EXPECT_EQ(find_matching_bracket("[a[b]c]", 0, '[', ']'), 6u);
  EXPECT_EQ(find_matching_bracket(R"([ "]" ])", 0, '[', ']'), 6u);
  // The escaped quote at index 4 does not end the string, so the bracket at index 5 still belongs
  // to it. The string ends at index 6 and the match is at index 8.
  EXPECT_EQ(find_matching_bracket(R"([ "\"]" ])", 0, '[', ']'), 8u);
  EXPECT_EQ(find_matching_bracket(R"([ \"]" ])", 0, '[', ']'), 7u);  // outside a string a backslash escapes nothing
  // The one closing bracket brings the depth from two to one, and the text ends before it reaches
  // zero.
  EXPECT_EQ(find_matching_bracket("[[]", 0, '[', ']'), std::string_view::npos);
  // The quote is not closed, so the bracket behind it counts as part of a string and nothing
  // matches.
  EXPECT_EQ(find_matching_bracket(R"([ "] )", 0, '[', ']'), std::string_view::npos);
}

// Files on disk, for the size limits and the load-once rule.
class ProductsFileOnDisk : public CatalogueTest {
 protected:
  // The override replaces the base SetUp, so the reset has to be called by hand. Two random
  // numbers in the folder name keep test programs running at the same time out of each other's
  // files.
  void SetUp() override {
    CatalogueTest::SetUp();
    std::random_device rd;
    dir_ =
        std::filesystem::temp_directory_path() / ("zr-catalogue-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  // The overload with an error code does not throw, so a folder that cannot be removed does not
  // prevent the reset that follows.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    CatalogueTest::TearDown();
  }
  std::string write(const std::string& content) {
    std::string path = (dir_ / "products.json").string();
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // whole content is on disk before the path is returned. Truncating lets a test replace the
    // content, and binary mode keeps the size exact.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  std::filesystem::path dir_;
};

// A file that loads one product, 12345, which the tests look up as 0x3039.
const std::string kOneEntry = R"({"products": [{"productId": 12345, "deviceName": "A", "handler": "hd_05"}]})";

TEST_F(ProductsFileOnDisk, SizeLimitIsOneMebibyteInclusive) {
  struct size_case {
    std::size_t size;
    bool loaded;
  };
  // The three sizes are the bare entry, exactly the limit, and one byte more. Only the last may be
  // refused.
  for (const size_case c : {size_case{kOneEntry.size(), true}, size_case{kProductsFileMaxSize, true},
                            size_case{kProductsFileMaxSize + 1, false}}) {
    SCOPED_TRACE(c.size);
    catalogue_testing::reset();
    std::string content = kOneEntry;
    // The padding is blanks behind the closing brace, so the three files mean the same and differ
    // in size alone.
    content.resize(c.size, ' ');
    catalogue_testing::load_products_file_from(write(content));
    EXPECT_EQ(find_product(0x3039) != nullptr, c.loaded);
  }
}

// A failed load uses up the one load too. Without the resets in between, the second and third
// checks would see an empty catalogue without their path having been tried.
TEST_F(ProductsFileOnDisk, EmptyMissingOrDirectoryLoadsNothing) {
  catalogue_testing::load_products_file_from(write(""));
  EXPECT_EQ(catalogue_testing::loaded_product_count(), 0u);
  catalogue_testing::reset();
  catalogue_testing::load_products_file_from((dir_ / "missing.json").string());
  EXPECT_EQ(catalogue_testing::loaded_product_count(), 0u);
  catalogue_testing::reset();
  catalogue_testing::load_products_file_from(dir_.string());
  EXPECT_EQ(catalogue_testing::loaded_product_count(), 0u);
}

TEST_F(ProductsFileOnDisk, FailedFirstLoadIsNeverRetried) {
  std::string path = (dir_ / "products.json").string();
  catalogue_testing::load_products_file_from(path);  // not there yet
  // The file is now valid and at the same path, so only the earlier failed attempt can keep it
  // from loading, both through the test's loader and through the ordinary one.
  write(kOneEntry);
  catalogue_testing::load_products_file_from(path);
  load_products_file();
  EXPECT_EQ(find_product(0x3039), nullptr);
}

// A file a user names is loaded as the one beside the program would be, but one that cannot be
// used says why instead of leaving the catalogue silently empty, and it cannot replace a
// catalogue loaded already.
TEST_F(ProductsFileOnDisk, NamedFileThatCannotBeUsedSaysWhy) {
  struct named_case {
    const char* name;
    std::string content;  // written to products.json; "-" names a missing file, "/" the folder
    const char* reason;   // empty: loaded
  };
  // One byte over the limit, with a valid entry in front, so that size is the only thing wrong
  // with it.
  std::string too_large = kOneEntry;
  too_large.resize(kProductsFileMaxSize + 1, ' ');
  const named_case cases[] = {
      {"good", kOneEntry, ""},
      {"exactly the limit", kOneEntry + std::string(kProductsFileMaxSize - kOneEntry.size(), ' '), ""},
      {"missing", "-", "it is not a readable regular file"},
      {"folder", "/", "it is not a readable regular file"},
      {"empty", "", "it is empty"},
      {"too large", too_large, "it is larger than 1 MiB"},
      {"no array", R"({"items": []})", "it has no \"products\" array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    catalogue_testing::reset();
    // The missing file has a name of its own because products.json is still in the folder from an
    // earlier case.
    const std::string path = c.content == "-"   ? (dir_ / "missing.json").string()
                             : c.content == "/" ? dir_.string()
                                                : write(c.content);
    std::string error;
    const bool loaded = load_products_file_at(path, error);
    // An empty reason marks the cases that must load. If one fails, the loader's own message is
    // printed.
    EXPECT_EQ(loaded, std::string(c.reason).empty()) << error;
    if (loaded) {
      EXPECT_NE(find_product(0x3039), nullptr);
      // The size is asserted before the first element is read, which an empty list would not have.
      ASSERT_EQ(loaded_products().size(), 1u);
      EXPECT_STREQ(loaded_products()[0].name, "A");
    } else {
      EXPECT_EQ(error, "the products file " + path + " cannot be used: " + c.reason);
      EXPECT_EQ(find_product(0x3039), nullptr);
    }
  }

  // After the first load (the controller's, or an earlier option) a named file comes too late.
  catalogue_testing::reset();
  load_products_file();
  std::string error;
  // The file named here is a good one, so the order of the two loads is the only reason to refuse
  // it.
  EXPECT_FALSE(load_products_file_at(write(kOneEntry), error));
  EXPECT_NE(error.find("comes too late: the catalogue is loaded already"), std::string::npos) << error;
  EXPECT_EQ(find_product(0x3039), nullptr);
}

TEST_F(ProductsFileOnDisk, LoadedEntriesStayWhenTheFileChanges) {
  std::string path = write(kOneEntry);
  catalogue_testing::load_products_file_from(path);
  ASSERT_NE(find_product(0x3039), nullptr);
  // The new content names another product, 4660 or 0x1234. A second load that took effect would
  // either drop 0x3039 or add 0x1234, and the two lookups below cover both.
  write(R"({"products": [{"productId": 4660, "deviceName": "B", "handler": "hd_05"}]})");
  catalogue_testing::load_products_file_from(path);
  EXPECT_NE(find_product(0x3039), nullptr);
  EXPECT_EQ(find_product(0x1234), nullptr);
}

TEST(ProductsFilePath, IsConfigBesideTheProgram) {
  std::string dir = executable_directory();
  ASSERT_FALSE(dir.empty());
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "test_catalogue.exe"));
#else
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "test_catalogue"));
#endif
  const std::string separator(1, kPathSeparator);
  EXPECT_EQ(products_file_path(), dir + separator + "Config" + separator + "products.json");
}

// Builds the keys hd_01 to hd_43, checks each against the catalogue's own list and collects their
// tables, with the table of key n at index n - 1.
TEST(HandlerForKey, FortyThreeKeysSelectFortyTwoTables) {
  std::vector<const device_handler*> seen;
  for (int order = 1; order <= kHandlerKeyCount; ++order) {
    // Keys have two digits, so numbers below ten get a zero: 5 gives hd_05 and 12 gives hd_12.
    std::string key = "hd_" + std::string(order < 10 ? "0" : "") + std::to_string(order);
    SCOPED_TRACE(key);
    EXPECT_EQ(handler_key(order), key);
    const device_handler* table = handler_for_key(key);
    ASSERT_NE(table, nullptr);
    std::string upper = key;
    // The cast to unsigned char is required because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Case and surrounding white space, tabs and line ends included, make no difference to the
    // lookup.
    EXPECT_EQ(handler_for_key("\t" + upper + " \r\n"), table);
    seen.push_back(table);
  }
  // Index 42 is hd_43 and index 41 is hd_42, the two keys that share a table.
  EXPECT_EQ(seen[42], seen[41]);
  std::vector<const device_handler*> distinct(seen.begin(), seen.begin() + 42);
  std::sort(distinct.begin(), distinct.end());
  // Sorting puts equal pointers side by side, so unique returns the end only if the first 42
  // tables all differ.
  EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // White space is dropped at the ends only: a blank inside a key makes it unknown, as do a wrong
  // number of digits or any extra letter.
  for (const char* bad : {"", "hd_00", "hd_44", "hd_1", "hd_001", "hd-05", "hd 05", "hd_05x", "xhd_05", "h d_05"}) {
    EXPECT_EQ(handler_for_key(bad), nullptr) << '"' << bad << '"';
  }
  // Orders count from 1, so 0 and 44 are the first values outside the range on either side. They
  // give an empty key, which in turn selects no table.
  EXPECT_EQ(handler_key(0), "");
  EXPECT_EQ(handler_key(44), "");
}

}  // namespace
}  // namespace zr
