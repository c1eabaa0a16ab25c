// Catalogue input records read from JSON, and the output records written with their fixed
// key order. Input: an object is read key by key in ascending byte order of its keys (unknown
// keys skipped), then required fields checked in field order; an array is read by position
// and must hold exactly one element per field.
#include "bridge/records_json.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "bridge/unreadable_values.h"
#include "common/json_text.h"

namespace skelvane::bridge {

using Json = nlohmann::json;
using namespace skelvane::catalogue;

namespace {

// One row of a record's field table. The order of the rows counts: it is the position of each
// field when the record comes as an array, and the order in which missing fields are looked for
// when it comes as an object.
template <typename R>
struct Field {
  std::string_view key;
  bool required;
  // Reads the value into the record; throws Error with the reader's message.
  std::function<void(const Json&, R&)> read;
};

// Field readers by type. An optional field takes null as "not given".
template <typename R, typename T>
std::function<void(const Json&, R&)> req(T R::*member, T (*reader)(const Json&)) {
  // Null gets no special treatment here: it goes to the reader like any other value, unlike in opt
  // below.
  return [member, reader](const Json& v, R& r) { r.*member = reader(v); };
}
template <typename R, typename T>
std::function<void(const Json&, R&)> opt(std::optional<T> R::*member, T (*reader)(const Json&)) {
  // Null never reaches the reader, so the same reader serves required and optional fields.
  return [member, reader](const Json& v, R& r) {
    if (v.is_null()) {
      r.*member = std::nullopt;
    } else {
      r.*member = reader(v);
    }
  };
}

// The same for a field of the record's jump host.
template <typename R, typename T>
std::function<void(const Json&, R&)> opt_jump(std::optional<T> connection::JumpHost::*member,
                                              T (*reader)(const Json&)) {
  // R appears only in the returned function type, not in the parameters, so callers have to name
  // it, as in opt_jump<ServerInput>(...). The record type must have a `tunnel` member.
  return [member, reader](const Json& v, R& r) {
    if (v.is_null()) {
      r.tunnel.*member = std::nullopt;
    } else {
      r.tunnel.*member = reader(v);
    }
  };
}

// All the values are read before any missing field is reported, so a bad value wins over an absent
// key. With several bad values, the key that sorts first is reported: a bad "host" before a bad
// "port", wherever they stand in the text.
template <typename R>
R from_object(const Json& object, const std::vector<Field<R>>& fields) {
  // Value-initialised, so an optional field whose key is absent keeps the default of its type.
  R record{};
  std::vector<bool> given(fields.size(), false);
  for (auto it = object.begin(); it != object.end(); ++it) {  // std::map: ascending byte order
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == it.key()) {
        fields[i].read(it.value(), record);
        // A required key counts as given even when it holds null, since its reader has already
        // accepted that value or thrown. For an optional field the flag has no effect on the check
        // below.
        given[i] = !it.value().is_null() || fields[i].required;
        break;
      }
    }
  }
  // The first gap in table order is the one reported: an empty object read as ServerInput gives
  // "missing field `name`", because `id` before it is optional.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !given[i]) {
      throw Error("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return record;
}

// Optional fields need their place here too, with null for "not given". For RestoredGroup,
// [1,"a",null] is read with no parent, while [1,"a"] fails with "invalid length 2, expected struct
// RestoredGroup with 3 elements".
template <typename R>
R from_array(const Json& array, const std::vector<Field<R>>& fields, std::string_view name) {
  R record{};
  size_t length = array.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i >= length) {
      throw Error("invalid length " + std::to_string(length) + ", expected struct " + std::string(name) +
                  " with " + std::to_string(fields.size()) + " elements");
    }
    // Elements are read before the length is known to fit, so a bad element is reported ahead of a
    // list that is too short or too long.
    fields[i].read(array[i], record);
  }
  // Checked only after every field was read: four elements for RestoredGroup fail here although
  // the first three were fine.
  if (length > fields.size()) {
    throw Error("invalid length " + std::to_string(length) + ", expected fewer elements in array");
  }
  return record;
}

