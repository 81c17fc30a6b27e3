#include "lib/scrollback_store.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <set>

#include "lib/interface_storage.h"
#include "util/unique_fd.h"
#include "platform/folder_lock.h"

namespace kavro {
namespace {

using posix::os_error_text;

constexpr std::string_view kSuffix = ".scrollback";
constexpr std::string_view kMagic = "kavro-scrollback 1 ";
constexpr std::size_t kMaxFileName = 255;
// "kavro-scrollback 1 " and two numbers of at most 20 digits each, a blank and a line break.
constexpr std::size_t kMaxHeader = 64;
// A bigger file was not written here.
constexpr std::size_t kMaxFileSize = kMaxHeader + kMaxScrollbackText;

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <class Int>
bool parse_number(std::string_view text, Int& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && last == end;
}

// The folder is private to the user even when something else made it first.
void make_private_folder(const std::string& folder) {
  if (Status made = platform::make_folders(folder); !made) {
    std::fprintf(stderr, "scrollback: %s\n", made.error().c_str());
    return;
  }
  if (::chmod(folder.c_str(), 0700) != 0) {
    std::fprintf(stderr, "scrollback: cannot make %s private: %s\n", folder.c_str(), os_error_text(errno).c_str());
  }
}

}  // namespace

Expected<std::string> scrollback_file_name(std::string_view tab_id) {
  if (tab_id.empty()) return Error{"invalid tab id: empty"};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(tab_id.size() + kSuffix.size());
  for (char c : tab_id) {
    if (plain(c)) {
      name.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      name.push_back('%');
      name.push_back(kHex[byte >> 4]);
      name.push_back(kHex[byte & 0xF]);
    }
  }
  name.append(kSuffix);
  if (name.size() > kMaxFileName) return Error{"invalid tab id: too long"};
  return name;
}

std::string_view newest_text_within(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::size_t cut = text.size() - limit;
  // From cut - 1: a line that starts right at the cut is kept whole.
  if (const std::size_t line_break = text.find('\n', cut - 1); line_break != std::string_view::npos) {
    return text.substr(line_break + 1);
  }
  std::size_t start = cut;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string encode_scrollback(const SavedScrollback& saved) {
  std::string out(kMagic);
  out += std::to_string(saved.saved_at_ms);
  out += ' ';
  out += std::to_string(saved.text.size());
  out += '\n';
  out += saved.text;
  return out;
}

Expected<SavedScrollback> decode_scrollback(std::string_view content) {
  if (content.substr(0, kMagic.size()) != kMagic) return Error{"not a scrollback file"};
  const std::size_t line_end = content.find('\n');
  if (line_end == std::string_view::npos) return Error{"cut short in its header"};
  const std::string_view header = content.substr(kMagic.size(), line_end - kMagic.size());
  const std::size_t space = header.find(' ');
  SavedScrollback saved;
  std::size_t length = 0;
  if (space == std::string_view::npos || !parse_number(header.substr(0, space), saved.saved_at_ms) ||
      !parse_number(header.substr(space + 1), length)) {
    return Error{"a malformed header"};
  }
  const std::string_view text = content.substr(line_end + 1);
  if (length > kMaxScrollbackText) return Error{"longer than " + std::to_string(kMaxScrollbackText) + " bytes"};
  if (text.size() < length) return Error{"cut short"};
  if (text.size() > length) return Error{"longer than its header says"};
  saved.text = std::string(text);
  return saved;
}

ScrollbackStore::ScrollbackStore(std::string folder, Writer writer, Clock now)
    : folder_(std::move(folder)),
      writer_(writer ? std::move(writer) : Writer(write_file_atomically)),
      now_(now ? std::move(now) : Clock(system_ms)) {
  make_private_folder(folder_);
  writer_thread_ = std::thread([this] { run(); });
}

ScrollbackStore::~ScrollbackStore() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_thread_.join();
}

void ScrollbackStore::enqueue(Job job) {
  {
    std::lock_guard lock(mu_);
    if (job.kind == Job::Kind::kSave) {
      // Only the newest text of a tab is worth writing; the jobs queued after the replaced one do not touch
      // this file before it, so the order of what reaches the disk stays the same.
      auto same = std::find_if(queue_.begin(), queue_.end(), [&](const Job& queued) {
        return queued.kind == Job::Kind::kSave && queued.name == job.name;
      });
      if (same != queue_.end() && std::none_of(same + 1, queue_.end(), [](const Job& later) {
            return later.kind != Job::Kind::kSave;
          })) {
        same->content = std::move(job.content);
        for (auto& d : job.done) same->done.push_back(std::move(d));
        return;
      }
    }
    queue_.push_back(std::move(job));
    ++queued_;
  }
  wake_.notify_one();
}

void ScrollbackStore::save(const std::string& tab_id, std::string text, std::function<void(Status)> done) {
  auto name = scrollback_file_name(tab_id);
  if (!name) {
    if (done) done(Status(Error{name.error()}));
    return;
  }
  Job job;
  job.kind = Job::Kind::kSave;
  job.name = std::move(*name);
  if (text.size() > kMaxScrollbackText) text = std::string(newest_text_within(text, kMaxScrollbackText));
  job.content = encode_scrollback({now_(), std::move(text)});
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

void ScrollbackStore::remove(const std::string& tab_id, std::function<void(Status)> done) {
  auto name = scrollback_file_name(tab_id);
  if (!name) {
    if (done) done(Status(Error{name.error()}));
    return;
  }
  Job job;
  job.kind = Job::Kind::kRemove;
  job.name = std::move(*name);
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

void ScrollbackStore::keep_only(const std::vector<std::string>& tab_ids, std::function<void(Status)> done) {
  Job job;
  job.kind = Job::Kind::kKeepOnly;
  for (const auto& id : tab_ids) {
    // An id without a file name has no file to keep.
    if (auto name = scrollback_file_name(id)) job.keep.push_back(std::move(*name));
  }
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

Expected<std::optional<SavedScrollback>> ScrollbackStore::load(const std::string& tab_id) const {
  auto name = scrollback_file_name(tab_id);
  if (!name) return Error{name.error()};
  const std::string path = folder_ + "/" + *name;
  std::string content;
  std::string error;
  switch (read_whole_file(path, content, error, kMaxFileSize, false)) {
    case FileRead::kMissing:
      return std::optional<SavedScrollback>();
    case FileRead::kFailed:
      std::fprintf(stderr, "scrollback: %s is not restored: %s\n", path.c_str(), error.c_str());
      return std::optional<SavedScrollback>();
    case FileRead::kOk:
      break;
  }
  auto saved = decode_scrollback(content);
  if (!saved) {
    std::fprintf(stderr, "scrollback: %s is not restored: %s\n", path.c_str(), saved.error().c_str());
    return std::optional<SavedScrollback>();
  }
  return std::optional<SavedScrollback>(std::move(*saved));
}

void ScrollbackStore::flush() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = queued_;
  done_cv_.wait(lock, [&] { return finished_ >= target; });
}

Status ScrollbackStore::run_job(const Job& job) {
  switch (job.kind) {
    case Job::Kind::kSave:
      return writer_(folder_ + "/" + job.name, job.content);
    case Job::Kind::kRemove: {
      const std::string path = folder_ + "/" + job.name;
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Error{"cannot remove " + path + ": " + os_error_text(errno)};
      }
      return ok_status();
    }
    case Job::Kind::kKeepOnly: {
      const std::set<std::string> keep(job.keep.begin(), job.keep.end());
      DIR* dir = ::opendir(folder_.c_str());
      if (dir == nullptr) {
        if (errno == ENOENT) return ok_status();
        return Error{"cannot list " + folder_ + ": " + os_error_text(errno)};
      }
      std::vector<std::string> stale;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const bool unfinished = name.find(std::string(kSuffix) + ".tmp.") != std::string::npos;
        const bool saved = name.size() > kSuffix.size() &&
                           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
        if (unfinished || (saved && keep.count(name) == 0)) stale.push_back(name);
      }
      ::closedir(dir);
      for (const auto& name : stale) ::unlink((folder_ + "/" + name).c_str());
      return ok_status();
    }
  }
  return ok_status();
}

void ScrollbackStore::run() {
  ::pthread_setname_np(::pthread_self(), "kavro-scrollbk");
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued has run
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Status status = run_job(job);
    if (!status) std::fprintf(stderr, "scrollback: %s\n", status.error().c_str());
    for (auto& done : job.done) done(status);
    lock.lock();
    ++finished_;
    done_cv_.notify_all();
  }
}

}  // namespace kavro
