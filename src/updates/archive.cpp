/*
 * Unpacks a zip held in memory into an existing folder and lists the files it wrote. Each entry's
 * name is first reduced to a plain relative path by contained_path, then its type and uniqueness
 * are checked, and only then is anything created for it. Limits on entries and on unpacked bytes
 * apply to the archive as a whole. The first failure ends the work with an error, and entries
 * already unpacked stay in the folder.
 */
#include "updates/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>

#include "updates/http.h"

namespace kavro::updates {
namespace {

// Reader and writer handles are freed by different libarchive calls, hence two deleters; the early
// returns in extract_zip rely on them.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_error(archive* a) {
  // libarchive gives null when no error text is set, and a std::string must not be built from
  // null.
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// Lexical normalisation below a root: "." dropped, ".." pops, climbing above the root fails.
std::optional<std::vector<std::string_view>> normalised_parts(std::string_view path) {
  // The parts are views into the caller's path, so they must be joined before that text goes away.
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "/") + std::string(p);
  return s;
}

Error entry_error(std::string_view path, std::string_view what) {
  return Error{"The archive entry `" + std::string(path) + "` " + std::string(what)};
}

}  // namespace

bool looks_like_zip(std::span<const std::uint8_t> data) {
  // A local file header, or the end record of an empty archive.
  return data.size() >= 4 && data[0] == 'P' && data[1] == 'K' &&
         ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6));
}

// Gives the path in one normal spelling, "./a//b/" as "a/b", or nothing when it is empty, absolute
// or has a ".." part. An entry such as "./" gives an empty string, which means the folder itself
// and is not a failure.
std::optional<std::string> contained_path(std::string_view entry_path) {
  if (entry_path.empty() || entry_path.front() == '/') return std::nullopt;
  // Any "..", even one that would come back down, is refused: archives of real packages never need it.
  std::string_view rest = entry_path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    // Whole components are compared, so "a/../b" is refused while a file named "..a" passes.
    if (rest.substr(0, slash) == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  auto parts = normalised_parts(entry_path);
  if (!parts) return std::nullopt;
  return joined(*parts);
}

Expected<std::vector<std::string>> extract_zip(std::span<const std::uint8_t> data, const std::filesystem::path& into,
                                               const ExtractLimits& limits) {
  // Links above the folder (a linked /tmp) would trip the symlink guard, so work on the real path.
  std::error_code ec;
  // canonical fails on a path that does not exist, so the caller must have created the folder.
  const std::filesystem::path folder = std::filesystem::canonical(into, ec);
  if (ec) return Error{"The archive could not be unpacked: " + ec.message()};
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return Error{"the archive reader could not be created"};
  archive_read_support_format_zip(reader.get());
  // Second line of defence behind the checks below: never write through a link, never accept "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return Error{"invalid updater binary format: " + archive_error(reader.get())};
  }

  std::vector<std::string> files;
  std::set<std::string> names;  // as unpacked: "a/b" and "./a//b" are one name
  std::size_t entries = 0;
  std::uint64_t written = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return Error{"invalid updater binary format: " + archive_error(reader.get())};
    }
    // Counted before the entry is looked at, so folders and skipped entries count too; exactly
    // max_entries is still accepted.
    if (++entries > limits.max_entries) {
      return Error{"The archive holds more than " + std::to_string(limits.max_entries) + " entries"};
    }
    const char* raw_name = archive_entry_pathname(entry);
    // A missing name becomes the empty string, which contained_path refuses.
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto path = contained_path(name);
    if (!path) return entry_error(name, "leads outside its folder");
    if (path->empty()) continue;  // the folder itself

    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      return entry_error(name, "is a link; an update archive may hold none");
    }
    if (type != AE_IFREG && type != AE_IFDIR) return entry_error(name, "is neither a file nor a folder");
    // The normalised name is compared, so a folder "a/" and a file "a" clash as well, and no entry
    // can replace an earlier one.
    if (!names.insert(*path).second) return entry_error(name, "appears twice in the archive");

    archive_entry_set_pathname(entry, (folder / *path).c_str());
    // Without a declared size the file holds what was written: a header claiming terabytes makes nothing.
    archive_entry_unset_size(entry);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return entry_error(name, "could not be written: " + archive_error(writer.get()));
    }
    if (type == AE_IFREG) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK && d != ARCHIVE_WARN) {
          return Error{"invalid updater binary format: " + archive_error(reader.get())};
        }
        // The sum runs over all entries and is tested before the block is written, so the block
        // that passes the limit never reaches the disk. It counts the bytes actually unpacked, not
        // the sizes the headers declare.
        written += size;
        if (written > limits.max_bytes) {
          return Error{"The archive unpacks to more than " + byte_size_text(limits.max_bytes)};
        }
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return entry_error(name, "could not be written: " + archive_error(writer.get()));
        }
      }
    }
    // Finishing can fail even after each block was written, so a file is listed only once this has
    // succeeded.
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return entry_error(name, "could not be written: " + archive_error(writer.get()));
    }
    // Folders are left out of the result; the paths are relative to the folder and use "/".
    if (type == AE_IFREG) files.push_back(*path);
  }
  // Closed here and not left to the deleter, which would drop the error: libarchive puts off some
  // work, such as folder permissions and times, until the close.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return Error{"The archive could not be unpacked: " + archive_error(writer.get())};
  }
  return files;
}

}  // namespace kavro::updates
