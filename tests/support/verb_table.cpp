/*
 * Runs verb tables. run_cases hands each VerbCase to check_one, which builds the command line from
 * the table's before words, the case's args and the table's after words. It scripts the registry
 * with the case's lookups followed by its own route, runs the command in process and compares what
 * happened. Case fields override the table's reply, exit, out and hint codes where set. Checks run
 * in a fixed order: exit status and requests first, then the envelope for the status reached, then
 * the table's own check.
 */
#include "verb_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "registry_test.hpp"

namespace testsupport {

std::string command_line(const Args& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    // Empty or spaced words are single-quoted: {"add", "a b", ""} becomes add 'a b' ''.
    out += a.empty() || a.find(' ') != std::string::npos ? "'" + a + "'" : a;
  }
  return out;
}

namespace {

void check_one(FakeRegistry& reg, Sandbox& sb, const VerbTable& table, const VerbCase& c) {
  Args args = table.before;
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), table.after.begin(), table.after.end());
  SCOPED_TRACE(command_line(args));

  const Reply reply = c.reply.value_or(table.reply);
  std::vector<Route> expected = c.lookups;
  // An empty method means the case sends no request of its own, only its lookups.
  if (!c.method.empty()) expected.push_back(Route{c.method, c.target, reply});
  reg.reset();
  for (const auto& r : expected) reg.on(r.method, r.target, r.reply);
  sb.registry(reg.url());

  Exchange x;
  x.run = sb.run_here(args, table.stdin_data, table.cwd);
  x.requests = reg.requests();
  const int exit = c.exit.value_or(table.exit);

  EXPECT_EQ(x.run.status, exit) << x.run.err;
  // A wrong request count stops the case here, before the indexed comparisons below could go out
  // of range.
  ASSERT_EQ(x.requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(x.requests[i].method, expected[i].method) << "request " << i;
    EXPECT_EQ(x.requests[i].target, expected[i].target) << "request " << i;
  }
  if (c.body) {
    ASSERT_FALSE(x.requests.empty());
    EXPECT_EQ(x.requests.back().body, *c.body);
  }
  // When the status differs, the envelope checks are skipped, since which stream carries the
  // envelope depends on the status.
  if (x.run.status != exit) return;

  if (exit == 0 && table.quiet) {
    EXPECT_EQ(x.run.err, "");
  }
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  if (exit == 0 && json) {
    const Json env = Json::parse(x.run.out, nullptr, false);
    ASSERT_FALSE(env.is_discarded()) << "stdout is no JSON: " << x.run.out;
    if (auto out = c.out ? c.out : table.out) {
      EXPECT_EQ(env, *out);
    }
    if (table.data) {
      EXPECT_EQ(env["data"], *table.data);
    }
    if (auto hint_codes = c.hint_codes ? c.hint_codes : table.hint_codes) {
      EXPECT_EQ(codes(env), *hint_codes);
    }
  } else if (exit == 1 && json) {
    EXPECT_EQ(x.run.out, "");
    const Json env = Json::parse(x.run.err, nullptr, false);
    ASSERT_FALSE(env.is_discarded()) << "stderr is no JSON: " << x.run.err;
    EXPECT_EQ(env["status"], "error");
    if (c.err) {
      EXPECT_EQ(env, *c.err);
    } else if (c.err_data) {
      EXPECT_EQ(env["data"], *c.err_data);
    } else if (!c.method.empty() && (reply.status < 200 || reply.status > 299)) {
      EXPECT_EQ(env["data"]["http_status"], reply.status);
    }
    if (auto hint_codes = c.hint_codes ? c.hint_codes : table.hint_codes) {
      EXPECT_EQ(codes(env), *hint_codes);
    }
  } else if (exit == 2) {
    EXPECT_EQ(x.run.out, "");
  }
  if (table.check) table.check(c, x);
}

}  // namespace

void run_cases(FakeRegistry& reg, Sandbox& sb, const VerbTable& table, const std::vector<VerbCase>& cases) {
  for (const auto& c : cases) {
    check_one(reg, sb, table, c);
    // An unexpected request of this case is reported under its trace.
    Args args = table.before;
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(command_line(args));
    // Clearing routes and requests here leaves the registry empty between cases.
    reg.reset();
  }
}

}  // namespace testsupport
