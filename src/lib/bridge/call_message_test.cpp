// Bridge calls and answers carried as text messages.
#include "bridge/call_message.h"

#include <gtest/gtest.h>

using namespace kelvado;
using nlohmann::json;

namespace {
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

// The "a" member becomes the command's args as it stands, and no raw body is set.
TEST(CallMessage, CarriesJsonArgumentsAndTheToken) {
  std::string error;
  auto m = parseCallMessage(R"({"t":"tok","c":"fileListDirectory","a":{"path":"/v/A"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->token, "tok");
  EXPECT_EQ(m->command.name, "fileListDirectory");
  EXPECT_EQ(m->command.args, json({{"path", "/v/A"}}));
  EXPECT_FALSE(m->command.raw);
}

// Without "a", parseCallMessage leaves args untouched, so this checks that a command's args start
// as an empty object.
TEST(CallMessage, MissingArgumentsAreAnEmptyObject) {
  std::string error;
  auto m = parseCallMessage(R"({"t":"tok","c":"keyStoreLoad"})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->command.args, json::object());
}

// "b" is base64-decoded into the body and marks it raw; header names are lower-cased while their
// percent-encoded values are kept as sent.
TEST(CallMessage, CarriesARawBodyWithLowerCaseHeaders) {
  std::string error;
  auto m = parseCallMessage(R"({"t":"tok","c":"fileWriteText","b":"R3LDvMOfZQo=","h":{"Path":"%2Fv%2Fa.md"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_TRUE(m->command.raw);
  EXPECT_EQ(m->command.body, bytes("Grüße\n"));
  EXPECT_EQ(m->command.headers.at("path"), "%2Fv%2Fa.md");
}

// An empty "b" decodes to zero bytes rather than failing, so the call still carries a raw, empty
// body.
TEST(CallMessage, AnEmptyBodyIsKept) {
  std::string error;
  auto m = parseCallMessage(R"({"t":"tok","c":"fileWriteText","b":"","h":{"path":"x"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_TRUE(m->command.raw);
  EXPECT_TRUE(m->command.body.empty());
}

struct BadMessage {
  const char* text;
  const char* error;
};
class RefusedMessage : public ::testing::TestWithParam<BadMessage> {};
TEST_P(RefusedMessage, FailsWithTheTextThePageSees) {
  std::string error;
  EXPECT_FALSE(parseCallMessage(GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}
// No JSON, no token, a token that is not a string, or no command all give the same refusal; a body
// with a character outside the alphabet, a length not a multiple of four, or a number instead of
// text cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMessage,
    ::testing::Values(BadMessage{"not json", "call refused: not from the application's page"},
                      BadMessage{R"({"c":"fileListDirectory","a":{}})", "call refused: not from the application's page"},
                      BadMessage{R"({"t":1,"c":"fileListDirectory"})", "call refused: not from the application's page"},
                      BadMessage{R"({"t":"tok","a":{}})", "call refused: not from the application's page"},
                      BadMessage{R"({"t":"tok","c":"fileWriteText","b":"a*b="})", "could not read the request body"},
                      BadMessage{R"({"t":"tok","c":"fileWriteText","b":"abc"})", "could not read the request body"},
                      BadMessage{R"({"t":"tok","c":"fileWriteText","b":7})", "could not read the request body"}));

// Lengths 0 to 5 cover every tail of encoding and 256 covers every byte value; "Q=Q=" fails
// because "=" counts as padding only in the third or fourth place of the last group.
TEST(Base64, RoundTripsEveryLengthAndByte) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 256u}) {
    Bytes b(all.begin(), all.begin() + static_cast<long>(n));
    EXPECT_EQ(base64Decode(base64Encode(b)), b) << n;
  }
  EXPECT_EQ(base64Encode(bytes("Grüße\n")), "R3LDvMOfZQo=");
  EXPECT_EQ(base64Decode("QQ=="), bytes("A"));
  EXPECT_FALSE(base64Decode("Q=Q="));  // data after padding
}

// The first character tells the page what follows: 1 for JSON, 2 for base64 bytes, 0 for an error.
TEST(Answer, TellsJsonBytesAndFailuresApart) {
  EXPECT_EQ(encodeAnswer(Outcome{true, json(nullptr), ""}), "1null");
  EXPECT_EQ(encodeAnswer(Outcome{true, json({{"a", 1}}), ""}), "1{\"a\":1}");
  EXPECT_EQ(encodeAnswer(Outcome{true, bytes("hi"), ""}), "2aGk=");
  EXPECT_EQ(encodeAnswer(Outcome{false, json(nullptr), "forbidden path: /etc/passwd"}), "0forbidden path: /etc/passwd");
}

TEST(Answer, ReplacesTextThatIsNotUtf8) {
  // a file name on disk need not be UTF-8
  EXPECT_EQ(encodeAnswer(Outcome{true, json({{"name", std::string("a\xff")}}), ""}), "1{\"name\":\"a\xEF\xBF\xBD\"}");
}

// The deep message, about 200,000 bytes, is under kMaxCallMessageBytes and so reaches the nesting
// check; the big one is refused by size first; httpOpen's arguments nest four deep.
TEST(CallMessage, RefusesDeepNestingAndOversizedTextBeforeParsing) {
  std::string error;
  std::string deep = R"({"t":"tok","c":"dialogMessage","a":{"message":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_FALSE(parseCallMessage(deep, error));
  EXPECT_EQ(error, "call refused: the arguments are nested too deeply");
  std::string big = R"({"t":"tok","c":"dialogMessage","a":{"message":")" + std::string(kMaxCallMessageBytes, 'x') + "\"}}";
  EXPECT_FALSE(parseCallMessage(big, error));
  EXPECT_EQ(error, "call refused: the message is too large");
  // The page's deepest arguments pass.
  EXPECT_TRUE(parseCallMessage(R"({"t":"tok","c":"httpOpen","a":{"config":{"headers":[["a","b"]]}}})", error)) << error;
}

// Headers beside "a" are lower-cased too, and the call stays not raw.
TEST(CallMessage, CarriesHeadersBesideJsonArguments) {
  std::string error;
  auto m = parseCallMessage(R"({"t":"tok","c":"fileWriteText","a":{"contents":"x"},"h":{"Path":"%2Fv%2Fk.md"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_FALSE(m->command.raw);
  EXPECT_EQ(m->command.headers["path"], "%2Fv%2Fk.md");
  EXPECT_EQ(m->command.args["contents"], "x");
}

// An answer text that is not UTF-8 reaches the page as an empty string, so every failure text
// is mended as the replies are.
TEST(Answer, FailureTextsAreValidUtf8) {
  struct Case {
    std::string error, answer;
  } cases[] = {
      {"forbidden path: \xff", "0forbidden path: \xEF\xBF\xBD"},
      {"url not allowed on the configured scope: http://x/\xe9t\xe9", "0url not allowed on the configured scope: http://x/\xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"cut inside \xE2\x82", "0cut inside \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x9D", "0Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x9D"},
  };
  // Each stray byte, including each byte of a cut three-byte sequence, becomes one replacement
  // character, while valid four-byte text is kept.
  for (auto& c : cases) EXPECT_EQ(encodeAnswer(Outcome{false, json(nullptr), c.error}), c.answer) << c.error;
}

TEST(CallMessage, AStringWithALoneSurrogateIsAnArgumentError) {
  std::string error;
  // What JSON.stringify writes for a string ending in a lone high surrogate: the message is
  // genuine, its argument is not Unicode.
  auto m = parseCallMessage(R"({"t":"tok","c":"dialogMessage","a":{"message":"a\ud800"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->token, "tok");
  EXPECT_EQ(m->invalid, "invalid args for command dialogMessage: a string holds a lone surrogate");
  // A pair is a character, whether escaped or not.
  m = parseCallMessage(R"({"t":"tok","c":"dialogMessage","a":{"message":"\ud83d\udcdd \\ud800"}})", error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->invalid, "");
  EXPECT_EQ(m->command.args["message"], "\xF0\x9F\x93\x9D \\ud800");
}
