// Terminal output is sent under credit: a session stops reading its pseudo terminal while too
// much of its output is unacknowledged. A receipt travels with each "pty-output" event and gives
// its share back when it is destroyed, so output that is dropped or reaches nobody who
// acknowledges never holds a session up; a receiver that acknowledges later releases it instead.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace skelvane {

// The side that lent the credit (a session's output flow).
class OutputCredit {
public:
  virtual ~OutputCredit() = default;
  // `chars` UTF-16 code units of output were shown or dropped. Any thread.
  virtual void acknowledge(uint64_t chars) = 0;
};

class OutputReceipt {
public:
  OutputReceipt() = default;
  OutputReceipt(std::shared_ptr<OutputCredit> credit, uint64_t chars)
      : credit_(std::move(credit)), chars_(chars) {}
  OutputReceipt(OutputReceipt&& other) noexcept
      : credit_(std::move(other.credit_)), chars_(std::exchange(other.chars_, 0)) {}
  OutputReceipt& operator=(OutputReceipt&& other) noexcept {
    if (this != &other) {
      settle();
      credit_ = std::move(other.credit_);
      chars_ = std::exchange(other.chars_, 0);
    }
    return *this;
  }
  OutputReceipt(const OutputReceipt&) = delete;
  OutputReceipt& operator=(const OutputReceipt&) = delete;
  ~OutputReceipt() { settle(); }

  uint64_t chars() const { return chars_; }
  // Takes over `other`'s share when both were lent by the same side; false (and nothing taken)
  // otherwise.
  bool absorb(OutputReceipt& other) {
    if (credit_ != other.credit_) return false;
    chars_ += std::exchange(other.chars_, 0);
    other.credit_.reset();
    return true;
  }
  // Gives the share back now.
  void settle() {
    if (credit_ && chars_) credit_->acknowledge(chars_);
    credit_.reset();
    chars_ = 0;
  }
  // The receiver took the output and acknowledges it itself (the page, by command).
  void release() {
    credit_.reset();
    chars_ = 0;
  }

private:
  std::shared_ptr<OutputCredit> credit_;
  uint64_t chars_ = 0;
};

}  // namespace skelvane
