// The argument readers and record readers: request texts against the exact error texts.
#include "bridge/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "bridge/records_json.h"
#include "common/json_text.h"
#include "request_texts.h"

namespace skelvane::bridge {
namespace {

// Runs `read` on the arguments and returns "ok:<value>" or "err:<text>".
std::string outcome(const std::string& args_text, const std::function<std::string(const Args&)>& read) {
  // The arguments are built outside the try block, so text that cannot be parsed has to wait for a
  // read to be reported. The row with "not json" depends on this: its fault surfaces as a missing
  // key when i64 asks for id.
  Args args("cmd", args_text);
  try {
    // The prefix keeps a returned value apart from an error text. An exception of another type
    // than Error is not caught here and fails the test.
    return "ok:" + read(args);
  } catch (const Error& e) {
    return std::string("err:") + e.what();
  }
}

// One row pairs a request text with the reader to run on it. The expected string is compared
// whole, so a change of one character in an error text fails the row.
struct Case {
  std::string args;
  std::function<std::string(const Args&)> read;
  std::string expected;
};

// Takes signed values only. Unsigned 64-bit results go straight to std::to_string, because
// 18446744073709551615 passed through int64_t would print as -1.
std::string s(int64_t v) { return std::to_string(v); }

// The rows separate two kinds of fault. A value of the wrong kind is an "invalid type", such as
// 5.5 read as i64; a value of the right kind outside the range is an "invalid value", such as
// 65536 read as u16, whose largest value is 65535. Text that is not an object, or not JSON, has no
// keys and gives the missing key error.
TEST(ArgsTest, KindsRangesAndErrorTexts) {
  auto i64 = [](const Args& a) { return s(a.i64("id")); };
  auto u16 = [](const Args& a) { return s(a.u16("cols")); };
  auto u64 = [](const Args& a) { return std::to_string(a.u64("downloadId")); };
  // std::to_string prints six decimals, so the integer 1 is expected back as 1.000000. The row
  // also shows that f64 accepts a number written without a fraction.
  auto f64 = [](const Args& a) { return std::to_string(a.f64("opacity")); };
  // An absent key and an explicit null both come back as none. A present value of the wrong type
  // is still an error and is not treated as absent.
  auto opt = [](const Args& a) {
    auto v = a.opt_i64("parentId");
    return v ? s(*v) : std::string("none");
  };
  // Only the length is returned, which is enough for the valid row [0,255]. A bad element is
  // reported under the key of the whole list, with the element's own type (u8) as the expectation
  // and no index.
  auto bytes = [](const Args& a) { return s(static_cast<int64_t>(a.bytes("data").size())); };
  auto list = [](const Args& a) { return s(static_cast<int64_t>(a.i64_list("serverIds").size())); };
  auto text = [](const Args& a) { return a.text("path"); };
  // The id is read first and its value dropped. When both keys are bad, the throw from the first
  // read ends the lambda, so the error names id and path is never looked at.
  auto both = [](const Args& a) {
    a.i64("id");
    return a.text("path");
  };
  // A number with an exponent counts as floating point even when it is whole: 2e3 is refused for
  // i64 and quoted as 2000.0. The integer 9223372036854775808 is one above the i64 maximum, so it
  // is the right kind but out of range. With a repeated key the last value wins, giving 7 for 1
  // then 7. Control characters in a quoted string are escaped again in the error text, so the byte
  // 1 appears as a backslash followed by u0001.
  const Case cases[] = {
      {"{}", i64, "err:invalid args `id` for command `cmd`: command cmd missing required key id"},
      {"[1]", i64, "err:invalid args `id` for command `cmd`: command cmd missing required key id"},
      {"not json", i64, "err:invalid args `id` for command `cmd`: command cmd missing required key id"},
      {R"({"id":"5"})", i64,
       "err:invalid args `id` for command `cmd`: invalid type: string \"5\", expected i64"},
      {R"({"id":5.5})", i64,
       "err:invalid args `id` for command `cmd`: invalid type: floating point `5.5`, expected i64"},
      {R"({"id":2e3})", i64,
       "err:invalid args `id` for command `cmd`: invalid type: floating point `2000.0`, expected i64"},
      {R"({"id":9223372036854775808})", i64,
       "err:invalid args `id` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":-1})", i64, "ok:-1"},
      {R"({"id":null})", i64, "err:invalid args `id` for command `cmd`: invalid type: null, expected i64"},
      {R"({"id":true})", i64,
       "err:invalid args `id` for command `cmd`: invalid type: boolean `true`, expected i64"},
      {R"({"id":[1]})", i64, "err:invalid args `id` for command `cmd`: invalid type: sequence, expected i64"},
      {R"({"id":{}})", i64, "err:invalid args `id` for command `cmd`: invalid type: map, expected i64"},
      {R"({"id":1,"id":7})", i64, "ok:7"},
      {R"({"id":3,"extra":[{"x":1}]})", i64, "ok:3"},
      {R"({"cols":65535})", u16, "ok:65535"},
      {R"({"cols":65536})", u16,
       "err:invalid args `cols` for command `cmd`: invalid value: integer `65536`, expected u16"},
      {R"({"cols":-1})", u16,
       "err:invalid args `cols` for command `cmd`: invalid value: integer `-1`, expected u16"},
      {R"({"downloadId":-1})", u64,
       "err:invalid args `downloadId` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {R"({"downloadId":0})", u64, "ok:0"},
      {R"({"downloadId":18446744073709551615})", u64, "ok:18446744073709551615"},
      {R"({"opacity":1})", f64, "ok:1.000000"},
      {R"({"opacity":null})", f64,
       "err:invalid args `opacity` for command `cmd`: invalid type: null, expected f64"},
      {R"({"parentId":null})", opt, "ok:none"},
      {R"({})", opt, "ok:none"},
      {R"({"parentId":4})", opt, "ok:4"},
      {R"({"parentId":"4"})", opt,
       "err:invalid args `parentId` for command `cmd`: invalid type: string \"4\", expected i64"},
      {R"({"data":[0,255]})", bytes, "ok:2"},
      {R"({"data":[0,256]})", bytes,
       "err:invalid args `data` for command `cmd`: invalid value: integer `256`, expected u8"},
      {R"({"data":"ab"})", bytes,
       "err:invalid args `data` for command `cmd`: invalid type: string \"ab\", expected a sequence"},
      {R"({"serverIds":[]})", list, "ok:0"},
      {R"({"serverIds":[1,"2"]})", list,
       "err:invalid args `serverIds` for command `cmd`: invalid type: string \"2\", expected i64"},
      {R"({"path":""})", text, "ok:"},
      {R"({"path":"a\"b\\c\n"})", text, "ok:a\"b\\c\n"},
      {R"({"path":7})", text,
       "err:invalid args `path` for command `cmd`: invalid type: integer `7`, expected a string"},
      {R"({"path":"x\u0001"})", [](const Args& a) { return s(a.i64("path")); },
       "err:invalid args `path` for command `cmd`: invalid type: string \"x\\u0001\", expected i64"},
      {R"({"id":"x","path":1})", both,
       "err:invalid args `id` for command `cmd`: invalid type: string \"x\", expected i64"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.args, c.read), c.expected) << "arguments: " << c.args;
  }
}

