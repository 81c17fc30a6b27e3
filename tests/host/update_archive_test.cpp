// Unpacking a downloaded ZIP: what a real package archive holds comes out; nothing lands outside the
// folder, no link is made, no entry replaces another; archives far beyond any package stop cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update_support.h"
#include "updates/archive.h"

namespace kavro::updates {
namespace {

using test::as_bytes;
using test::make_zip;
using test::ScratchDir;
using test::ZipEntry;

// An empty result and no result differ: `.` names the folder itself and gives an empty path, while
// nullopt refuses the entry. A `..` component is refused even where the path would stay inside, as
// `a/../b` would by resolving to `b`. Dots within a longer name, as in `..a/b..`, are ordinary
// characters.
TEST(UpdateArchive, PathsStayInsideTheFolder) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"a.deb", "a.deb"},       {"./dir//b.deb", "dir/b.deb"}, {"dir/", "dir"},       {".", ""},
      {"a/./b", "a/b"},         {"/etc/passwd", std::nullopt}, {"../x", std::nullopt}, {"a/../../x", std::nullopt},
      {"a/../b", std::nullopt}, {"..", std::nullopt},          {"", std::nullopt},    {"a/..", std::nullopt},
      {"..a/b..", "..a/b.."}};
  for (const auto& [entry, expected] : cases) EXPECT_EQ(contained_path(entry), expected) << entry;
}

