// The ssh command line, the jump-host checks and the password list as pure functions: one table
// of connection fields and the exact argument vectors they give, and the names ssh gives hosts
// in its prompts.
#include "terminal/ssh_command.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace skelvane::terminal::test {
namespace {

using Args = std::vector<std::string>;

// Passed to the functions under test as the home, so the expected key paths can be written out in
// full whatever account runs the tests.
const std::string kHome = "/home/me";
// The options that open each expected vector. The port value sits at index 2, where the key login
// case overwrites it, so an option inserted before it would break that case.
const Args kHead = {"-t", "-p", "22", "-o", "StrictHostKeyChecking=accept-new", "-o", "ConnectTimeout=10"};

// A password login without a jump host. The id matters too: it ends up in the pid file name of the
// remote command, and with() defaults to the same 12.
ConnectParams base() {
  ConnectParams p;
  p.id = 12;
  p.host = "srv";
  p.port = 22;
  p.user = "ops";
  p.auth_type = "password";
  return p;
}

// The blanks around host and user are deliberate: the expected commands say ops@jump, so the hop
// cases check the trimming as well. The hop's port is left unset and must come out as 22.
ConnectParams jump(std::optional<std::string> type, std::optional<std::string> key = {}) {
  ConnectParams p = base();
  p.tunnel.enabled = true;
  p.tunnel.host = "  jump ";
  p.tunnel.user = " ops\t";
  p.tunnel.auth_type = std::move(type);
  p.tunnel.key_path = std::move(key);
  return p;
}

// Builds a whole expected vector: head, the case's own options, "--" so that ssh reads no option
// after it, the target, and the remote command as a single argument. A case that changes the
// record's id must pass the same id here.
Args with(Args middle, const std::string& target = "ops@srv", int64_t id = 12) {
  Args out = kHead;
  out.insert(out.end(), middle.begin(), middle.end());
  out.push_back("--");
  out.push_back(target);
  out.push_back(remote_start_command(id));
  return out;
}

// The hop meets the first-contact rule of the target whatever its login; the target is passed
// bracketed for an IPv6 address, quoted for the shell that runs the command.
const std::string kProxyTail = " -W '[%h]:%p' -o StrictHostKeyChecking=accept-new ";

// Whole vectors are compared, so an extra, missing or moved argument fails a case just as a wrong
// value does.
TEST(SshCommand, ArgumentTable) {
  struct Case {
    const char* name;
    ConnectParams params;
    Args expected;
  };
  std::vector<Case> cases;
  cases.push_back({"plain password login", base(), with({})});
  {
    ConnectParams p = base();
    p.port = 2222;
    p.auth_type = "key";
    p.key_path = "~/.ssh/id_ed25519";
    Args expected = with({"-i", "/home/me/.ssh/id_ed25519"});
    expected[2] = "2222";
    cases.push_back({"key login, home expanded, port", p, expected});
  }
  {
    // Without a path there is no -i at all, which leaves ssh to its own default identities.
    ConnectParams p = base();
    p.auth_type = "key";
    cases.push_back({"key login without a key path", p, with({})});
  }
  {
    // The login type is compared with its case: "Key" is not "key", so the key path is ignored.
    ConnectParams p = base();
    p.auth_type = "Key";
    p.key_path = "/k";
    cases.push_back({"\"Key\" is password login", p, with({})});
  }
  {
    // ssh expands percent tokens in an identity path, so each literal percent is doubled: 50%/%d
    // becomes 50%%/%%d. The blank needs no quotes because the path is an argument of its own and
    // passes through no local shell.
    ConnectParams p = base();
    p.auth_type = "key";
    p.key_path = "/keys/50%/%d id";
    cases.push_back({"percent in -i doubled, not quoted", p, with({"-i", "/keys/50%%/%%d id"})});
  }
  // Shared by the cases where the hop has no key login: "password", an absent type, "Key", and a
  // password login that still carries a key path.
  const Args passwordHop = with({"-o", "ProxyCommand=ssh -p 22" + kProxyTail + "ops@jump"});
  cases.push_back({"password hop", jump("password"), passwordHop});
  cases.push_back({"hop login type absent", jump(std::nullopt), passwordHop});
  cases.push_back({"hop login \"Key\" is a password login", jump("Key"), passwordHop});
  cases.push_back({"password hop ignores a key path", jump("password", "~/.ssh/jump"), passwordHop});
  {
    // ssh expands percent tokens in ProxyCommand before the shell runs it, so o%r is written as
    // o%%r. User and host are quoted separately around a bare @, and ::1 needs no quotes.
    ConnectParams p = jump("password");
    p.tunnel.port = 2200;
    p.tunnel.host = "::1";
    p.tunnel.user = "o%r";
    cases.push_back({"password hop: IPv6 hop, percent doubled", p,
                     with({"-o", "ProxyCommand=ssh -p 2200" + kProxyTail + "'o%%r'@::1"})});
  }
  {
    ConnectParams p = jump("password");
    p.tunnel.host = "a,b";
    p.tunnel.user = "a b";
    cases.push_back({"password hop: comma and blank quoted", p,
                     with({"-o", "ProxyCommand=ssh -p 22" + kProxyTail + "'a b'@'a,b'"})});
  }
  cases.push_back({"ProxyCommand without key", jump("key"),
                   with({"-o", "ProxyCommand=ssh -p 22" + kProxyTail + "ops@jump"})});
  {
    // The home is expanded before quoting, since a shell leaves a tilde inside single quotes
    // alone. Here -i also precedes -p.
    ConnectParams p = jump("key", "~/.ssh/jump key");
    p.tunnel.port = 2222;
    cases.push_back(
        {"ProxyCommand with a quoted key", p,
         with({"-o", "ProxyCommand=ssh -i '/home/me/.ssh/jump key' -p 2222" + kProxyTail + "ops@jump"})});
  }
  {
    // A single quote cannot stand inside single quotes, so the quoting closes, adds an escaped
    // quote and reopens: o'p s becomes 'o'\''p s'. Percents are doubled in the key path and the
    // host alike.
    ConnectParams p = jump("key", "/k/%h");
    p.tunnel.user = "o'p s";
    p.tunnel.host = "ju,mp%h";
    cases.push_back(
        {"ProxyCommand fields quoted and percent doubled", p,
         with({"-o", "ProxyCommand=ssh -i '/k/%%h' -p 22" + kProxyTail + "'o'\\''p s'@'ju,mp%%h'"})});
  }
  {
    // This host would be refused on an enabled hop; with the hop disabled it is neither checked
    // nor used.
    ConnectParams p = jump("password");
    p.tunnel.enabled = false;
    p.tunnel.host = "-oProxyCommand=x";
    cases.push_back({"tunnel fields ignored when disabled", p, with({})});
  }
  {
    // The target is an argument of its own, so the blank stays unquoted and the IPv6 address gets
    // no brackets.
    ConnectParams p = base();
    p.id = -3;
    p.user = "a b";
    p.host = "::1";
    cases.push_back({"target never quoted; negative id", p, with({}, "a b@::1", -3)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ssh_arguments(c.params, kHome), c.expected);
  }
}

// The pid is written before exec, which keeps the process id, so the file names the login shell
// that follows. The steps are joined by semicolons, so a missing motd does not stop the shell from
// starting.
TEST(SshCommand, RemoteStartCommand) {
  EXPECT_EQ(remote_start_command(12),
            "echo $$ > ~/.skelvane_12.pid 2>/dev/null; cat /run/motd.dynamic /etc/motd 2>/dev/null; "
            "exec \"${SHELL:-/bin/sh}\" -l");
  EXPECT_TRUE(remote_start_command(-7).starts_with("echo $$ > ~/.skelvane_-7.pid "));
}

// Each change is applied to a fresh base record, and the exact error text is compared, so a name
// refused for the wrong field fails too.
TEST(SshCommand, RefusedNames) {
  struct Case {
    const char* name;
    std::function<void(ConnectParams&)> change;
    std::string error;
  };
  std::vector<Case> cases = {
      {"host is an option", [](ConnectParams& p) { p.host = "-oProxyCommand=touch /tmp/x"; }, kInvalidHost},
      {"host with a line feed", [](ConnectParams& p) { p.host = "srv\nx"; }, kInvalidHost},
      {"user is an option", [](ConnectParams& p) { p.user = "-lroot"; }, kInvalidUser},
      {"user with escape", [](ConnectParams& p) { p.user = "a\x1b[2J"; }, kInvalidUser},
      {"user with C1 control",
       [](ConnectParams& p) {
         // The bytes C2 9B are U+009B, the one-character form of ESC [. The literal is split
         // because a hex escape takes in all hex digits that follow, and the 2 of "2J" would be
         // one.
         p.user =
             "a\xC2\x9B"
             "2J";
       },
       kInvalidUser},
      {"jump host option",
       [](ConnectParams& p) {
         // jump() replaces the whole record, so it has to run before the field under test is set.
         p = jump("password");
         p.tunnel.host = "-x";
       },
       kInvalidTunnelHost},
      {"jump user control (ProxyCommand)",
       [](ConnectParams& p) {
         p = jump("key");
         p.tunnel.user = "a\rb";
       },
       kInvalidTunnelUser},
      {"jump host missing wins over user",
       [](ConnectParams& p) {
         // The blank host trims to nothing and the user is absent, so both errors apply; the
         // host's must be the one reported.
         p = jump("password");
         p.tunnel.host = " ";
         p.tunnel.user.reset();
       },
       kTunnelHostRequired},
      {"jump user missing",
       [](ConnectParams& p) {
         p = jump("key");
         p.tunnel.user = "\t";
       },
       kTunnelUserRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectParams p = base();
    c.change(p);
    try {
      ssh_arguments(p, kHome);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Runs each name through each place a host can be entered. The plain target is held to the same
// rule although no ProxyCommand is involved there.
TEST(SshCommand, HostsAShellWouldActOnAreRefused) {
  // The target host reaches the hop's ProxyCommand through %h, the jump host is written into it:
  // both through the user's shell.
  const char* refused[] = {"srv;id",
                           "srv|nc x",
                           "a&b",
                           "$(id)",
                           "`id`",
                           "a b",
                           "a\tb",
                           "'srv'",
                           "\"srv\"",
                           "a\\b",
                           "srv*",
                           "srv?",
                           "~root",
                           "#srv",
                           "a{b,c}",
                           "srv!",
                           "a>b",
                           "a<b",
                           "(srv)",
                           "a\xC2\xA0"
                           "b"};
  // Percent, brackets and colons must pass for IPv6 zones and literals, and so must UTF-8 letters:
  // bytes above 7F are not refused as such, while the no-break space C2 A0 in the refused list is.
  const char* accepted[] = {"srv.example.com",
                            "10.0.0.1",
                            "::1",
                            "fe80::1%eth0",
                            "[::1]",
                            "host_name-1",
                            "\xEC\x84\x9C\xEB\xB2\x84.kr"};
  struct Place {
    const char* name;
    std::function<void(ConnectParams&, const char*)> put;
    std::string error;
  };
  const Place places[] = {
      {"target through ProxyCommand",
       [](ConnectParams& p, const char* host) {
         p = jump("key");
         p.host = host;
       },
       kInvalidHost},
      {"target", [](ConnectParams& p, const char* host) { p.host = host; }, kInvalidHost},
      {"jump host, password hop",
       [](ConnectParams& p, const char* host) {
         p = jump("password");
         p.tunnel.host = host;
       },
       kInvalidTunnelHost},
      {"jump host, key hop",
       [](ConnectParams& p, const char* host) {
         p = jump("key");
         p.tunnel.host = host;
       },
       kInvalidTunnelHost},
  };
  for (const Place& place : places) {
    for (const char* host : refused) {
      SCOPED_TRACE(std::string(place.name) + ": " + host);
      ConnectParams p = base();
      place.put(p, host);
      try {
        ssh_arguments(p, kHome);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.what(), place.error);
      }
    }
    for (const char* host : accepted) {
      SCOPED_TRACE(std::string(place.name) + ": " + host);
      ConnectParams p = base();
      place.put(p, host);
      EXPECT_NO_THROW(ssh_arguments(p, kHome));
    }
  }
}

// The host begins with E3 80 80, the ideographic space U+3000, so trimming covers more than ASCII
// blanks. The absent port becomes 22.
TEST(SshCommand, TunnelSettings) {
  TunnelTarget t =
      check_tunnel_settings(std::string("\xE3\x80\x80 jump\n"), std::nullopt, std::string(" ops "));
  EXPECT_EQ(t.host, "jump");
  EXPECT_EQ(t.user, "ops");
  EXPECT_EQ(t.port, 22);
  // Only an absent port gets the default; an explicit 0 is kept.
  EXPECT_EQ(check_tunnel_settings(std::string("j"), uint16_t{0}, std::string("u")).port, 0);
  EXPECT_THROW(check_tunnel_settings(std::nullopt, 22, std::nullopt), Error);
}

TEST(SshCommand, QuotingAndHome) {
  // Empty text stays empty instead of becoming a pair of quotes, so it gives the shell no word at
  // all.
  EXPECT_EQ(shell_single_quote(""), "");
  EXPECT_EQ(shell_single_quote("a-Z.0/:@_"), "a-Z.0/:@_");
  EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_single_quote("$(x)"), "'$(x)'");
  EXPECT_EQ(expand_home_in_path("~/k", kHome), "/home/me/k");
  EXPECT_EQ(expand_home_in_path("~/k", std::nullopt), "~/k");
  // Expansion needs a leading "~/"; another user's home, a variable or a tilde further in stays as
  // written.
  for (const char* unchanged : {"~", "~\\k", "~bob/k", "/a/~/k", "$HOME/k"}) {
    EXPECT_EQ(expand_home_in_path(unchanged, kHome), unchanged);
  }
  // The result starts with a blank, ready to be appended to a command line, and the home is
  // expanded before the quotes go on.
  EXPECT_EQ(format_identity_option("~/a b", kHome), " -i '/home/me/a b'");
}

// Each stored password with the account ssh (or, for the local entry, sudo) names when it asks.
TEST(SshCommand, PendingPasswords) {
  using Asker = PasswordAccount::Asker;
  // Flattens each entry to text such as "ssh ops@jump=jp", so one comparison covers the order, the
  // asker, the account and the secret.
  auto accounts = [](const std::vector<StoredPassword>& list) {
    std::vector<std::string> out;
    for (const StoredPassword& p : list) {
      out.push_back(std::string(p.account.asker == Asker::kSudo ? "sudo " : "ssh ") + p.account.user + "@" +
                    p.account.host + "=" + p.secret);
    }
    return out;
  };
  // The hop's entry comes before the target's. Hosts are stored as ssh will print them, so
  // SRV.example is expected in lower case.
  ConnectParams p = jump("password");
  p.tunnel.password = "jp";
  p.password = "sp";
  p.host = "SRV.example";
  EXPECT_EQ(accounts(pending_passwords(p, "me")), (Args{"ssh ops@jump=jp", "ssh ops@srv.example=sp"}));
  // The match on "password" is exact here: with a capital P the hop's entry goes and the target's
  // stays.
  p.tunnel.auth_type = "Password";
  EXPECT_EQ(accounts(pending_passwords(p, "me")), (Args{"ssh ops@srv.example=sp"}));
  p.tunnel.auth_type = "password";
  p.tunnel.host = "0x7f.1";
  p.auth_type = "key";
  EXPECT_EQ(accounts(pending_passwords(p, "me")), (Args{"ssh ops@127.0.0.1=jp"}));
  p.tunnel.enabled = false;
  EXPECT_TRUE(pending_passwords(p, "me").empty());
  // An empty password yields no entry, whatever the login type says.
  p.auth_type = "anything";
  p.password = "";
  EXPECT_TRUE(pending_passwords(p, "me").empty());
  // The local entry: its password is the local account's, for sudo; no hop runs, so the hop's
  // password is typed nowhere, even with jump fields that would not pass for a remote server.
  p = base();
  p.host = "localhost";
  p.password = "lp";
  p.tunnel.enabled = true;
  p.tunnel.auth_type = "password";
  p.tunnel.password = "jp";
  // The account is the local name given as second argument, not the record's "ops", and the host
  // is empty. Without a local name there is no entry, as the next check shows.
  EXPECT_EQ(accounts(pending_passwords(p, "me")), (Args{"sudo me@=lp"}));
  EXPECT_TRUE(pending_passwords(p, "").empty());
  p.auth_type = "key";
  EXPECT_TRUE(pending_passwords(p, "me").empty());
  EXPECT_TRUE(is_local_host("localhost"));
  EXPECT_TRUE(is_local_host("127.0.0.1"));
  // The comparison is exact, so other spellings of the loopback count as remote servers.
  for (const char* remote : {"LOCALHOST", " localhost", "127.0.0.2", "::1"}) {
    EXPECT_FALSE(is_local_host(remote)) << remote;
  }
}

// The host as ssh 9.2 printed it in its prompt for each of these names on its command line.
TEST(SshCommand, HostAsSshNamesIt) {
  // Short numeric forms follow the classic IPv4 rules: in 127.1 the last part fills the remaining
  // three bytes, and 2130706433 is 127 * 2^24 + 1. Five parts make no address, so that name stays
  // unchanged. IPv6 is compressed and lowercased, with its zone kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"srv", "srv"},
      {"Host.EXAMPLE", "host.example"},
      {"LOCALHOST", "localhost"},
      {"\xC3\x9Cn\xC3\xAF.EXAMPLE", "\xC3\x9Cn\xC3\xAF.example"},  // letters A-Z only
      {"127.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0x7F000001", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"127.000.000.001", "127.0.0.1"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"::1", "::1"},
      {"0:0::1", "::1"},
      {"::FFFF:127.0.0.1", "::ffff:127.0.0.1"},
      {"FE80::1%lo", "fe80::1%lo"},
      {"FE80::1%99", "fe80::1%99"},
  };
  for (const auto& [host, named] : cases) EXPECT_EQ(ssh_prompt_host(host), named) << host;
}

}  // namespace
}  // namespace skelvane::terminal::test