// A marker for an unreadable number or text is itself a JSON object. Without the is_marker test it
// would be read as a record with one unknown key and reported as a missing field; this way it
// falls through to the type error, where describe words it.
template <typename R>
R from_json(const Json& value, const std::vector<Field<R>>& fields, std::string_view name) {
  if (value.is_object() && !is_marker(value)) return from_object(value, fields);
  if (value.is_array()) return from_array(value, fields, name);
  throw Error("invalid type: " + describe(value) + ", expected struct " + std::string(name));
}

// The table is built on first use and then shared by all calls. Commands may run on threads of
// their own, which is fine because a function's static is initialised by one thread while others
// wait, and the table is const afterwards. Null for tunnel_enabled reads as false, so that key
// behaves like an optional one although the record holds a plain bool.
const std::vector<Field<ServerInput>>& server_fields() {
  static const std::vector<Field<ServerInput>> fields = {
      {"id", false, opt(&ServerInput::id, read::i64)},
      {"name", true, req(&ServerInput::name, read::text)},
      {"host", true, req(&ServerInput::host, read::text)},
      {"port", true, req(&ServerInput::port, read::u16)},
      {"user", true, req(&ServerInput::user, read::text)},
      {"auth_type", true, req(&ServerInput::auth_type, read::text)},
      {"password", false, opt(&ServerInput::password, read::text)},
      {"key_path", false, opt(&ServerInput::key_path, read::text)},
      {"group_id", false, opt(&ServerInput::group_id, read::i64)},
      {"tunnel_enabled", false,
       [](const Json& v, ServerInput& r) { r.tunnel.enabled = !v.is_null() && read::boolean(v); }},
      {"tunnel_host", false, opt_jump<ServerInput>(&connection::JumpHost::host, read::text)},
      {"tunnel_port", false, opt_jump<ServerInput>(&connection::JumpHost::port, read::u16)},
      {"tunnel_user", false, opt_jump<ServerInput>(&connection::JumpHost::user, read::text)},
      {"tunnel_auth_type", false, opt_jump<ServerInput>(&connection::JumpHost::auth_type, read::text)},
      {"tunnel_password", false, opt_jump<ServerInput>(&connection::JumpHost::password, read::text)},
      {"tunnel_key_path", false, opt_jump<ServerInput>(&connection::JumpHost::key_path, read::text)},
  };
  return fields;
}

// The keys serverId and serviceType differ from the server_id and service_type that
// serialize_service writes. Unknown keys are skipped, so an object with the written spelling fails
// with "missing field `serverId`".
const std::vector<Field<ServiceInput>>& service_fields() {
  static const std::vector<Field<ServiceInput>> fields = {
      {"id", false, opt(&ServiceInput::id, read::i64)},
      {"serverId", true, req(&ServiceInput::server_id, read::i64)},
      {"name", true, req(&ServiceInput::name, read::text)},
      {"serviceType", true, req(&ServiceInput::service_type, read::text)},
      {"url", false, opt(&ServiceInput::url, read::text)},
      {"host", false, opt(&ServiceInput::host, read::text)},
      {"port", false, opt(&ServiceInput::port, read::i64)},
      {"username", false, opt(&ServiceInput::username, read::text)},
      {"notes", false, opt(&ServiceInput::notes, read::text)},
  };
  return fields;
}

// The required keys here are spelled with underscores, as in the server table and unlike serverId
// in the service table.
const std::vector<Field<ServerUserInput>>& server_user_fields() {
  static const std::vector<Field<ServerUserInput>> fields = {
      {"id", false, opt(&ServerUserInput::id, read::i64)},
      {"server_id", true, req(&ServerUserInput::server_id, read::i64)},
      {"label", true, req(&ServerUserInput::label, read::text)},
      {"user", true, req(&ServerUserInput::user, read::text)},
      {"auth_type", true, req(&ServerUserInput::auth_type, read::text)},
      {"password", false, opt(&ServerUserInput::password, read::text)},
      {"key_path", false, opt(&ServerUserInput::key_path, read::text)},
  };
  return fields;
}

