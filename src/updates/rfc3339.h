#pragma once
#include <string_view>

namespace kavro::updates {

// An RFC 3339 date-time: "2024-02-29T13:05:09.5+01:00", "…Z"; 'T'/'Z' in either case and a space for
// 'T' as the RFC allows; the calendar is checked (leap years), a leap second is accepted.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace kavro::updates