// These numbers are valid JSON grammar but overflow or underflow a double. The readers have to
// quote them as they were written, since no parsed value exists for 1e400, and must still read the
// other keys of the same request.
TEST(ArgsTest, NumbersNoTypeHoldsAreTheBadValueOfTheirKey) {
  // The JSON reader refuses a whole text for one of them; each stays the fault of its own key.
  auto i64 = [](const Args& a) { return s(a.i64("id")); };
  auto f64 = [](const Args& a) { return std::to_string(a.f64("opacity")); };
  // Covers both sides of the rule. With 1e400 under the unread key x the read succeeds, and the
  // string "1e400" under path stays an ordinary string. With the number 1e400 under path, id is
  // read first without trouble and the fault then falls on path.
  auto both = [](const Args& a) {
    a.i64("id");
    return a.text("path");
  };
  auto bytes = [](const Args& a) { return s(static_cast<int64_t>(a.bytes("data").size())); };
  // A fault inside a record is reported under the key of the record. A bad port therefore names
  // server in the text, and only the expectation, u16, tells which kind of field was wrong.
  auto server = [](const Args& a) { return server_input_arg(a, "server").name; };
  // Long enough to prove that quoted numbers are shortened. The cut is at 32 characters including
  // the sign: the positive number keeps 32 digits before the dots, the negative one keeps the
  // minus and 31 digits.
  const std::string digits(5000, '7');
  const std::string prefix = "err:invalid args `id` for command `cmd`: ";
  // The kind is judged before the range, so 1e400 is an invalid type for i64 but an invalid value
  // for f64, where floating point is the right kind. 1e-400 underflows to zero and is quoted as
  // 0.0, not as written. A request that is nothing but 1e400 has no keys, so id is missing.
  const Case cases[] = {
      {R"({"id":1e400})", i64, prefix + "invalid type: floating point `1e400`, expected i64"},
      {R"({"id":-2.5E+999})", i64, prefix + "invalid type: floating point `-2.5E+999`, expected i64"},
      {"{\"id\":" + digits + "}", i64,
       prefix + "invalid value: integer `" + digits.substr(0, 32) + "...`, expected i64"},
      {"{\"id\":-" + digits + "}", i64,
       prefix + "invalid value: integer `-" + digits.substr(0, 31) + "...`, expected i64"},
      {R"({"id":1e-400})", i64, prefix + "invalid type: floating point `0.0`, expected i64"},
      {R"({"opacity":1e400})", f64,
       "err:invalid args `opacity` for command `cmd`: invalid value: floating point `1e400`, expected f64"},
      {R"({"path":"1e400","id":7,"x":1e400})", both, "ok:1e400"},
      {R"({"id":7,"path":1e400})", both,
       "err:invalid args `path` for command `cmd`: invalid type: floating point `1e400`, expected a string"},
      {R"({"data":[1,1e400]})", bytes,
       "err:invalid args `data` for command `cmd`: invalid type: floating point `1e400`, expected u8"},
      {R"({"server":1e400})", server,
       "err:invalid args `server` for command `cmd`: invalid type: floating point `1e400`, expected struct "
       "ServerInput"},
      {R"({"server":{"name":"n","host":"h","port":1e400,"user":"u","auth_type":"p"}})", server,
       "err:invalid args `server` for command `cmd`: invalid type: floating point `1e400`, expected u16"},
      {"1e400", i64, prefix + "command cmd missing required key id"},
  };
  for (const Case& c : cases) {
    // The arguments are cut to 60 characters so that a failing row with 5000 digits does not flood
    // the test output.
    EXPECT_EQ(outcome(c.args, c.read), c.expected) << "arguments: " << c.args.substr(0, 60);
  }
}