const std::vector<Field<RestoredGroup>>& restored_group_fields() {
  static const std::vector<Field<RestoredGroup>> fields = {
      {"id", true, req(&RestoredGroup::id, read::i64)},
      {"name", true, req(&RestoredGroup::name, read::text)},
      {"parent_id", false, opt(&RestoredGroup::parent_id, read::i64)},
  };
  return fields;
}

// One bad element fails the whole list, and no partly filled list gets out. R stands only in the
// result type, so callers name it, while F is deduced from the reader they pass.
template <typename R, typename F>
std::vector<R> record_list_arg(const Args& args, std::string_view key, F from) {
  const Json& value = args.require(key);
  try {
    // Thrown inside the try so that it too is turned into an argument error under `key`.
    if (!value.is_array()) throw Error("invalid type: " + describe(value) + ", expected a sequence");
    std::vector<R> out;
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(from(element));
    return out;
  } catch (const ArgError&) {
    // An ArgError already carries the full argument text; handing it to fail would wrap it a
    // second time. This handler has to stay ahead of the one for Error.
    throw;
  } catch (const Error& e) {
    args.fail(key, e.what());
  }
}

// Works as record_list_arg does for a single record. It relies on args.fail not returning, because
// that path has no record to give back.
template <typename R, typename F>
R record_arg(const Args& args, std::string_view key, F from) {
  const Json& value = args.require(key);
  try {
    return from(value);
  } catch (const ArgError&) {
    throw;
  } catch (const Error& e) {
    args.fail(key, e.what());
  }
}

}  // namespace

// The name passed here ends up in the error text the page receives, as in "expected struct
// ServerInput".
ServerInput server_input_from_json(const Json& v) { return from_json(v, server_fields(), "ServerInput"); }
ServiceInput service_input_from_json(const Json& v) { return from_json(v, service_fields(), "ServiceInput"); }
ServerUserInput server_user_input_from_json(const Json& v) {
  return from_json(v, server_user_fields(), "ServerUserInput");
}

RestoredGroup restored_group_from_json(const Json& v) {
  return from_json(v, restored_group_fields(), "RestoredGroup");
}

std::vector<ServerInput> server_input_list_arg(const Args& args, std::string_view key) {
  return record_list_arg<ServerInput>(args, key, server_input_from_json);
}
std::vector<RestoredGroup> restored_group_list_arg(const Args& args, std::string_view key) {
  return record_list_arg<RestoredGroup>(args, key, restored_group_from_json);
}

ServerInput server_input_arg(const Args& args, std::string_view key) {
  return record_arg<ServerInput>(args, key, server_input_from_json);
}
ServiceInput service_input_arg(const Args& args, std::string_view key) {
  return record_arg<ServiceInput>(args, key, service_input_from_json);
}
ServerUserInput server_user_input_arg(const Args& args, std::string_view key) {
  return record_arg<ServerUserInput>(args, key, server_user_input_from_json);
}

// ---- Output records ----

namespace {

// Writes the members of one object in the order they are added.
class ObjectWriter {
public:
  // The braces follow the writer's lifetime: the text is complete only once the writer is
  // destroyed. The serialize functions below keep it as a local, so the closing brace is in place
  // when they return. Output is appended, which lets list_to_json put many objects into one
  // string.
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }

