#pragma once
// Shared pieces of the update tests: minisign keys and signatures made with libsodium, ZIP archives
// made with libarchive (any entry name, links included) and shell commands.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "updates/minisign.h"
#include "updates/package_check.h"
#include "updates/platform.h"

namespace kavro::test {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A minisign key pair whose files this test writes itself.
class SigningKey {
 public:
  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  std::string public_key_file() const {
    std::string raw = "Ed" + bytes(key_id_) + bytes(public_);
    return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
  }
  // The form the setting takes: Base64 of the whole public-key file.
  std::string public_key_setting() const { return base64(public_key_file()); }

  std::string signature_file(std::string_view message, updates::minisign::Algorithm algorithm,
                             const std::string& trusted_comment = "timestamp:1700000000\tfile:update.deb") const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (algorithm == updates::minisign::Algorithm::kPrehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), secret_.data());
    }
    const std::string sig_bytes = bytes(sig);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    const std::string signed_comment = sig_bytes + trusted_comment;
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), secret_.data());
    const char* alg = algorithm == updates::minisign::Algorithm::kPrehashed ? "ED" : "Ed";
    return "untrusted comment: signature from a test key\n" + base64(alg + bytes(key_id_) + sig_bytes) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(bytes(global)) + "\n";
  }
  // The form the manifest carries: Base64 of the whole signature file.
  std::string sign(std::string_view message,
                   updates::minisign::Algorithm algorithm = updates::minisign::Algorithm::kPrehashed) const {
    return base64(signature_file(message, algorithm));
  }
  // Signed as minisign signs a file of that name.
  std::string sign_file(std::string_view message, const std::string& file_name) const {
    return base64(signature_file(message, updates::minisign::Algorithm::kPrehashed,
                                 "timestamp:1700000000\tfile:" + file_name));
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
  std::array<unsigned char, 8> key_id_{};
};

struct ZipEntry {
  enum Kind { kFile, kDir, kSymlink } kind = kFile;
  std::string path;
  std::string content;  // a file's bytes, or a link's target
};

// A ZIP archive in memory, written as given: names and link targets are not checked here.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    switch (e.kind) {
      case ZipEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ZipEntry::kDir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipEntry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
    }
    archive_entry_set_perm(entry, e.kind == ZipEntry::kDir ? 0755 : 0644);
    archive_write_header(a, entry);
    if (e.kind == ZipEntry::kFile && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A ZIP of one empty entry whose Unix mode is `mode` (any file type): libarchive writes no such entries.
inline std::string zip_with_mode(const std::string& name, std::uint32_t mode) {
  std::string out;
  auto le = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // Local header: stored, no data.
  le(0x04034b50, 4), le(10, 2), le(0, 2), le(0, 2), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
  le(static_cast<std::uint32_t>(name.size()), 2), le(0, 2);
  out += name;
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  // Central directory: made on Unix, so the external attributes carry the mode.
  le(0x02014b50, 4), le((3 << 8) | 20, 2), le(10, 2), le(0, 2), le(0, 2), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
  le(static_cast<std::uint32_t>(name.size()), 2), le(0, 2), le(0, 2), le(0, 2), le(0, 2), le(mode << 16, 4), le(0, 4);
  out += name;
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_at;
  le(0x06054b50, 4), le(0, 2), le(0, 2), le(1, 2), le(1, 2), le(directory_size, 4), le(directory_at, 4), le(0, 2);
  return out;
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line; its exit status and its standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
inline CommandResult run_command(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.output.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single quotes for a shell word.
inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// This machine's architecture as dpkg names it.
inline std::string debian_arch() { return updates::debian_architecture(updates::build_arch()).value_or("unknown"); }

// The control fields of a test package; by default a newer release of this program for this machine.
struct DebFields {
  std::string package = "kavro-terminal";
  std::string version = "0.3.0";
  std::string architecture = debian_arch();
  std::string extra;  // more control lines, each ending in "\n"
  std::size_t payload = 0;  // bytes of noise the package carries (which no compression makes smaller)

  DebFields with_package(std::string v) const { return with(&DebFields::package, std::move(v)); }
  DebFields with_version(std::string v) const { return with(&DebFields::version, std::move(v)); }
  DebFields with_architecture(std::string v) const { return with(&DebFields::architecture, std::move(v)); }
  DebFields with_extra(std::string v) const { return with(&DebFields::extra, std::move(v)); }
  DebFields with_payload(std::size_t bytes) const {
    DebFields copy = *this;
    copy.payload = bytes;
    return copy;
  }

 private:
  DebFields with(std::string DebFields::*field, std::string v) const {
    DebFields copy = *this;
    copy.*field = std::move(v);
    return copy;
  }
};

// A real package built by dpkg-deb under `dir` (which must exist); its bytes.
inline std::string make_deb(const std::filesystem::path& dir, const DebFields& fields = {}) {
  static int made = 0;
  const auto tree = dir / ("deb-" + std::to_string(++made));
  std::filesystem::create_directories(tree / "DEBIAN");
  std::filesystem::create_directories(tree / "usr/share" / fields.package);
  write_file(tree / "DEBIAN/control", "Package: " + fields.package + "\nVersion: " + fields.version +
                                           "\nArchitecture: " + fields.architecture +
                                           "\nMaintainer: test <test@example.org>\n" + fields.extra +
                                           "Description: update test package\n");
  write_file(tree / "usr/share" / fields.package / "version", fields.version + "\n");
  if (fields.payload > 0) {
    std::string noise(fields.payload, '\0');
    randombytes_buf(noise.data(), noise.size());
    write_file(tree / "usr/share" / fields.package / "payload", noise);
  }
  const auto deb = tree.string() + ".deb";
  const auto built = run_command("dpkg-deb --root-owner-group --build " + shell_quote(tree.string()) + " " +
                                 shell_quote(deb));
  EXPECT_EQ(built.status, 0) << built.output;
  std::filesystem::remove_all(tree);
  std::string bytes = read_file(deb);
  std::filesystem::remove(deb);
  return bytes;
}

}  // namespace kavro::test