TEST(UpdateArchive, UnpacksFilesAndFoldersInOrder) {
  ScratchDir dir;
  // The last folder is spelt `./pkg/docs//` on purpose: it has to come out as `pkg/docs`, by the
  // same tidying that `contained_path` is tested for above.
  const std::string zip = make_zip({{ZipEntry::kDir, "pkg/", ""},
                                    {ZipEntry::kFile, "pkg/README", "read me"},
                                    {ZipEntry::kFile, "pkg/kavro-terminal_0.3.0_amd64.deb", "!<arch>\n"},
                                    {ZipEntry::kDir, "./pkg/docs//", ""},
                                    {ZipEntry::kFile, "second.deb", "other"}});
  ASSERT_TRUE(looks_like_zip(as_bytes(zip)));
  auto files = extract_zip(as_bytes(zip), dir.path());
  ASSERT_TRUE(files) << files.error();
  // Only files are reported, in the order the archive holds them. The two folder entries are made
  // on disk but do not appear in the list, which is why `pkg/docs` is looked for separately.
  EXPECT_EQ(*files, (std::vector<std::string>{"pkg/README", "pkg/kavro-terminal_0.3.0_amd64.deb", "second.deb"}));
  EXPECT_EQ(test::read_file(dir / "pkg/kavro-terminal_0.3.0_amd64.deb"), "!<arch>\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "pkg/docs"));
}

// A link can lead anywhere once another is chained through it (`a -> .` makes `a/a/../../etc` climb out of
// what looks like a folder inside), and an update archive needs none: every link is refused, wherever it
// points, and so is a second entry of a name, which would replace the first (the package, say, with a link).
TEST(UpdateArchive, LinksAndRepeatedNamesAreRefused) {
  const std::string link_refused = "is a link; an update archive may hold none";
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    std::string error;
  };
  // Where an entry is both a link and a repeated name, the link error is the one expected, so that
  // check has to come before the one for repeats. Repeats are found by the tidied path:
  // `dist/k.deb` and `./dist//k.deb` are one name, and so are `k.deb/` and `k.deb`. The message
  // still quotes the entry as the archive spells it.
  const std::vector<Case> cases{
      {"a chain through a link to its own folder",
       {{ZipEntry::kSymlink, "a", "."}, {ZipEntry::kSymlink, "passwd", "a/a/a/../../../etc/passwd"}},
       "The archive entry `a` " + link_refused},
      {"a link beside its target", {{ZipEntry::kSymlink, "link", "target"}}, "The archive entry `link` " + link_refused},
      {"a link up and down again", {{ZipEntry::kSymlink, "dir/link", "../target"}},
       "The archive entry `dir/link` " + link_refused},
      {"a link out of the folder", {{ZipEntry::kSymlink, "dir/link", "../../x"}},
       "The archive entry `dir/link` " + link_refused},
      {"a link to an absolute path", {{ZipEntry::kSymlink, "link", "/etc/passwd"}},
       "The archive entry `link` " + link_refused},
      {"a link with an empty target", {{ZipEntry::kSymlink, "link", ""}}, "The archive entry `link` " + link_refused},
      {"the package replaced by a link",
       {{ZipEntry::kFile, "kavro-terminal_0.3.0_amd64.deb", "!<arch>\n"},
        {ZipEntry::kSymlink, "kavro-terminal_0.3.0_amd64.deb", "/tmp/planted.deb"}},
       "The archive entry `kavro-terminal_0.3.0_amd64.deb` " + link_refused},
      {"the package twice",
       {{ZipEntry::kFile, "kavro-terminal_0.3.0_amd64.deb", "signed"},
        {ZipEntry::kFile, "kavro-terminal_0.3.0_amd64.deb", "planted"}},
       "The archive entry `kavro-terminal_0.3.0_amd64.deb` appears twice in the archive"},
      {"one name spelt two ways",
       {{ZipEntry::kFile, "dist/k.deb", "signed"}, {ZipEntry::kFile, "./dist//k.deb", "planted"}},
       "The archive entry `./dist//k.deb` appears twice in the archive"},
      {"a folder and a file of one name",
       {{ZipEntry::kDir, "k.deb/", ""}, {ZipEntry::kFile, "k.deb", "planted"}},
       "The archive entry `k.deb` appears twice in the archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files left by one refused archive from being taken for the
    // results of the next.
    ScratchDir dir;
    auto r = extract_zip(as_bytes(make_zip(c.entries)), dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // A refusal may come after earlier entries were written, so the folder need not be empty. What
    // may remain is the first file, `signed`; a link or the content `planted` would mean that the
    // refused entry had reached the disk.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
      if (entry.is_regular_file()) {
        EXPECT_NE(test::read_file(entry.path()), "planted") << entry.path();
      }
    }
  }
}

TEST(UpdateArchive, EntriesThatWouldEscapeAreRefused) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string error;
  };
  const std::vector<Case> cases{
      {{{ZipEntry::kFile, "../escaped", "x"}}, "The archive entry `../escaped` leads outside its folder"},
      {{{ZipEntry::kFile, "ok/../../escaped", "x"}}, "The archive entry `ok/../../escaped` leads outside its folder"},
      {{{ZipEntry::kFile, "/tmp/kavro-absolute", "x"}}, "The archive entry `/tmp/kavro-absolute` leads outside its folder"},
  };
  for (const auto& c : cases) {
    // The archive is unpacked one level down, in `in`, so that `../escaped` and `ok/../../escaped`
    // would both land at `outer/escaped`, a place the test can look at and that is removed with
    // the scratch folder.
    ScratchDir outer;
    std::filesystem::create_directory(outer / "in");
    auto r = extract_zip(as_bytes(make_zip(c.entries)), outer / "in");
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(outer / "escaped"));
    // This looks at the real /tmp, so a file of that name left by something else on the machine
    // would fail the test too.
    EXPECT_FALSE(std::filesystem::exists("/tmp/kavro-absolute"));
  }
}

