// The client started with one of its standard streams closed, as a careless
// supervisor or a shell's `>&-` starts it: the slot is not left for the
// first file it opens, so its own output never lands in a file it writes,
// and a child never reads one of our files as its input.
#include <gtest/gtest.h>

#include "pkg_install_fixture.hpp"

using namespace install_fixture;

namespace {

struct ClosedStreams : InstallTest {
  /// Every regular file below `root` whose bytes hold one of `lines`.
  static std::vector<std::string> files_holding(const fs::path& root, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      const std::string bytes = testsupport::slurp(it->path());
      for (const auto& line : lines)
        if (bytes.find(line) != std::string::npos) out.push_back(it->path().string() + " holds " + line);
    }
    return out;
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // Lines of a brace or two are in every JSON file.
      if (end > start + 2) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

// The install script reports where the client's descriptor leads; the
// install takes the lock file, writes the state files and the module, and
// prints its summary (stdout) or its error (stderr) after opening them.
TEST_F(ClosedStreams, NoFileTheClientOpensTakesAClosedStreamsSlot) {
  struct Case {
    int fd;
    int script_status;
    int client_status;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 3, 1}}) {
    SCOPED_TRACE("descriptor " + std::to_string(c.fd));
    const fs::path where = sb.root() / "where";
    const std::string fd = std::to_string(c.fd);
    auto p = package("acme", "tool", "1.0.0",
                     {TarMember::file("./install.sh", "readlink /proc/$PPID/fd/" + fd + " > " + where.string() +
                                                          "\nexit " + std::to_string(c.script_status) + "\n")});
    reg.reset();
    serve(p);
    Json e = p.entry();
    e["scripts"] = Json{{"install", "./install.sh"}};
    resolve_to({e});

    // What the client prints when its streams are open.
    sb.launcher.clear();
    fs::remove_all(prefix());
    auto open = sb.run({"pkg", "install", "acme/tool"});
    ASSERT_EQ(open.status, c.client_status) << open.err;
    std::vector<std::string> printed = lines_of(c.fd == 2 ? open.err : open.out);
    ASSERT_FALSE(printed.empty()) << open.out << open.err;

    sb.launcher = {"bash", "-c", "exec \"$0\" \"$@\" " + fd + "<&-"};
    fs::remove_all(prefix());
    fs::remove(where);
    auto closed = sb.run({"pkg", "install", "acme/tool"});
    EXPECT_EQ(closed.status, c.client_status) << closed.err;
    EXPECT_EQ(testsupport::slurp(where), "/dev/null\n");
    EXPECT_EQ(files_holding(sb.root(), printed), std::vector<std::string>{});
  }
}

}  // namespace
