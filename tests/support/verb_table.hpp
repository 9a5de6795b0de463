#pragma once
// One runner for tables of "command line -> request -> envelope" cases.
// Each case scripts its routes on the fixture's registry (the previous
// case's routes and requests are forgotten), runs its command line inside
// the test process and checks the requests sent, the exit status and the
// envelope printed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.hpp"
#include "fake_registry.hpp"

namespace testsupport {

using Args = std::vector<std::string>;

/// A request the registry answers during one case.
struct Route {
  std::string method{};
  std::string target{};
  Reply reply = Reply::json(200, Json{{"ok", true}});
};

/// One case. The first four fields are its usual columns; the others are
/// set with the chained setters below when a table needs them.
struct VerbCase {
  Args args{};                        // the words after the table's `before`
  std::string method{};               // the request it sends last; "": none at all
  std::string target{};               // raw, with its %XX escapes
  std::optional<std::string> body{};  // that request's exact bytes; unset: not checked

  std::vector<Route> lookups{};                          // requests sent before it, in order
  std::optional<Reply> reply{};                          // unset: the table's
  std::optional<int> exit{};                             // unset: the table's
  std::optional<Json> out{};                             // stdout's whole envelope; unset: the table's
  std::optional<Json> err{};                             // stderr's whole envelope
  std::optional<Json> err_data{};                        // or only its data
  std::optional<std::vector<std::string>> hint_codes{};  // the codes of the envelope's hints, in order

  VerbCase& answers(Reply r) {
    reply = std::move(r);
    return *this;
  }
  VerbCase& looks_up(Route lookup) {
    lookups.push_back(std::move(lookup));
    return *this;
  }
  VerbCase& exits(int status) {
    exit = status;
    return *this;
  }
  VerbCase& prints(Json envelope) {
    out = std::move(envelope);
    return *this;
  }
  /// Ends with status 1 and this whole error envelope.
  VerbCase& prints_error(Json envelope) {
    exit = 1;
    err = std::move(envelope);
    return *this;
  }
  /// Ends with status 1 and this error envelope data.
  VerbCase& fails(Json data) {
    exit = 1;
    err_data = std::move(data);
    return *this;
  }
  /// Ends with status 1 and data {"error": text}.
  VerbCase& refuses(const std::string& text) { return fails(Json{{"error", text}}); }
  VerbCase& hints(std::vector<std::string> codes) {
    hint_codes = std::move(codes);
    return *this;
  }
  /// The registry refuses with the JSON reply `r`: status 1, and the error
  /// envelope's data is {"http_status": its status, "response": its body}.
  VerbCase& rejected(const Reply& r) {
    return answers(r).fails(Json{{"http_status", r.status}, {"response", Json::parse(r.body)}});
  }
};

/// What one case ran into, for a table's own further checks.
struct Exchange {
  RunResult run{};
  std::vector<Recorded> requests{};
};

/// What every case of a table shares.
struct VerbTable {
  Args before{};         // words before each case's own
  Args after{"--json"};  // words after them
  Reply reply = Reply::json(200, Json{{"ok", true}});
  int exit = 0;
  std::optional<Json> out{};                             // stdout's whole envelope at exit 0, unless the case names one
  std::optional<Json> data{};                            // or only its data
  std::optional<std::vector<std::string>> hint_codes{};  // unless the case names them
  bool quiet = false;                                    // nothing on stderr at exit 0
  std::optional<std::filesystem::path> cwd{};
  std::string stdin_data{};
  /// Further checks of each case, after the shared ones.
  std::function<void(const VerbCase&, const Exchange&)> check{};
};

/// Runs `cases` in order with `sb` talking to `reg`. The shared checks:
/// - the exit status;
/// - the requests: exactly the case's lookups, then its own (method,
///   target, and body when given);
/// - exit 0 in JSON mode: the envelope, its data or its hint codes when
///   given; an empty stderr when the table is `quiet`;
/// - exit 1 in JSON mode: nothing on stdout, an error envelope on stderr
///   (the whole of it or its data when given, else the reply's status as
///   `http_status` when the reply was not 2xx);
/// - exit 2: nothing on stdout.
/// Every assertion names the case's command line.
void run_cases(FakeRegistry& reg, Sandbox& sb, const VerbTable& table, const std::vector<VerbCase>& cases);

/// The command line as one readable line (empty or spaced words quoted).
std::string command_line(const Args& args);

}  // namespace testsupport