TEST(ArgsTest, TextsThatAreNotUnicodeAreTheBadValueOfTheirKey) {
  // A lone surrogate escape (what JSON.stringify writes for one) or bytes that are not UTF-8
  // make the JSON reader refuse the whole text; the fault stays with its own key.
  auto name = [](const Args& a) { return a.text("name"); };
  // Reads name before id, so the row where both are bad reports name. The joined result also shows
  // that a correct surrogate pair is decoded to one character while the number beside it stays
  // readable.
  auto both = [](const Args& a) {
    std::string name = a.text("name");
    return name + "|" + s(a.i64("id"));
  };
  // The fallback none stands only for an absent or null password. A password with a lone surrogate
  // has to throw, otherwise a damaged value would look the same as no value.
  auto opt = [](const Args& a) { return a.opt_text("password").value_or("none"); };
  auto list = [](const Args& a) { return s(static_cast<int64_t>(a.i64_list("serverIds").size())); };
  auto server = [](const Args& a) { return server_input_arg(a, "server").host; };
  auto restored = [](const Args& a) { return restored_group_list_arg(a, "groups").at(0).name; };
  // The escape is six characters of written text, not one character, and it counts that way
  // towards the limit of 32. The expected quote therefore holds the escape, 26 letters x and the
  // dots.
  const std::string long_text = "\\ud800" + std::string(100, 'x');
  // Together with the next constant this frames the quoted text, so a row spells out only what
  // lies between the quotation marks.
  const std::string bad = "err:invalid args `name` for command `cmd`: invalid value: string \"";
  const std::string expected = "\", expected a string of Unicode text";
  // A string with a lone surrogate is quoted as it was written, so the escape for the letter A
  // after it is not decoded. A raw byte that is not UTF-8 has no such spelling and is shown as
  // U+FFFD. When the reader wants a number, the string is already the wrong kind, so the text says
  // invalid type and does not mention Unicode. Bad keys, at the top or inside a record, do not
  // disturb the good keys around them.
  const Case cases[] = {
      {R"({"name":"\ud800X"})", name, bad + "\\ud800X" + expected},
      {R"({"name":"a\udc00"})", name, bad + "a\\udc00" + expected},
      {R"({"name":"\udc00\ud800"})", name, bad + "\\udc00\\ud800" + expected},
      {R"({"name":"\ud800\u0041"})", name, bad + "\\ud800\\u0041" + expected},
      {"{\"name\":\"caf\xE9\"}", name, bad + "caf\uFFFD" + expected},
      {"{\"name\":\"" + long_text + "\"}", name, bad + long_text.substr(0, 32) + "..." + expected},
      {R"({"name":"\ud83d\ude00","id":1})", both, "ok:\U0001F600|1"},
      {R"({"id":1,"name":"ok","other":"\ud800"})", both, "ok:ok|1"},
      {R"({"\ud800":1,"name":"ok","\udc00":2,"id":3})", both, "ok:ok|3"},
      {R"({"name":"\ud800","id":1e400})", both, bad + "\\ud800" + expected},
      {R"({"name":"n","id":"\ud800"})", both,
       "err:invalid args `id` for command `cmd`: invalid type: string \"\\ud800\", expected i64"},
      {R"({"password":"\ud800"})", opt,
       "err:invalid args `password` for command `cmd`: invalid value: string \"\\ud800\", expected a string "
       "of "
       "Unicode text"},
      {R"({"serverIds":[1,"\ud800"]})", list,
       "err:invalid args `serverIds` for command `cmd`: invalid type: string \"\\ud800\", expected i64"},
      {R"({"server":{"name":"n","host":"\ud800","port":1,"user":"u","auth_type":"p"}})", server,
       "err:invalid args `server` for command `cmd`: invalid value: string \"\\ud800\", expected a string of "
       "Unicode text"},
      {R"({"server":"\ud800"})", server,
       "err:invalid args `server` for command `cmd`: invalid type: string \"\\ud800\", expected struct "
       "ServerInput"},
      {R"({"groups":[{"id":1,"name":"\ud800"}]})", restored,
       "err:invalid args `groups` for command `cmd`: invalid value: string \"\\ud800\", expected a string of "
       "Unicode text"},
      {R"({"groups":[{"id":1,"name":"G","\ud800":5}]})", restored, "ok:G"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.args, c.read), c.expected) << "arguments: " << c.args.substr(0, 60);
  }
}