  // The key is copied without escaping, so it must hold no quote, backslash or control character.
  // Every key needs exactly one value after it; put keeps the two together.
  ObjectWriter& key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(k);
    out_.append("\":");
    return *this;
  }
  void value(std::string_view s) { json::append_string(out_, s); }
  void value(int64_t n) { out_.append(std::to_string(n)); }
  void value(uint64_t n) { out_.append(std::to_string(n)); }
  void value(int32_t n) { out_.append(std::to_string(n)); }
  void value(uint16_t n) { out_.append(std::to_string(n)); }
  // A string literal passed to value or put would land here and be written as true, since C++
  // prefers pointer to bool over a conversion to string_view. Pass a std::string or a string_view
  // instead.
  void value(bool b) { out_.append(b ? "true" : "false"); }
  // An empty optional still writes its key with null, so every object of a kind has the same keys.
  template <typename T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      out_.append("null");
    }
  }
  // Each element goes back through the overloads, so a list of numbers and a list of strings share
  // this code; an empty list gives [].
  template <typename T>
  void value(const std::vector<T>& list) {
    out_.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out_.push_back(',');
      value(list[i]);
    }
    out_.push_back(']');
  }
  void value(const std::string& s) { value(std::string_view(s)); }

  template <typename T>
  ObjectWriter& put(std::string_view k, const T& v) {
    key(k);
    value(v);
    return *this;
  }

private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void serialize_group(std::string& out, const GroupRecord& r) {
  ObjectWriter w(out);
  w.put("id", r.id).put("name", r.name).put("sort_order", r.sort_order).put("parent_id", r.parent_id);
}

// The jump host's fields are written flat with a tunnel_ prefix, under the same names that
// server_fields reads, and not as a nested object.
void serialize_server(std::string& out, const ServerRecord& r) {
  ObjectWriter w(out);
  w.put("id", r.id).put("name", r.name).put("host", r.host).put("port", r.port).put("user", r.user);
  w.put("auth_type", r.auth_type).put("password", r.password).put("key_path", r.key_path);
  w.put("group_id", r.group_id).put("group_name", r.group_name).put("sort_order", r.sort_order);
  w.put("tunnel_enabled", r.tunnel.enabled)
      .put("tunnel_host", r.tunnel.host)
      .put("tunnel_port", r.tunnel.port);
  w.put("tunnel_user", r.tunnel.user).put("tunnel_auth_type", r.tunnel.auth_type);
  w.put("tunnel_password", r.tunnel.password).put("tunnel_key_path", r.tunnel.key_path);
}

void serialize_service(std::string& out, const ServiceRecord& r) {
  ObjectWriter w(out);
  w.put("id", r.id).put("server_id", r.server_id).put("name", r.name).put("service_type", r.service_type);
  w.put("url", r.url).put("host", r.host).put("port", r.port).put("username", r.username);
  w.put("notes", r.notes).put("sort_order", r.sort_order).put("related_server_ids", r.related_server_ids);
}

void serialize_service_with_names(std::string& out, const ServiceWithNames& r) {
  ObjectWriter w(out);
  w.put("id", r.id).put("server_id", r.server_id).put("server_name", r.server_name).put("name", r.name);
  w.put("service_type", r.service_type).put("url", r.url).put("host", r.host).put("port", r.port);
  w.put("username", r.username).put("notes", r.notes).put("sort_order", r.sort_order);
  w.put("related_server_ids", r.related_server_ids).put("related_server_names", r.related_server_names);
}

void serialize_server_user(std::string& out, const ServerUserRecord& r) {
  ObjectWriter w(out);
  w.put("id", r.id).put("server_id", r.server_id).put("label", r.label).put("user", r.user);
  w.put("auth_type", r.auth_type).put("password", r.password).put("key_path", r.key_path);
  w.put("sort_order", r.sort_order);
}

void serialize_file_entry(std::string& out, const sftp::FileEntry& r) {
  ObjectWriter w(out);
  w.put("name", r.name).put("path", r.path).put("is_dir", r.is_dir).put("size", r.size);
  w.put("modified", r.modified).put("permissions", r.permissions).put("owner", r.owner);
}

// Reserves four characters a byte, three digits and a comma at most, plus the two brackets, so the
// string does not grow while it is filled. The bytes 0 and 255 give [0,255], 7 characters of the
// 10 reserved. to_string takes each byte as an int and so writes digits, not a character.
std::string bytes_to_json(const std::vector<uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    out.append(std::to_string(bytes[i]));
  }
  out.push_back(']');
  return out;
}

}  // namespace skelvane::bridge