TEST(UpdateArchive, DevicesAndPipesNeverBecomeNodes) {
  // Even unpacked by root, an entry that claims to be a device or a pipe is at most a plain file.
  for (std::uint32_t type : {S_IFIFO, S_IFCHR, S_IFBLK, S_IFSOCK, S_IFREG}) {
    ScratchDir dir;
    // The mode joins the file type with 06777: set-user-ID (04000), set-group-ID (02000) and full
    // access for everybody (0777).
    auto r = extract_zip(as_bytes(test::zip_with_mode("node", type | 06777)), dir.path());
    // Two outcomes are accepted: a refusal with exactly this text, or an entry unpacked as a plain
    // file, which the lines below then inspect.
    if (!r) {
      EXPECT_EQ(r.error(), "The archive entry `node` is neither a file nor a folder");
      continue;
    }
    struct stat st {};
    // `lstat` looks at the node itself; `stat` would follow a link and could report a plain file
    // that lies elsewhere.
    ASSERT_EQ(::lstat((dir / "node").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << std::oct << type;
    // The mask 07000 covers the sticky bit as well as the two set-ID bits, so none of the three
    // may survive.
    EXPECT_EQ(st.st_mode & 07000, 0u) << "set-id bits kept for " << std::oct << type;
  }
}

TEST(UpdateArchive, WritingThroughAnInnerLinkIsRefused) {
  // The link would stay inside, but an entry written through it would follow it on disk.
  ScratchDir outer;
  // `sub` exists beforehand, so a link that was made and followed would have a real folder to
  // write into, and `in/sub/x` would appear.
  std::filesystem::create_directories(outer / "in/sub");
  auto r = extract_zip(as_bytes(make_zip({{ZipEntry::kSymlink, "link", "sub"}, {ZipEntry::kFile, "link/x", "x"}})),
                       outer / "in");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The archive entry `link` is a link; an update archive may hold none");
  EXPECT_FALSE(std::filesystem::exists(outer / "in/sub/x"));
  EXPECT_FALSE(std::filesystem::exists(outer / "in/link"));
}

TEST(UpdateArchive, ZipBombsStopAtTheLimits) {
  // Small limits let the test cross them cheaply: five entries against four, and 8 MiB of content
  // against 1 MiB (1 << 20 bytes).
  ExtractLimits limits;
  limits.max_entries = 4;
  limits.max_bytes = 1 << 20;
  {
    ScratchDir dir;
    std::vector<ZipEntry> many;
    for (int i = 0; i < 5; ++i) many.push_back({ZipEntry::kFile, "f" + std::to_string(i), "x"});
    auto r = extract_zip(as_bytes(make_zip(many)), dir.path(), limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The archive holds more than 4 entries");
  }
  {
    // 8 MiB of zeros compress to a few kilobytes; the unpacked bytes are counted, not the header's claim.
    ScratchDir dir;
    const std::string zip = make_zip({{ZipEntry::kFile, "zeros", std::string(8 << 20, '\0')}});
    EXPECT_LT(zip.size(), 64u << 10);
    auto r = extract_zip(as_bytes(zip), dir.path(), limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The archive unpacks to more than 1 MiB");
    // The file cut short stays on disk, and its size shows that writing stopped in time: at most
    // 1048576 of the 8388608 bytes. `file_size` throws when the file is missing, so the partial
    // file has to be there.
    EXPECT_LE(std::filesystem::file_size(dir / "zeros"), std::uintmax_t{1} << 20);
  }
  {
    ScratchDir dir;
    // Exactly 1 MiB still passes: the limit is the largest size allowed, not the first one
    // refused.
    EXPECT_TRUE(extract_zip(as_bytes(make_zip({{ZipEntry::kFile, "a", std::string(1 << 20, 'a')}})), dir.path(), limits));
  }
}

TEST(UpdateArchive, DamagedArchivesAreAnInvalidFormat) {
  const std::string zip = make_zip({{ZipEntry::kFile, "kavro.deb", std::string(4096, 'k')}});
  // Half an archive has lost the directory that a ZIP keeps at its end, the second text has only
  // the opening signature, and the third has nothing of a ZIP. In the second, the hex escape
  // `\x04` stops at the `g` because that is no hex digit; a text starting with a to f would be
  // read into the escape.
  for (const std::string& damaged : {zip.substr(0, zip.size() / 2), std::string("PK\x03\x04garbage"),
                                     std::string("not an archive")}) {
    ScratchDir dir;
    auto r = extract_zip(as_bytes(damaged), dir.path());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid updater binary format")) << r.error();
  }
  // `!<arch>` opens a Debian package, which must not be taken for a ZIP. Two letters are not
  // enough either, as a ZIP signature is four bytes long.
  EXPECT_FALSE(looks_like_zip(as_bytes("!<arch>\ndebian-binary")));
  EXPECT_FALSE(looks_like_zip(as_bytes("PK")));
}

}  // namespace
}  // namespace kavro::updates
