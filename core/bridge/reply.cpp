/*
 * Passes every outcome through send, which empties channel_ before it calls the channel. A later
 * send, or the destructor, then finds no channel and does nothing, which is what limits a reply to
 * one answer.
 */
#include "bridge/reply.h"

#include "common/json_text.h"

namespace skelvane::bridge {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The request this reply still owed is rejected before its channel is replaced.
    if (channel_) send(false, json::quote("receiving on a closed channel"));
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Reply::~Reply() {
  if (channel_) send(false, json::quote("receiving on a closed channel"));
}

void Reply::send(bool ok, std::string json) {
  if (!channel_) return;
  auto channel = std::move(channel_);
  channel->send(ok, std::move(json));
}

void Reply::value_json(std::string json) { send(true, std::move(json)); }
void Reply::text(const std::string& value) { send(true, json::quote(value)); }
void Reply::error(const std::string& text) { send(false, json::quote(text)); }
void Reply::reject_null() { send(false, "null"); }

}  // namespace skelvane::bridge
