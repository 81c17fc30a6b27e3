/*
 * Checks a date-time by consuming it from the left through a small cursor. Successful matches
 * remove their characters, so the order of calls in the conditions is the grammar itself, and
 * short-circuiting stops at the first mismatch.
 */
#include "updates/rfc3339.h"

namespace kavro::updates {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Exactly `width` digits in [low, high].
  bool number(std::size_t width, int low, int high, int* out = nullptr) {
    if (s_.size() < width) return false;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (s_[i] < '0' || s_[i] > '9') return false;
      value = value * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(width);
    if (out != nullptr) *out = value;
    // The range is tested after the digits are consumed and *out is written, so a false result
    // leaves the reader moved on; the caller gives up then.
    return value >= low && value <= high;
  }

  bool one_of(std::string_view chars) {
    if (s_.empty() || chars.find(s_.front()) == std::string_view::npos) return false;
    s_.remove_prefix(1);
    return true;
  }

  bool digits() {
    std::size_t n = 0;
    while (n < s_.size() && s_[n] >= '0' && s_[n] <= '9') ++n;
    s_.remove_prefix(n);
    return n > 0;
  }

  bool peek(char c) const { return !s_.empty() && s_.front() == c; }
  bool done() const { return s_.empty(); }

 private:
  std::string_view s_;
};

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must already be within 1 to 12, as it indexes the table. February has 29 days in
  // 2000 but 28 in 1900.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  Reader r(text);
  int year = 0;
  int month = 0;
  int day = 0;
  // The day is compared with its month last, once year and month are known: 2023-02-29 passes the
  // 1 to 31 range and fails here.
  if (!r.number(4, 0, 9999, &year) || !r.one_of("-") || !r.number(2, 1, 12, &month) || !r.one_of("-") ||
      !r.number(2, 1, 31, &day) || day > days_in_month(year, month)) {
    return false;
  }
  if (!r.one_of("Tt ") || !r.number(2, 0, 23) || !r.one_of(":") || !r.number(2, 0, 59) || !r.one_of(":") ||
      !r.number(2, 0, 60)) {
    return false;
  }
  // A fraction is optional, but a '.' needs at least one digit after it.
  if (r.peek('.') && (!r.one_of(".") || !r.digits())) return false;
  if (r.one_of("Zz")) return r.done();
  return r.one_of("+-") && r.number(2, 0, 23) && r.one_of(":") && r.number(2, 0, 59) && r.done();
}

}  // namespace kavro::updates
