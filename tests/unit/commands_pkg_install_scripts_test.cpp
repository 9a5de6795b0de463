// Which install-script paths stay inside their package's folder.
#include <gtest/gtest.h>

#include "cli_runner.hpp"
#include "commands/pkg/install/scripts.hpp"

namespace fs = std::filesystem;
using namespace commands::pkg::install;
using testsupport::touch;

// A path is accepted only if the text is non-empty and relative and the path stays inside the
// module folder. A file that does not exist still counts as inside. "sub/../../tool/install.sh" is
// refused although it ends back in the module, because it climbs above the module on the way. The
// link into the sibling "tool-evil" is refused although that folder's name starts with the
// module's name, so the check follows links and is not a plain prefix test on the text.
TEST(PkgInstallScripts, ScriptPathsStayInsideTheModule) {
  testsupport::TempDir t;
  fs::path module = t.path() / "prefix" / "acme" / "tool";
  touch(module / "install.sh");
  touch(module / "sub" / "setup.sh");
  touch(t.path() / "prefix" / "acme" / "tool-evil" / "x.sh");
  fs::create_symlink(t.path() / "prefix" / "acme" / "tool-evil" / "x.sh", module / "via-link.sh");
  struct Case {
    std::string text;
    bool inside;
  };
  std::vector<Case> cases = {
      {"install.sh", true},
      {"./install.sh", true},
      {"././sub/setup.sh", true},
      {"missing.sh", true},
      {"../outside.sh", false},
      {"sub/../../tool/install.sh", false},
      {"/etc/passwd", false},
      {".//etc/passwd", false},
      {"../tool-evil/x.sh", false},
      {"via-link.sh", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto p = contained_script_path(module, c.text);
    EXPECT_EQ(p.has_value(), c.inside) << c.text;
  }
}
