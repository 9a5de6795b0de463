#include "app/main_body.hpp"

#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "commands/alias/alias.hpp"
#include "commands/mod.hpp"
#include "help/help.hpp"
#include "output/output.hpp"
#include "telemetry/telemetry.hpp"
#include "util/exit.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace app {

int main_body(int argc, char** argv) {
  // Before anything is opened: a stream started closed would otherwise be
  // the slot of our first file, and our own output would land in it.
  util::open_closed_standard_streams();
  // A command is short-lived: keep freed memory in the heap instead of
  // giving it back and asking again for every package or request. With a
  // second thread alive each trim is a cross-CPU TLB shootdown.
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  util::process_umask();  // read once, before the usage-report thread can create files
  // A reader that goes away ends us quietly instead of a write error.
  std::signal(SIGPIPE, SIG_DFL);
  // A parent that ignores SIGCHLD passes the ignore on, and then the
  // kernel reaps our children before we can read how they ended.
  std::signal(SIGCHLD, SIG_DFL);

  // Words are kept as the operating system passed them: the parser refuses
  // a text value that is not UTF-8 and keeps a path byte for byte.
  std::string program = argc > 0 && argv[0] ? std::string(argv[0]) : std::string("vorn-wiki");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

  // Every step may fail unexpectedly; any failure ends as the error
  // envelope with status 1, never as a crash.
  std::optional<util::Error> failure;
  bool reporting = false;
  try {
    args = commands::alias::expand(std::move(args));

    if (auto [handled, status] = help::maybe_handle(args); handled) util::exit_now(status);

    bool json = false;
    for (const auto& a : args)
      if (a == "--json") json = true;
    if (!json) json = util::env_is("VORN_REZO_JSON", {"true", "1"});
    output::JSON_MODE.store(json);

    std::vector<std::string> full{program};
    full.insert(full.end(), args.begin(), args.end());
    commands::Cli cli = commands::Cli::parse_from(full);

    telemetry::start_report();
    reporting = true;
    commands::run(std::move(cli));
  } catch (const util::Error& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = util::Error(e.what());
  }
  if (reporting) telemetry::wait_bounded();
  if (failure) output::print_error_and_exit(*failure);
  util::exit_now(0);
}

}  // namespace app
