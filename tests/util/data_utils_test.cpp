/*
 * Pins down the byte, text, query string, random and hash helpers through fixed inputs and
 * expected results. Edge cases carry most of the weight: overlapping copies, ranges just outside
 * an array, malformed UTF-8 and repeated keys. The random helpers have no fixed result, so their
 * tests draw often enough that a value never seen points to an error and not to chance.
 */
#include "util/data_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace nf {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(DataUtilsTest, CopyBytesCopiesAndHandlesOverlap) {
  Bytes to(6, 0);
  // The arguments run target, target offset, source, source offset, count: 2, 3, 4 are taken from
  // index 1 and land at index 2.
  DataUtils::CopyBytes(to, 2, Bytes{1, 2, 3, 4}, 1, 3);
  EXPECT_EQ(to, (Bytes{0, 0, 2, 3, 4, 0}));

  // The same array, ranges overlapping in both directions.
  Bytes a{1, 2, 3, 4, 5, 6};
  // Copying forward one byte at a time would read cells already overwritten and give 1 2 1 2 1 2.
  DataUtils::CopyBytes(a, 2, a, 0, 4);
  EXPECT_EQ(a, (Bytes{1, 2, 1, 2, 3, 4}));
  Bytes b{1, 2, 3, 4, 5, 6};
  DataUtils::CopyBytes(b, 0, b, 2, 4);
  EXPECT_EQ(b, (Bytes{3, 4, 5, 6, 5, 6}));

  Bytes empty;
  DataUtils::CopyBytes(to, 6, empty, 0, 0);  // zero bytes at the very end is fine
}

TEST(DataUtilsTest, CopyBytesRejectsRangesOutsideEitherArray) {
  Bytes to(4), from(4);
  struct Case {
    int offsetTo, offsetFrom, count;
  };
  // Each case breaks one rule: a range one past the end of either array, a negative offset or
  // count, or an offset beyond the end even for zero bytes. The last one would overflow an int if
  // offset and count were simply added.
  for (const Case& c : {Case{0, 1, 4}, Case{1, 0, 4}, Case{-1, 0, 1}, Case{0, -1, 1}, Case{0, 0, -1}, Case{5, 0, 0},
                        Case{0, 2147483647, 2}}) {
    EXPECT_THROW(DataUtils::CopyBytes(to, c.offsetTo, from, c.offsetFrom, c.count), std::out_of_range)
        << c.offsetTo << " " << c.offsetFrom << " " << c.count;
  }
  // A refused copy writes nothing, not even the part that would have fitted.
  EXPECT_EQ(to, Bytes(4, 0));
}

TEST(DataUtilsTest, TextsAndBytesAreUtf8) {
  EXPECT_EQ(DataUtils::StringToUTFBytes("aé"), (Bytes{'a', 0xC3, 0xA9}));
  EXPECT_EQ(DataUtils::StringToBytes("中"), (Bytes{0xE4, 0xB8, 0xAD}));
  EXPECT_TRUE(DataUtils::StringToBytes("").empty());

  // Decoding trims white space at both ends but keeps the space between the words.
  EXPECT_EQ(DataUtils::BytesToString(DataUtils::StringToUTFBytes("  \t你好 world\r\n ")), "你好 world");
  // Unicode white space too: no-break space, ideographic space, line separator.
  EXPECT_EQ(DataUtils::BytesToString(DataUtils::StringToUTFBytes("\u00A0\u3000x y\u2028")), "x y");
  EXPECT_EQ(DataUtils::BytesToString(DataUtils::StringToUTFBytes(" \n ")), "");
  // An ill-formed byte decodes to U+FFFD rather than passing through.
  EXPECT_EQ(DataUtils::BytesToString(Bytes{'a', 0xFF, 'b'}), "a\uFFFDb");
  // The first two bytes of a three-byte character, cut off by the end: together they give one
  // replacement character, not two.
  EXPECT_EQ(DataUtils::BytesToString(Bytes{'a', 0xE4, 0xB8}), "a\uFFFD");
}

TEST(DataUtilsTest, HttpGetInfoParsesQueryStrings) {
  using Table = std::unordered_map<std::string, std::string>;
  // The first `a` wins over the later one, `c` has no equals sign and is dropped, and `d` keeps
  // only the text up to its second equals sign.
  EXPECT_EQ(DataUtils::HttpGetInfo("a=1&b=2&a=3&c&d=4=5"), (Table{{"a", "1"}, {"b", "2"}, {"d", "4"}}));
  EXPECT_EQ(DataUtils::HttpGetInfo("=x"), (Table{{"", "x"}}));
  // An empty value still claims its key, so the later 2 is ignored.
  EXPECT_EQ(DataUtils::HttpGetInfo("k=&&k=2"), (Table{{"k", ""}}));
  // Neither spaces nor percent escapes are changed.
  EXPECT_EQ(DataUtils::HttpGetInfo(" a = b%20c "), (Table{{" a ", " b%20c "}}));
  EXPECT_EQ(DataUtils::HttpGetInfo("plain"), Table{});
  // Empty input gives no table at all, unlike text without pairs, which gives an empty one.
  EXPECT_FALSE(DataUtils::HttpGetInfo("").has_value());
}

TEST(DataUtilsTest, RandIntStaysInItsRange) {
  // The upper bound is exclusive, so 5 is the only possible result; equal bounds return that
  // bound, and reversed ones throw.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(DataUtils::RandInt(5, 6), 5);
  EXPECT_EQ(DataUtils::RandInt(3, 3), 3);
  EXPECT_THROW(DataUtils::RandInt(4, 3), std::invalid_argument);
  std::set<int> seen;
  for (int i = 0; i < 400; ++i) {
    int v = DataUtils::RandInt(-3, 4);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 4);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7u);  // each value has 1/7: missing one in 400 draws is ~1e-26
  // The span of this range does not fit in a signed 32-bit int.
  int extreme = DataUtils::RandInt(INT32_MIN, INT32_MAX);
  EXPECT_LT(extreme, INT32_MAX);
}

TEST(DataUtilsTest, RandStringDrawsFromAllSixtyTwoCharacters) {
  EXPECT_FALSE(DataUtils::RandString(0).has_value());
  EXPECT_FALSE(DataUtils::RandString(-1).has_value());
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    std::optional<std::string> s = DataUtils::RandString(50);
    ASSERT_TRUE(s.has_value());
    ASSERT_EQ(s->size(), 50u);
    for (char ch : *s) {
      ASSERT_NE(alphabet.find(ch), std::string::npos) << ch;
      seen.insert(ch);
    }
  }
  // 200 strings of 50 make 10000 draws; with even odds, the chance of missing any of the 62
  // characters is far below 1e-60.
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(DataUtils::RandString(8)->size(), 8u);
  // Independent seeds: two long draws do not repeat each other.
  EXPECT_NE(DataUtils::RandString(32), DataUtils::RandString(32));
}

// The third input is not ASCII, so its hash depends on the encoding of the text.
TEST(DataUtilsTest, Md5IsUpperCaseHexOfUtf8) {
  EXPECT_EQ(DataUtils::Md5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(DataUtils::Md5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(DataUtils::Md5("中文"), "A7BAC2239FCDCB3A067903D8077C4A07");
  EXPECT_EQ(DataUtils::Md5("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
}

}  // namespace
}  // namespace nf
