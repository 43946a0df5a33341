/*
 * Table-driven checks of the small text helpers: integer parsing, substring search, the title
 * taken from a program path, error box text and file error messages. Rows run in a loop under
 * SCOPED_TRACE with EXPECT checks, so a failure names its row and the remaining rows still run.
 */
#include "platform/messages.h"
#include "platform/number.h"
#include "platform/path.h"
#include "platform/substring.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace tv {
namespace {

// Hex digits fill 32 bits that are then read as signed, so $FFFFFFFF is -1 and negating it wraps
// to 1. Decimal input must fit int32_t by value, sign included.
TEST(TextToIntTest, AcceptedForms) {
  const struct {
    const char* text;
    int32_t value;
  } kCases[] = {
      {"0", 0},
      {"10", 10},
      {"007", 7},
      {"   42", 42},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$1F", 31},
      {"x1f", 31},
      {"X10", 16},
      {"0x10", 16},
      {"0XfF", 255},
      {"-$10", -16},
      {"  +0x7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$000000000001", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToInt(c.text), c.value);
  }
}

// Spaces are accepted only in front, and a sign or hex prefix needs digits after it. $100000000
// needs 33 bits, so it is refused although leading zeros are not.
TEST(TextToIntTest, RefusedFormsGiveTheConversionMessage) {
  const char* kCases[] = {
      "",          "   ",   "+",   "-",       "$",  "0x",          "x",   "12 ",  "1 2",
      "\t1",       "1.0",   "1e3", "--1",     "+-1", "2147483648",  "-2147483649",
      "$100000000", "0x1G", "3a",  "\xA0" "1", "0b1", "99999999999999999999",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    try {
      TextToInt(text);
      // ADD_FAILURE does not return from the test as FAIL would, so later rows are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// Positions count from 1, leaving 0 for "not found", which an empty substring also gives. The
// first match wins: "b" in "abcb" is 2.
TEST(SubstringPosTest, Cases) {
  const struct {
    const char* sub;
    const char* text;
    size_t pos;
  } kCases[] = {
      {"red", "bored stiff", 3}, {"red", "Red shoes", 0}, {"a", "a", 1},
      {"", "abc", 0},            {"abc", "", 0},          {"b", "abcb", 2},
      {"abcd", "abc", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.text);
    EXPECT_EQ(SubstringPos(c.sub, c.text), c.pos);
  }
}

// The last path component is cut at its first dot, and letters after the first are lowercased. A
// leading dot therefore leaves an empty title.
TEST(AppTitleTest, ProgramNameRule) {
  const struct {
    const char* path;
    const char* title;
  } kCases[] = {
      {"/usr/bin/tarvolin", "tarvolin"},
      {"tarvolin", "tarvolin"},
      {"/opt/Tarvolin.App.exe", "Tarvolin"},
      {"./TARVOLIN-CLI", "Tarvolin-cli"},
      {"/x/.hidden", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AppTitle(c.path), c.title);
  }
}

// The last byte decides: above '.' (46) a full stop is added, otherwise the text stays as it is.
// Empty text has no last byte and stays empty.
TEST(ErrorBoxTextTest, FullStopAfterBytesAboveIt) {
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("I/O error 32"), "I/O error 32.");  // '2' is above '.'
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("Why!"), "Why!");  // '!' is below '.'
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(FileErrorTest, Texts) {
  const struct {
    int code;
    const char* text;
  } kCases[] = {
      {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {32, "I/O error 32"},      {6, "I/O error 6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // The std::string makes this compare characters; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(FileError(c.code).what()), c.text);
    EXPECT_EQ(FileError(c.code).code(), c.code);
  }
}

}  // namespace
}  // namespace tv
