#pragma once
// How the host of a link is shown to the user before it opens. A link's target comes from terminal output or
// the sponsored feed, so an internationalised label is shown in Unicode only when ICU's spoof checker and the
// browsers' display rules find nothing that could pass it off as another host; otherwise the whole host is
// shown in its ASCII (`xn--`) form, with a warning.
//
// Pure CPU work on one bounded string: any thread may call it (ICU's checks are thread-safe once set up).
#include <cstddef>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace kavro {

struct ShownHost {
  std::string host;   // what the user is shown: Unicode labels, or the ASCII form exactly as given
  bool warn = false;  // an internationalised label is kept in ASCII because its Unicode form could deceive
};

// Far longer than any host that resolves (253); the bound on the work done for one call.
inline constexpr std::size_t kMaxLinkHostBytes = 1024;

// `ascii_host` is a host as a URL parser writes it (ASCII, punycode labels). Errors: "host name too long",
// "not an ASCII host name".
Expected<ShownHost> shown_link_host(std::string_view ascii_host);

}  // namespace kavro
