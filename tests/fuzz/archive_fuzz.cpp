// Any bytes as a downloaded ZIP: unpacking never crashes, and whatever it leaves stays in its folder:
// nothing is written beside it, no link is made (a link can point anywhere, so the check is on where each
// entry really is, not on its name), and no file has a second name.
#include <stdlib.h>
#include <sys/stat.h>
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

  for (const auto& entry : fs::directory_iterator(sandbox)) {
    if (entry.path() != into) std::abort();
  }
  const fs::path real_into = fs::canonical(into);
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) std::abort();
    if (S_ISLNK(st.st_mode)) std::abort();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) std::abort();
    if (S_ISREG(st.st_mode) && st.st_nlink != 1) std::abort();
    // Where it really is, every link above it followed.
    const std::string real = fs::canonical(entry.path()).string();
    if (real.compare(0, real_into.string().size() + 1, real_into.string() + "/") != 0) std::abort();
  }
  std::error_code ignored;
  fs::remove_all(sandbox, ignored);
  return 0;
}
