// Atomic writes: the mode of a new file comes from the umask read at start-up.
#include "util/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli_runner.hpp"

namespace {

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

}  // namespace
