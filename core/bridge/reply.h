// A one-shot reply to one page request. Move-only; may be sent from any thread, exactly once.
// A reply dropped unsent rejects with "receiving on a closed channel", so no request waits forever.
#pragma once

#include <memory>
#include <string>

namespace skelvane::bridge {

// Carries a reply back to whoever asked (the GTK shell, skelvane-console, a test).
class ReplyChannel {
public:
  virtual ~ReplyChannel() = default;
  // `json` is the resolved value (ok) or the rejection value (not ok), as JSON text.
  virtual void send(bool ok, std::string json) = 0;
};

class Reply {
public:
  Reply() = default;
  explicit Reply(std::unique_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void value_json(std::string json);    // resolve with a JSON text
  void null() { value_json("null"); }   // resolve with null
  void text(const std::string& value);  // resolve with a JSON string
  void error(const std::string& text);  // reject with the text as a JSON string
  void reject_null();                   // reject with JSON null
  void forward(bool ok, std::string json) { send(ok, std::move(json)); }  // what a channel got
  bool pending() const { return channel_ != nullptr; }

private:
  void send(bool ok, std::string json);
  std::unique_ptr<ReplyChannel> channel_;
};

}  // namespace skelvane::bridge
