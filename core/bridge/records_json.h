// The catalogue records and file entries across the bridge: input records read from the page's
// JSON (object by key or array by position), output records written with their fixed key order.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.h"
#include "catalogue/records.h"
#include "sftp/file_entry.h"

namespace skelvane::bridge {

// Record arguments: the record under `key`, or throws ArgError with the argument error text.
catalogue::ServerInput server_input_arg(const Args& args, std::string_view key);
catalogue::ServiceInput service_input_arg(const Args& args, std::string_view key);
catalogue::ServerUserInput server_user_input_arg(const Args& args, std::string_view key);
// A list of records under `key` (a JSON array); the error names `key`, not the element.
std::vector<catalogue::ServerInput> server_input_list_arg(const Args& args, std::string_view key);
std::vector<catalogue::RestoredGroup> restored_group_list_arg(const Args& args, std::string_view key);

// The readers on a JSON value: the record, or throws Error with the reader's message.
catalogue::ServerInput server_input_from_json(const nlohmann::json& value);
catalogue::ServiceInput service_input_from_json(const nlohmann::json& value);
catalogue::ServerUserInput server_user_input_from_json(const nlohmann::json& value);
// `id`, `name` (required), `parent_id` (optional); or an array of exactly these 3.
catalogue::RestoredGroup restored_group_from_json(const nlohmann::json& value);

void serialize_group(std::string& out, const catalogue::GroupRecord& r);
void serialize_server(std::string& out, const catalogue::ServerRecord& r);
void serialize_service(std::string& out, const catalogue::ServiceRecord& r);
void serialize_service_with_names(std::string& out, const catalogue::ServiceWithNames& r);
void serialize_server_user(std::string& out, const catalogue::ServerUserRecord& r);
void serialize_file_entry(std::string& out, const sftp::FileEntry& r);

// One record's reply text.
template <typename R, typename F>
std::string record_to_json(const R& record, F serialize) {
  std::string out;
  serialize(out, record);
  return out;
}

// A list of records: "[" objects separated by "," "]".
template <typename R, typename F>
std::string list_to_json(const std::vector<R>& records, F serialize) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i) out.push_back(',');
    serialize(out, records[i]);
  }
  out.push_back(']');
  return out;
}

// Bytes as a JSON array of numbers 0..255.
std::string bytes_to_json(const std::vector<uint8_t>& bytes);

}  // namespace skelvane::bridge
