#pragma once
// Named pipes planted where files are expected. A reader that waits for a writer (a fault) is let go by
// `finished_or_released`, so its test fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

namespace kavro::test {

class PlantedFifo {
 public:
  explicit PlantedFifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
  }
  PlantedFifo(const PlantedFifo&) = delete;
  PlantedFifo& operator=(const PlantedFifo&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// True when `finished` holds within a generous while. Otherwise writers open and close the pipes until it
// does, which ends every wait to open one (and every read of one), and the answer is false.
inline bool finished_or_released(const std::function<bool()>& finished, const std::vector<std::string>& pipes) {
  if (wait_until_true(finished)) return true;
  while (!finished()) {
    for (const std::string& pipe : pipes) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace kavro::test