// Where a value sits in the request: under the key read, under one no reader looks up, deep
// inside one, or as a key itself.
std::vector<std::string> placements(const std::string& value) {
  // The order matters to the caller: the first entry puts the value under name, and the later ones
  // leave name readable as x. A new placement under an unread key belongs after the first entry.
  std::vector<std::string> out = {"{\"name\":" + value + "}", "{\"name\":\"x\",\"other\":" + value + "}",
                                  "{\"other\":[1,{\"deep\":" + value + "}],\"name\":\"x\"}"};
  // Only a string can be an object key, so values that do not start with a quotation mark get
  // three placements and strings get four.
  if (value.starts_with('"')) out.push_back("{" + value + ":1,\"name\":\"x\"}");
  return out;
}

// Two groups of values are held against each other. Values that break the JSON grammar make the
// whole request unreadable, wherever they sit. Values that are grammatical but cannot be
// represented harm only the key that holds them.
TEST(ArgsTest, TextsThatAreNotJsonAreRefusedWhicheverKeyHoldsThem) {
  auto name = [](const Args& a) { return a.text("name"); };
  // The same text is expected for all placements, even where name is present with the value x,
  // because a refused request offers no keys at all.
  const std::string missing =
      "err:invalid args `name` for command `cmd`: command cmd missing required key name";
  for (const test::WrittenValue& v : test::not_json_values()) {
    for (const std::string& args : placements(v.json)) {
      // The request is passed through sanitize_utf8 for the message only; outcome gets the raw
      // bytes.
      EXPECT_EQ(outcome(args, name), missing) << v.what << " in " << json::sanitize_utf8(args);
    }
  }
  // What the fallback exists for still reaches the command when no reader looks at it, and is
  // the bad value of the key that is read.
  for (const test::WrittenValue& v : test::unreadable_values()) {
    std::vector<std::string> args = placements(v.json);
    std::string read = outcome(args[0], name);
    // Only the start is checked, since the rest differs by value. The prefix fits both invalid
    // type and invalid value, but not the missing key text, so it proves that the request was
    // readable and name was found.
    EXPECT_TRUE(read.starts_with("err:invalid args `name` for command `cmd`: invalid "))
        << v.what << ": " << read;
    // Starts at 1 because entry 0 holds the bad value under the key being read and was checked
    // above.
    for (size_t i = 1; i < args.size(); ++i) {
      EXPECT_EQ(outcome(args[i], name), "ok:x") << v.what << " in " << json::sanitize_utf8(args[i]);
    }
  }
}

