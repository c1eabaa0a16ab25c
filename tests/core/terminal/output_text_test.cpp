// The reader's text filters on their own: UTF-8 carried across reads, the prompt watcher's rule
// (a prompt of the password's own account ending the output, in line mode with echo off, each
// password once), the payload writer, and what a hidden tab's held text keeps.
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

using Asker = PasswordAccount::Asker;

// Which prompt names which account, as ssh 9.2 and sudo print them (the hosts as ssh_prompt_host
// gives them).
TEST(PromptWatcher, APromptNamesOneAccount) {
  struct Case {
    std::string line;
    PasswordAccount account;
    bool names;
  };
  const PasswordAccount ops{Asker::kSsh, "ops", "srv"};
  const std::vector<Case> cases = {
      {"ops@srv's password: ", ops, true},
      {"ops@srv's password:", ops, true},
      {"ops@srv's password: ", {Asker::kSsh, "ops", "srv2"}, false},
      {"ops@srv2's password: ", ops, false},
      {"ops@srv's password: ", {Asker::kSsh, "me", "srv"}, false},
      {"dev.ops@srv's password: ", ops, false},  // ends like ops@srv's, names another login
      {"xops@srv's password: ", ops, false},
      {"Ops@srv's password: ", ops, false},  // ssh keeps the user's letter case
      {"ops@srv's Password: ", ops, false},
      {"Warning: ops@srv's password: ", ops, false},
      {"ops@srv's password: ", {Asker::kSsh, "", "srv"}, false},
      {"ops@srv's password: ", {Asker::kSsh, "ops", ""}, false},
      // No port in the name: the prompt of srv on port 2222 is srv's.
      {"ops@srv's password: ", {Asker::kSsh, "ops", "srv"}, true},
      {"ops@srv:2222's password: ", ops, false},
      {"ops@[srv]:2222's password: ", ops, false},
      // Odd names: ssh takes the user up to the last "@".
      {"a@b@srv's password: ", {Asker::kSsh, "a@b", "srv"}, true},
      {"a@b@srv's password: ", {Asker::kSsh, "b", "srv"}, false},
      {"\xC3\xBCser@h\xC3\xB6st's password: ", {Asker::kSsh, "\xC3\xBCser", "h\xC3\xB6st"}, true},
      {"ops@::1's password: ", {Asker::kSsh, "ops", "::1"}, true},
      {"ops@::1's password: ", {Asker::kSsh, "ops", "::2"}, false},
      {"ops@fe80::1%lo's password: ", {Asker::kSsh, "ops", "fe80::1%lo"}, true},
      {"ops@::ffff:127.0.0.1's password: ", {Asker::kSsh, "ops", "127.0.0.1"}, false},
      // A server's keyboard-interactive question, which ssh prefixes with the login.
      {"(ops@srv) Password: ", ops, true},
      {"(ops@srv) Password for ops: ", ops, true},
      {"(ops@srv) password:", ops, true},
      {"(ops@srv) Verification code: ", ops, false},
      {"(ops@srv) Enter passphrase: ", ops, false},
      {"(ops@srv) Password", ops, false},
      {"(me@srv) Password: ", ops, false},
      {"(ops@srv)Password: ", ops, false},
      {"(ops@::1) Password: ", {Asker::kSsh, "ops", "::1"}, true},
      // Prompts that name no login, or a key.
      {"Password: ", ops, false},
      {"password: ", ops, false},
      {"Enter passphrase for key '/home/ops/.ssh/id_ed25519': ", ops, false},
      {"[sudo] password for ops: ", ops, false},
      // sudo asking for the password of the account that runs the session.
      {"[sudo] password for ops: ", {Asker::kSudo, "ops", ""}, true},
      {"[sudo] password for root: ", {Asker::kSudo, "ops", ""}, false},
      {"[sudo] password for opsx: ", {Asker::kSudo, "ops", ""}, false},
      {"Password: ", {Asker::kSudo, "ops", ""}, false},
      {"ops@srv's password: ", {Asker::kSudo, "ops", ""}, false},
      {"[sudo] password for : ", {Asker::kSudo, "", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prompt_names_account(c.line, c.account), c.names)
        << "\"" << c.line << "\" for " << c.account.user << " at " << c.account.host;
  }
}

// What the reader types as output comes: the hop's password and the target's, each at a prompt
// of its own account only, once, in line mode with echo off.
TEST(PromptWatcher, TypesEachPasswordOnlyAtItsOwnPrompt) {
  const StoredPassword hop{{Asker::kSsh, "ops", "jump"}, "HOP-Secret-9"};
  const StoredPassword target{{Asker::kSsh, "me", "srv"}, "Target-Secret-3"};
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> typed;  // one per read, "" where nothing is typed
    platform::PtyMode mode = kSecret;
    std::vector<StoredPassword> passwords = {};  // hop and target when empty
  };
  const std::string denied = "\r\nPermission denied, please try again.\r\n";
  const std::string noise(300, 'x');
  const std::vector<Case> cases = {
      {"hop asks, then the target",
       {"\rops@jump's password: ", "\r\n", "\rme@srv's password: "},
       {"HOP-Secret-9", "", "Target-Secret-3"}},
      {"the hop logs in without asking", {"\rme@srv's password: "}, {"Target-Secret-3"}},
      {"keyboard-interactive target", {"\r(me@srv) Password: "}, {"Target-Secret-3"}},
      {"the target asks again: typed once",
       {"me@srv's password: ", denied, "me@srv's password: "},
       {"Target-Secret-3", "", ""}},
      {"the hop asks again: the target's is not typed there",
       {"ops@jump's password: ", denied, "ops@jump's password: ", denied + "me@srv's password: "},
       {"HOP-Secret-9", "", "", "Target-Secret-3"}},
      {"prompt split over reads", {"me@srv's pass", "word: "}, {"", "Target-Secret-3"}},
      {"after more output than the tail keeps", {noise + "\r\nme@srv's password: "}, {"Target-Secret-3"}},
      {"a prompt of no account here", {"Password: ", "root@srv's password: "}, {"", ""}},
      {"a passphrase prompt", {"Enter passphrase for key '/k': "}, {""}},
      {"echoing shell", {"me@srv's password: "}, {""}, kShell},
      {"raw remote program printing the target's prompt", {"me@srv's password: "}, {""}, kRaw},
      {"prompt not at the end", {"me@srv's password: is asked\r\n$ "}, {""}},
      {"hop and target named alike, the same password",
       {"ops@srv's password: ", "\r\n", "ops@srv's password: ", denied + "ops@srv's password: "},
       {"same", "", "same", ""},
       kSecret,
       {{{Asker::kSsh, "ops", "srv"}, "same"}, {{Asker::kSsh, "ops", "srv"}, "same"}}},
      {"hop and target named alike, two passwords: which one asks cannot be told",
       {"ops@srv's password: "},
       {""},
       kSecret,
       {{{Asker::kSsh, "ops", "srv"}, "one"}, {{Asker::kSsh, "ops", "srv"}, "two"}}},
      {"sudo for the local account",
       {"[sudo] password for me: "},
       {"local-pw"},
       kSecret,
       {{{Asker::kSudo, "me", ""}, "local-pw"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptWatcher watcher(c.passwords.empty() ? std::vector<StoredPassword>{hop, target} : c.passwords);
    std::vector<std::string> typed;
    for (const std::string& read : c.reads)
      typed.push_back(watcher.feed(read, [&] { return c.mode; }).value_or(""));
    EXPECT_EQ(typed, c.typed);
  }
}

TEST(PromptWatcher, TailKeepsWholeCharactersAndTheLongestPrompt) {
  PromptWatcher watcher({{{Asker::kSudo, "ops", ""}, "pw"}});
  std::string korean;
  for (int i = 0; i < 100; ++i) korean += kHan;
  EXPECT_FALSE(watcher.feed(korean, [] { return kSecret; }));
  EXPECT_EQ(watcher.feed(korean + "\r\n[sudo] password for ops: ", [] { return kSecret; }), "pw");
  EXPECT_FALSE(watcher.pending());
  // A login whose name alone is longer than the usual tail.
  const std::string user(300, 'u'), host(200, 'h');
  PromptWatcher long_names({{{Asker::kSsh, user, host}, "long-pw"}});
  EXPECT_EQ(long_names.feed(korean + "\r\n" + user + "@" + host + "'s password: ", [] { return kSecret; }),
            "long-pw");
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
