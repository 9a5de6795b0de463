// The one reader: every kind of file a verb may be handed, read whole or
// only inspected, and the one error shape. Atomic writes: the mode of a new
// file comes from the umask read at start-up.
#include "util/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <variant>

#include "cli_runner.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WriteFileAtomic, NewFilesUseTheUmaskReadOnce) {
  testsupport::TempDir dir;
  const mode_t remembered = util::process_umask();
  // Changing the umask afterwards (only possible by setting it, which is
  // what must never happen while another thread creates files) is not seen.
  const mode_t other = remembered == 077 ? 022 : 077;
  const mode_t before = ::umask(other);
  util::write_file_atomic(dir.path() / "f", "x");
  ::umask(before);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~remembered);
  EXPECT_EQ(util::process_umask(), remembered);
}

// A pipe holding `bytes` with its writing end closed, readable by path
// (/proc/self/fd/N, which is what /dev/stdin is).
class FilledPipe {
public:
  explicit FilledPipe(const std::string& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end_ = fds[0];
    if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
    ::close(fds[1]);
  }
  ~FilledPipe() { ::close(read_end_); }
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;
  int fd() const { return read_end_; }
  fs::path path() const { return "/proc/self/fd/" + std::to_string(read_end_); }

private:
  int read_end_;
};

// What a read gives: the bytes, or the error text.
using Outcome = std::variant<std::string, util::Error>;
Outcome attempt(const std::function<std::string()>& read) {
  try {
    return read();
  } catch (const util::Error& e) {
    return e;
  }
}
std::string show(const Outcome& o) {
  if (auto* bytes = std::get_if<std::string>(&o)) return "bytes \"" + *bytes + "\"";
  return std::string("error \"") + std::get<util::Error>(o).what() + "\"";
}

const std::string k_enoent = "No such file or directory (os error 2)";
const std::string k_eisdir = "Is a directory (os error 21)";
const std::string k_ostype = "/proc/sys/kernel/ostype";  // a /proc file: reported size 0, content "Linux\n"

TEST(Reader, EveryKindOfFileReadWholeOrInspected) {
  testsupport::TempDir dir;
  FilledPipe pipe("piped\n");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero-link");
  fs::create_symlink("/dev/null", dir.path() / "null-link");
  struct Case {
    std::string what;
    fs::path path;
    std::optional<std::string> read;     // read_file: the bytes, or nullopt when it must not be tried (it would block)
    std::string read_error;              // ... or the error when `read` is nullopt and this is not empty
    std::optional<std::string> inspect;  // inspect_file: the bytes, or nullopt for an error
    std::string inspect_error;
  };
  const std::vector<Case> cases = {
      {"regular file", dir.write("a.md", "text\n"), "text\n", "", "text\n", ""},
      {"empty file", dir.write("empty", ""), "", "", "", ""},
      {"binary bytes", dir.write("bin", std::string("\0\xff", 2)), std::string("\0\xff", 2), "",
       std::string("\0\xff", 2), ""},
      {"pipe", pipe.path(), "piped\n", "", std::nullopt, "not a regular file"},
      {"/proc file of reported size 0", k_ostype, "Linux\n", "", "Linux\n", ""},
      {"FIFO without a writer", dir.path() / "fifo", std::nullopt, "", std::nullopt, "not a regular file"},
      {"link to /dev/zero", dir.path() / "zero-link", std::nullopt, "", std::nullopt, "not a regular file"},
      {"link to /dev/null", dir.path() / "null-link", "", "", std::nullopt, "not a regular file"},
      {"directory", dir.path(), std::nullopt, k_eisdir, std::nullopt, k_eisdir},
      {"missing", dir.path() / "missing", std::nullopt, k_enoent, std::nullopt, k_enoent},
  };
  for (const auto& c : cases) {
    if (c.read || !c.read_error.empty()) {
      Outcome got = attempt([&] { return util::read_file(c.path); });
      EXPECT_EQ(show(got), c.read ? "bytes \"" + *c.read + "\"" : "error \"" + c.read_error + "\"") << c.what;
    }
    Outcome seen = attempt([&] { return util::inspect_file(c.path); });
    EXPECT_EQ(show(seen), c.inspect ? "bytes \"" + *c.inspect + "\"" : "error \"" + c.inspect_error + "\"") << c.what;
  }
}

TEST(Reader, StandardInputReadThroughItsPath) {
  FilledPipe pipe("from stdin");
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(pipe.fd(), 0), 0);
  Outcome got = attempt([] { return util::read_file("/dev/stdin"); });
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(show(got), "bytes \"from stdin\"");
}

