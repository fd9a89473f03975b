// Texts handed to the page: mended where they are not UTF-8, cut between characters.
#include "bridge/utf8_text.h"

#include <gtest/gtest.h>

#include "bridge/command_args.h"

using namespace kelvado;

// Each byte that starts no valid sequence is replaced alone, and the scan moves one byte on, so a
// rejected run gives one replacement per byte: the overlong pair gives two, the three-byte
// surrogate three, the cut-short pair two.
TEST(Utf8Text, EachByteOutsideAValidSequenceBecomesOneReplacement) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x93\x9D", "\xF0\x9F\x93\x9D"},
      {"%\xFF", "%" + R},
      {"caf\xE9", "caf" + R},                 // Latin-1
      {"\xC0\xAF", R + R},                     // overlong
      {"\xED\xA0\x80", R + R + R},             // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80", R + R + R + R},     // above U+10FFFF
      {"\xE2\x82", R + R},                     // cut short
      {"a\xE2\x82" "b", "a" + R + R + "b"},
  };
  for (auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
}

// With max 2 or 3, the byte at the cut continues the three-byte character, so the cut steps back
// to its lead at index 1 and keeps "a"; with max 1 on the four-byte text it steps back to 0.
TEST(Utf8Text, ACutNeverEndsInsideACharacter) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"a\xE2\x82\xAC", 2, "a"},
      {"a\xE2\x82\xAC", 3, "a"},
      {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x93\x9D" "b", 4, "\xF0\x9F\x93\x9D"},
      {"\xF0\x9F\x93\x9D", 1, ""},
  };
  for (auto& c : cases) EXPECT_EQ(std::string(cutUtf8(c.in, c.max)), c.out) << c.in << " " << c.max;
}

// nullopt stands for text that needs no change; where two high escapes come before a low one, only
// the first is unpaired and replaced.
TEST(LoneSurrogates, OnlyUnpairedEscapesAreReplaced) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {R"({"a":"x"})", std::nullopt},
      {R"({"a":"\ud800"})", R"({"a":"\ufffd"})"},
      {R"({"a":"\udc00x"})", R"({"a":"\ufffdx"})"},
      {R"({"a":"\ud83d\udcdd"})", std::nullopt},
      {R"({"a":"\ud83d\ud83d\udcdd"})", R"({"a":"\ufffd\ud83d\udcdd"})"},
      {R"({"a":"\\ud800"})", std::nullopt},  // an escaped backslash, then text
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
  };
  for (auto& c : cases) EXPECT_EQ(replaceLoneSurrogates(c.in), c.out) << c.in;
}

TEST(LoneSurrogates, JsonArgumentsOnTheSchemeNameThem) {
  Command c;
  c.name = "dialogMessage";
  c.argsInBody = true;
  const std::string body = R"({"message":"a\udfff"})";
  c.body.assign(body.begin(), body.end());
  try {
    parseArgs(c);
    FAIL() << "parsed";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "invalid args for command dialogMessage: a string holds a lone surrogate");
  }
}
