#pragma once
// Small rules of the page's side of the host: which URLs may leave for the system's handler, and what
// content type an asset is served with.
#include <string>
#include <string_view>

namespace kavro {

// Only http:, https:, mailto: and tel: (scheme compared without regard to case), and only printable ASCII.
bool url_may_be_opened(std::string_view url);

// The URL as it goes to the system's handler: a mailto: link keeps only the fields that make a message
// (to, cc, bcc, subject, body, in-reply-to); attachments and anything else a mail program might act on are
// dropped. Other URLs are unchanged.
std::string url_to_open(std::string_view url);

// The content type of an asset path, by its extension.
std::string content_type_for(std::string_view path);

}  // namespace kavro