TEST(Reader, TextIsStrictUtf8WithOneErrorAndInspectionIsBounded) {
  testsupport::TempDir dir;
  const fs::path latin1 = dir.write("latin1.md", "caf\xe9");
  const fs::path utf8 = dir.write("utf8.md", "caf\xc3\xa9");
  struct Case {
    std::string what;
    std::function<std::string()> read;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read_text of UTF-8", [&] { return util::read_text(utf8); }, "bytes \"caf\xc3\xa9\""},
      {"read_text of Latin-1", [&] { return util::read_text(latin1); }, "error \"stream did not contain valid UTF-8\""},
      {"inspect_text of Latin-1", [&] { return util::inspect_text(latin1); },
       "error \"stream did not contain valid UTF-8\""},
      {"read_text of a missing file", [&] { return util::read_text(dir.path() / "nope"); },
       "error \"" + k_enoent + "\""},
      {"read_fd of a pipe",
       [&] {
         FilledPipe p("fd bytes");
         return util::read_fd(p.fd());
       },
       "bytes \"fd bytes\""},
      {"inspection within its bound", [&] { return util::inspect_file(utf8, 5); }, "bytes \"caf\xc3\xa9\""},
      {"inspection past its bound", [&] { return util::inspect_file(utf8, 4); }, "error \"larger than 4 bytes\""},
      // Reported size 0: the bound holds all the same.
      {"/proc file past the bound", [&] { return util::inspect_file(k_ostype, 3); }, "error \"larger than 3 bytes\""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(attempt(c.read)), c.expected) << c.what;
  EXPECT_EQ(util::try_inspect_text(latin1), std::nullopt);
  EXPECT_EQ(util::try_inspect_text(utf8), "caf\xc3\xa9");
  EXPECT_EQ(util::inspect_head(utf8, 3), "caf");
  EXPECT_EQ(util::inspect_head(k_ostype, 3), "Lin");
  EXPECT_EQ(util::inspect_head(dir.path(), 3), "");
}

TEST(Reader, SendableFilesAreStreamedOnlyWhenTheirSizeIsKnown) {
  testsupport::TempDir dir;
  FilledPipe pipe("piped");
  struct Case {
    std::string what;
    fs::path path;
    std::uint64_t size;
    std::optional<std::string> bytes;  // read whole now, or streamed later
  };
  const std::vector<Case> cases = {
      {"regular file", dir.write("a.png", "PNG!"), 4, std::nullopt},
      {"empty file", dir.write("empty", ""), 0, ""},
      {"pipe", pipe.path(), 5, "piped"},
      {"/proc file", k_ostype, 6, "Linux\n"},
  };
  for (const auto& c : cases) {
    util::SendableFile f = util::open_sendable(c.path);
    EXPECT_EQ(f.size, c.size) << c.what;
    EXPECT_EQ(f.bytes, c.bytes) << c.what;
  }
  EXPECT_EQ(show(attempt([&] { return util::open_sendable(dir.path()).bytes.value_or(""); })),
            "error \"" + k_eisdir + "\"");
}

TEST(CreateDirs, MadeFoldersCanBeTakenBack) {
  testsupport::TempDir dir;
  auto made = util::create_missing_dirs(dir.path() / "a" / "b" / "c");
  EXPECT_EQ(made.paths(),
            (std::vector<fs::path>{dir.path() / "a", dir.path() / "a" / "b", dir.path() / "a" / "b" / "c"}));
  EXPECT_TRUE(util::create_missing_dirs(dir.path() / "a" / "b").empty());
  util::remove_made_dirs(made);
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  // Separators doubled or trailing name the same folders; a deep folder is
  // made and taken back whole.
  made = util::create_missing_dirs(dir.path() / "x//y/");
  EXPECT_EQ(made.paths(), (std::vector<fs::path>{dir.path() / "x", dir.path() / "x//y"}));
  fs::path deep = dir.path() / "deep";
  for (int k = 0; k < 1500; ++k) deep /= "d";
  made = util::create_missing_dirs(deep);
  EXPECT_EQ(made.ends.size(), 1501u);
  EXPECT_TRUE(fs::is_directory(deep));
  util::remove_made_dirs(made);
  EXPECT_FALSE(fs::exists(dir.path() / "deep"));
  dir.write("file", "x");
  EXPECT_EQ(show(attempt([&] {
              util::create_dirs(dir.path() / "file" / "sub");
              return std::string();
            })),
            "error \"File exists (os error 17)\"");
}

}  // namespace
