#include "text/far_text.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "text/fixed_text.h"
#include "text/name_table.h"

namespace ferro {
namespace {

std::string Plain(FarText text) {
  std::string bytes;
  for (unsigned i = 0; text[i] != '\0'; ++i) bytes += text[i];
  return bytes;
}

FERRO_FAR_TEXT(kGreeting, "Class Code=\xE6s");

// Keys of every width: zero, one byte, the high byte alone, both bytes, the
// highest; and a second entry of a key, which the first hides.
FERRO_NAME_TABLE(kNames, {0x0000, "zero"}, {0x0001, "one"}, {0x0100, "high byte"}, {0x1234, "both bytes"},
                 {0xFFFF, "highest"}, {0x0001, "hidden"});

FERRO_NAME_TABLE(kSingle, {0x05, "MSI"});

// Every reader of a far text goes through its accessor: the compiler refuses
// a far text where a plain pointer is read.
static_assert(!std::is_convertible_v<FarText, const char*>, "a far text is no plain pointer");

TEST(FarText, ReadsTheBytesOfItsText) {
  EXPECT_EQ(Plain(kGreeting), "Class Code=\xE6s");
  EXPECT_EQ(kGreeting.Length(), 13u);
  EXPECT_FALSE(kGreeting.Empty());
  EXPECT_TRUE(FERRO_FAR("").Empty());
  EXPECT_EQ(Plain(FERRO_FAR("in place")), "in place");
  EXPECT_EQ(Plain(kGreeting.From(6)), "Code=\xE6s");
  EXPECT_TRUE(kGreeting.Equals("Class Code=\xE6s"));
  EXPECT_FALSE(kGreeting.Equals("Class Code="));
  EXPECT_FALSE(kGreeting.Equals("Class Code=\xE6s!"));
}

TEST(FarText, CopiesAndAppendsWithinTheRoomGiven) {
  char small[6];
  EXPECT_EQ(kGreeting.CopyTo(small, sizeof small), 5u);
  EXPECT_STREQ(small, "Class");
  char room[32];
  EXPECT_EQ(kGreeting.CopyTo(room, sizeof room), 13u);
  EXPECT_STREQ(room, "Class Code=\xE6s");

  FixedText<8> text("ab");
  text.Append(kGreeting);
  EXPECT_STREQ(text.Data(), "abClass ");
  EXPECT_EQ(text.Length(), 8u);
}

TEST(NameTable, FindsTheNameOfEveryKeyAndNothingElse) {
  struct Case {
    uint16_t key;
    const char* want;  // null: no entry
  } cases[] = {
      {0x0000, "zero"},  {0x0001, "one"},   {0x0100, "high byte"}, {0x1234, "both bytes"}, {0xFFFF, "highest"},
      {0x0002, nullptr}, {0x3412, nullptr}, {0x0101, nullptr},     {0x00FF, nullptr},      {0xFF00, nullptr},
  };
  for (const Case& c : cases) {
    FarText name = FERRO_FAR("untouched");
    const bool found = kNames.Find(c.key, name);
    EXPECT_EQ(found, c.want != nullptr) << c.key;
    EXPECT_EQ(Plain(name), c.want != nullptr ? c.want : "untouched") << c.key;
  }
}

TEST(NameTable, GivesTheFallbackForAKeyWithoutName) {
  EXPECT_EQ(Plain(kSingle.NameOr(0x05, FERRO_FAR("?"))), "MSI");
  EXPECT_EQ(Plain(kSingle.NameOr(0x0500, FERRO_FAR("?"))), "?");
  EXPECT_EQ(Plain(kSingle.NameOr(0x04, FERRO_FAR("Reserved"))), "Reserved");
}

TEST(NameTable, PacksKeysLowByteFirstAndEndsWithAnEmptyName) {
  constexpr NameEntry entries[] = {{0x1234, "ab"}, {0x0005, "c"}};
  constexpr auto packed = PackNames<PackedNameSize(entries)>(entries);
  const std::string bytes(packed.bytes, sizeof packed.bytes);
  EXPECT_EQ(bytes, std::string("\x34\x12"
                               "ab\0"
                               "\x05\x00"
                               "c\0"
                               "\0\0\0",
                               12));
  constexpr NameEntry empty[] = {{0x01, "a"}, {0x02, ""}};
  static_assert(PackedNameSize(empty) == 0, "an empty name is refused");
}

}  // namespace
}  // namespace ferro