// A record may come as an object, where keys are matched by name, or as an array, where position
// decides and null fills an optional place. The rows fix which fault is reported when a record has
// several.
TEST(RecordReaderTest, ServerInputObjectAndArrayForms) {
  auto server = [](const Args& a) {
    catalogue::ServerInput in = server_input_arg(a, "server");
    return in.name + "|" + in.host + "|" + std::to_string(in.port) + "|" + (in.tunnel.enabled ? "t" : "-") +
           "|" + (in.group_id ? std::to_string(*in.group_id) : "none");
  };
  // Holds the five required fields without braces, so that a row can append optional fields or
  // repeat one. Repeating name with an empty string shows that the last value wins inside records
  // too.
  const std::string base = R"("name":"n","host":"h","port":22,"user":"u","auth_type":"password")";
  const std::string prefix = "err:invalid args `server` for command `cmd`: ";
  // A bad value is reported before a missing field: port 22.5 is named although name and host are
  // absent. Among bad values the first in the text wins, and among missing fields name comes
  // before host whatever the text's order. In the array form a bad element is found before the
  // length is judged, so the three-element row reports the 3. An array of 15 is too short and one
  // of 17 too long, each with its own wording. A null tunnel_enabled reads as false.
  const Case cases[] = {
      {"{}", server, prefix + "command cmd missing required key server"},
      {R"({"server":{"name":"n","port":22,"user":"u","auth_type":"p"}})", server,
       prefix + "missing field `host`"},
      {R"({"server":{"name":"n","host":"h","port":22,"user":"u","authType":"p"}})", server,
       prefix + "missing field `auth_type`"},
      {R"({"server":{"host":"h","port":22,"user":"u","auth_type":"p"}})", server,
       prefix + "missing field `name`"},
      {R"({"server":{"port":22,"user":"u","auth_type":"p"}})", server, prefix + "missing field `name`"},
      {R"({"server":{"host":1,"port":"x","user":"u","auth_type":"p"}})", server,
       prefix + "invalid type: integer `1`, expected a string"},
      {R"({"server":{"port":22.5,"user":"u","auth_type":"p"}})", server,
       prefix + "invalid type: floating point `22.5`, expected u16"},
      {R"({"server":{"port":"22","host":"h","name":"n","user":"u","auth_type":"p"}})", server,
       prefix + "invalid type: string \"22\", expected u16"},
      {R"({"server":{"port":65536,"host":"h","name":"n","user":"u","auth_type":"p"}})", server,
       prefix + "invalid value: integer `65536`, expected u16"},
      {R"({"server":{"name":null,"host":"h","port":1,"user":"u","auth_type":"p"}})", server,
       prefix + "invalid type: null, expected a string"},
      {R"({"server":"x"})", server, prefix + "invalid type: string \"x\", expected struct ServerInput"},
      {R"({"server":null})", server, prefix + "invalid type: null, expected struct ServerInput"},
      {R"({"server":true})", server, prefix + "invalid type: boolean `true`, expected struct ServerInput"},
      {R"({"server":[]})", server, prefix + "invalid length 0, expected struct ServerInput with 16 elements"},
      {("{\"server\":{" + base + R"(,"tunnel_enabled":1}})").c_str(), server,
       prefix + "invalid type: integer `1`, expected a boolean"},
      {("{\"server\":{" + base + R"(,"tunnel_enabled":null,"group_id":-5,"x":{"y":[]}}})").c_str(), server,
       "ok:n|h|22|-|-5"},
      {("{\"server\":{" + base + R"(,"tunnel_enabled":true,"name":""}})").c_str(), server, "ok:|h|22|t|none"},
      {R"({"server":[null,"n","h",22,"u","p",null,null,null,null,null,null,null,null,null,null]})", server,
       "ok:n|h|22|-|none"},
      {R"({"server":[null,"n","h",22,"u","p",null,null,null,null,null,null,null,null,null]})", server,
       prefix + "invalid length 15, expected struct ServerInput with 16 elements"},
      {R"({"server":[null,"n","h",22,"u","p",null,null,null,null,null,null,null,null,null,null,1]})", server,
       prefix + "invalid length 17, expected fewer elements in array"},
      {R"({"server":[null,"n",3,22,"u","p",null,null,null,null,null,null,null,null,null,null]})", server,
       prefix + "invalid type: integer `3`, expected a string"},
      {R"({"server":[null,"n",3]})", server, prefix + "invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.args, c.read), c.expected) << "arguments: " << c.args;
  }
}

// The two records spell their keys differently: a service wants serverId, so server_id counts as
// missing, while a server user wants server_id. Service ports are also not held to u16, as 70000
// passes. The array forms have 9 and 7 places.
TEST(RecordReaderTest, ServiceAndServerUserInputs) {
  auto service = [](const Args& a) {
    catalogue::ServiceInput in = service_input_arg(a, "service");
    return std::to_string(in.server_id) + "|" + in.name + "|" + in.service_type + "|" +
           (in.port ? std::to_string(*in.port) : "none");
  };
  auto user = [](const Args& a) {
    catalogue::ServerUserInput in = server_user_input_arg(a, "user");
    return std::to_string(in.server_id) + "|" + in.label + "|" + (in.password ? *in.password : "none");
  };
  const std::string sp = "err:invalid args `service` for command `cmd`: ";
  const std::string up = "err:invalid args `user` for command `cmd`: ";
  const Case cases[] = {
      {R"({"service":{"server_id":1,"name":"a","serviceType":"web"}})", service,
       sp + "missing field `serverId`"},
      {R"({"service":{"serverId":-5,"name":"a","serviceType":"web","port":70000}})", service,
       "ok:-5|a|web|70000"},
      {R"({"service":[null,1,"a","db",null,null,null,null,null]})", service, "ok:1|a|db|none"},
      {R"({"service":[null,1,"a","db",null,null,null,null]})", service,
       sp + "invalid length 8, expected struct ServiceInput with 9 elements"},
      {R"({"service":5})", service, sp + "invalid type: integer `5`, expected struct ServiceInput"},
      {R"({"user":{"server_id":2,"label":"l","user":"u","auth_type":"key","password":null}})", user,
       "ok:2|l|none"},
      {R"({"user":{"server_id":2,"label":"l","user":"u"}})", user, up + "missing field `auth_type`"},
      {R"({"user":[null,2,"l","u","password","pw",null]})", user, "ok:2|l|pw"},
      {R"({"user":[null,2,"l","u","password","pw",null,null]})", user,
       up + "invalid length 8, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.args, c.read), c.expected) << "arguments: " << c.args;
  }
}

// The output is compared as text and not as parsed JSON, because key order and the spelling of
// nulls are part of what is fixed here.
TEST(RecordWriterTest, FixedKeyOrderNullsAndEscapes) {
  // Just the required fields and the sort order are set. The optional ones stay empty and must be
  // written as null instead of being left out. The name mixes a quote, a backslash, a line break
  // and Korean letters: the first three are escaped, the letters are written as plain UTF-8.
  catalogue::ServerRecord server;
  server.id = -3;
  server.name = "a\"b\\c\nd 서버";
  server.host = "h";
  server.port = 22;
  server.user = "u";
  server.auth_type = "password";
  server.sort_order = -1;
  EXPECT_EQ(record_to_json(server, serialize_server),
            R"({"id":-3,"name":"a\"b\\c\nd 서버","host":"h","port":22,"user":"u","auth_type":"password",)"
            R"("password":null,"key_path":null,"group_id":null,"group_name":null,"sort_order":-1,)"
            R"("tunnel_enabled":false,"tunnel_host":null,"tunnel_port":null,"tunnel_user":null,)"
            R"("tunnel_auth_type":null,"tunnel_password":null,"tunnel_key_path":null})");

  // The third field is the sort order and the fourth the parent, so the child below sorts at 2
  // under group 7, while this group has a null parent.
  catalogue::GroupRecord group{7, "g", 0, std::nullopt};
  catalogue::GroupRecord child{8, "c", 2, 7};
  EXPECT_EQ(
      list_to_json(std::vector{group, child}, serialize_group),
      R"([{"id":7,"name":"g","sort_order":0,"parent_id":null},{"id":8,"name":"c","sort_order":2,"parent_id":7}])");
  // An empty list must be written as an empty array, never as null.
  EXPECT_EQ(list_to_json(std::vector<catalogue::GroupRecord>{}, serialize_group), "[]");

  // The related id and name lists are left empty and come out as empty arrays, unlike the unset
  // optional fields, which come out as null.
  catalogue::ServiceWithNames service;
  service.id = 1;
  service.server_id = 2;
  service.server_name = "s";
  service.name = "n";
  service.service_type = "web";
  EXPECT_EQ(
      record_to_json(service, serialize_service_with_names),
      R"({"id":1,"server_id":2,"server_name":"s","name":"n","service_type":"web","url":null,"host":null,)"
      R"("port":null,"username":null,"notes":null,"sort_order":0,"related_server_ids":[],"related_server_names":[]})");

  // The size is the largest unsigned 64-bit value. If it were written through a signed type it
  // would print as -1, which is a valid value for the modified field next to it.
  sftp::FileEntry entry{"f", "/f", false, 18446744073709551615ULL, -1, "-rw-r--r--", ""};
  EXPECT_EQ(record_to_json(entry, serialize_file_entry),
            R"({"name":"f","path":"/f","is_dir":false,"size":18446744073709551615,"modified":-1,)"
            R"("permissions":"-rw-r--r--","owner":""})");

  // The key path is written as stored; the tilde is not expanded to a home directory.
  catalogue::ServerUserRecord login{5, 6, "l", "u", "key", std::nullopt, std::string("~/k"), 1};
  EXPECT_EQ(
      record_to_json(login, serialize_server_user),
      R"({"id":5,"server_id":6,"label":"l","user":"u","auth_type":"key","password":null,"key_path":"~/k","sort_order":1})");
  EXPECT_EQ(bytes_to_json({0, 255, 7}), "[0,255,7]");
}

TEST(RecordWriterTest, InvalidUtf8InStoredTextBecomesReplacement) {
  // The literal is split after the byte ff because a following b would be read as another hex
  // digit of the escape. The name has two faults, a byte that can never occur in UTF-8 and a
  // three-byte character cut after two bytes, and each becomes one replacement character.
  catalogue::GroupRecord group{1,
                               std::string("a\xff"
                                           "b\xe2\x82"),
                               0, std::nullopt};
  EXPECT_EQ(record_to_json(group, serialize_group),
            "{\"id\":1,\"name\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\",\"sort_order\":0,\"parent_id\":null}");
}

}  // namespace
}  // namespace skelvane::bridge

namespace skelvane::json {
namespace {

TEST(Utf8Test, RepairAndCompletePrefix) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements is part of the contract. A started character that breaks off gives
  // one, however many of its bytes were valid: three bytes of a four-byte character become one
  // mark. Bytes that cannot begin or continue a character give one each, so the encoded surrogate
  // ED A0 80 becomes three, since A0 may not follow ED.
  const std::pair<std::string, std::string> repairs[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xE2\x82"
       "A",
       r + "A"},  // one replacement for the maximal subpart
      {"\xFF\xFE", r + r},
      {"\xC0\xAF", r + r},          // overlong form
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"a\xF0\x9F\x98", "a" + r},   // cut short at the end
  };
  for (const auto& [in, out] : repairs) EXPECT_EQ(sanitize_utf8(in), out);
  // The result is a length in bytes, not characters. An unfinished character at the end is left
  // out, so both cut texts give 2, while the complete three-byte character below counts in full
  // and gives 5.
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82"), 2u);
  EXPECT_EQ(complete_utf8_prefix("ab\xF0\x9F\x98"), 2u);
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(complete_utf8_prefix("ab\xFF"), 3u);  // invalid, not incomplete: left for repair
}

}  // namespace
}  // namespace skelvane::json
