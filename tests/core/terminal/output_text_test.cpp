// The reader's text filters on their own: UTF-8 carried across reads, the prompt watcher's rule
// (a prompt ending the output, in line mode with echo off, each password once), the payload
// writer, and what a hidden tab's held text keeps.
#include <gtest/gtest.h>

#include "common/event_sink.h"
#include "common/json_text.h"
#include "terminal/held_text.h"
#include "terminal/output_flow.h"
#include "terminal/prompt_watch.h"
#include "terminal/utf8_stream.h"

namespace skelvane::terminal::test {
namespace {

const std::string kHan = "\xED\x95\x9C";  // 한
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Stream, CarriesSplitCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"3-byte split 1+2",
       {"a\xED",
        "\x95\x9C"
        "b"},
       "a" + kHan + "b"},
      {"3-byte split 2+1", {"a\xED\x95", "\x9C"}, "a" + kHan},
      {"4-byte over three reads", {"\xF0", "\x9F\x98", "\x80!"}, kEmoji + "!"},
      {"invalid stays one U+FFFD",
       {"a\xED\x95"
        "b"},
       "a" + kFffd + "b"},
      {"cut sequence at the very end", {"a\xF0\x9F"}, "a" + kFffd},
      {"bad lead byte", {"\xFF", "a"}, kFffd + "a"},
      {"incomplete then invalid", {"\xED", "A"}, kFffd + "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Stream stream;
    std::string out;
    for (const std::string& r : c.reads) out += stream.decode(r);
    out += stream.finish();
    EXPECT_EQ(out, c.expected);
  }
}

platform::PtyMode kSecret{true, false};  // ssh reading a password
platform::PtyMode kShell{true, true};    // a shell's cooked line with echo
platform::PtyMode kRaw{false, false};    // a remote session, or readline

TEST(PromptWatcher, AnswersOnlyRealPrompts) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    platform::PtyMode mode;
    std::vector<int> answered_at;  // read indexes that type a password
  };
  std::string long_noise(300, 'x');
  std::vector<Case> cases = {
      {"ssh prompt", {"\ruser@127.0.0.1's Password: "}, kSecret, {0}},
      {"prompt split over reads", {"user@h's pass", "word: "}, kSecret, {1}},
      {"passphrase", {"\rEnter passphrase for key '/k': "}, kSecret, {0}},
      {"sudo", {"[sudo] password for ops: "}, kSecret, {0}},
      {"after more than 256 bytes", {long_noise + "\r\nPassword:"}, kSecret, {0}},
      {"echoing shell", {"Password: "}, kShell, {}},
      {"raw remote program", {"password: "}, kRaw, {}},
      {"word not at the end", {"password: is what you need\r\n$ "}, kSecret, {}},
      {"two prompts, two passwords", {"jump's password: ", "\r\n", "srv's password: "}, kSecret, {0, 2}},
      {"third prompt gets nothing", {"p password: ", "p password: ", "p password: "}, kSecret, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptWatcher watcher({"first", "second"});
    std::vector<std::string> typed;
    std::vector<int> at;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      if (auto pw = watcher.feed(c.reads[i], [&] { return c.mode; })) {
        typed.push_back(*pw);
        at.push_back(static_cast<int>(i));
      }
    }
    EXPECT_EQ(at, c.answered_at);
    std::vector<std::string> order = {"first", "second"};
    order.resize(typed.size());
    EXPECT_EQ(typed, order);
  }
}

TEST(PromptWatcher, TailKeepsWholeCharacters) {
  PromptWatcher watcher({"pw"});
  std::string korean;
  for (int i = 0; i < 100; ++i) korean += kHan;
  EXPECT_FALSE(watcher.feed(korean, [] { return kSecret; }));
  EXPECT_EQ(watcher.feed(korean + " 암호 password:", [] { return kSecret; }), "pw");
  EXPECT_FALSE(watcher.pending());
}

TEST(PtyOutputPayload, SameTextAsTheGeneralWriter) {
  for (std::string text : {std::string(""), std::string("plain"), std::string("a\"b\\c\r\n\t\b\f"),
                           std::string("\x01\x1b[31m\x7f") + kHan + kEmoji, std::string(1, '\0') + "z"}) {
    std::string expected = "{\"id\":-5,\"data\":" + json::quote(text) + "}";
    EXPECT_EQ(EventSink::pty_output_json(-5, text), expected);
  }
}

TEST(HeldText, KeepsTheNewestWholeCharactersUpToItsLimit) {
  // A limit of 5 UTF-16 code units; 😀 counts two, 한 one.
  struct Case {
    const char* name;
    std::vector<std::string> appended;
    std::string kept;
  } cases[] = {
      {"nothing", {}, ""},
      {"under the limit", {"ab" + kHan}, "ab" + kHan},
      {"exactly the limit", {"a" + kEmoji + kHan + "b"}, "a" + kEmoji + kHan + "b"},
      {"the newest five", {"abcdefgh"}, "defgh"},
      {"never half a pair", {"ab" + kEmoji + "cd" + kEmoji}, "cd" + kEmoji},
      {"a cut at the pair's end", {"x" + kEmoji + kEmoji + kEmoji}, kEmoji + kEmoji},
      {"many appends, cut while they come", {"123", "456", "789", kHan + "0", "ab", "c"}, kHan + "0abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldText held(5);
    for (const std::string& text : c.appended) held.append(text, utf16_length(text));
    uint64_t units = 99;
    EXPECT_EQ(held.take(units), c.kept);
    EXPECT_EQ(units, utf16_length(c.kept));
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.take(units), "");
    EXPECT_EQ(units, 0u);
  }
}

}  // namespace
}  // namespace skelvane::terminal::test
