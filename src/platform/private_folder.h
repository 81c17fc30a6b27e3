#pragma once
// A folder only this user can enter, for files the program hands to the processes it starts.
#include <string>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace kavro::platform {

// `files` are (relative path, text). The folder `name` under the user's runtime folder (else a folder of
// this user's under /tmp), each level 0700 and checked to be this user's own, with the files written
// anew; its absolute path.
Expected<std::string> write_private_folder(const std::string& name,
                                           const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace kavro::platform
