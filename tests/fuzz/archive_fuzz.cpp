// Any bytes as a downloaded ZIP: unpacking never crashes, and whatever it leaves stays in its folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "updates/archive.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch_root() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::updates;
  static const fs::path root = scratch_root();
  std::string pattern = (root / "kavro-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path sandbox = pattern;
  const fs::path into = sandbox / "in";
  fs::create_directory(into);

  ExtractLimits limits;
  limits.max_entries = 64;
  limits.max_bytes = 1 << 20;
  (void)extract_zip({data, size}, into, limits);

  // Nothing beside the folder, and no link in it that points out of it.
  for (const auto& entry : fs::directory_iterator(sandbox)) {
    if (entry.path() != into) std::abort();
  }
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    if (entry.is_symlink()) {
      const std::string link = fs::relative(entry.path(), into).string();
      if (!link_stays_inside(link, fs::read_symlink(entry.path()).string())) std::abort();
    } else if (!entry.is_regular_file() && !entry.is_directory()) {
      std::abort();
    }
  }
  std::error_code ignored;
  fs::remove_all(sandbox, ignored);
  return 0;
}
