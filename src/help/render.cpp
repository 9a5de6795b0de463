/*
 * Turns the help model into human screens or JSON and writes them out. root and pillar build each
 * screen as one string from fresh model::pillars() and model::meta() lists, align rows with pad to
 * fixed column widths, and pass the finished text to write_out. The JSON paths reuse the two
 * to_json overloads, so a pillar's JSON nests its verbs' JSON and the root tree nests every pillar
 * plus meta. pillar falls back to the root screen when no pillar name matches. unknown_command is
 * the only part that writes to standard error, either as plain lines or as an error envelope
 * holding one hint.
 */
#include "help/render.hpp"

#include <iostream>

#include "util/text.hpp"

namespace help::render {
namespace {

// Screens are assembled whole and written at once.
void write_out(const std::string& text) {
  std::cout << text;
  // The flush sends the screen out before the call returns, instead of whenever the stream's
  // buffer is next emptied.
  std::cout.flush();
}

// A row carrying the no-analog marker gets an empty string, so nothing is printed after its
// summary padding; any other analog is wrapped as "[text]".
std::string analog_part(std::string_view analog) {
  if (analog == model::k_no_analog) return {};
  return "[" + std::string(analog) + "]";
}

// Each row is the indent, the name padded to 14 columns, a space, the summary padded to 34, a
// space, then the bracketed analog. With indent "  " the summary starts at column 17 and the
// analog at column 52. pad never truncates, so an over-long name or summary pushes the rest of
// that row to the right. Pending verbs get a trailing marker.
void append_verbs(std::string& out, const std::vector<model::Verb>& verbs, std::string_view indent) {
  for (const auto& v : verbs) {
    out += indent;
    out += pad(v.name, 14);
    out += ' ';
    out += pad(v.summary, 34);
    out += ' ';
    out += analog_part(v.analog);
    if (v.avail == model::Availability::pending) out += "  (server pending)";
    out += '\n';
  }
}

// A pillar or cross-cutting row of the root screen, up to its analog part.
std::string root_row(std::string_view name, std::string_view summary) {
  // Two spaces, the name padded to 11, a space, the summary padded to 38, and a space, so the
  // analog starts at column 53. Callers append the analog themselves, because pillar rows and meta
  // rows format it differently.
  return "  " + pad(name, 11) + " " + pad(summary, 38) + " ";
}

std::string root_text(bool all) {
  std::string out = "vorn-wiki \u2014 the Vorn Dudo CLI\n"
                    "one wiki: pages, packages, releases, PRs, issues, discovery, admin\n"
                    "\n"
                    "USAGE\n"
                    "  vorn-wiki <pillar> <verb> [args]     run a command\n"
                    "  vorn-wiki <pillar> --help            list a pillar's verbs\n"
                    "  vorn-wiki <pillar> <verb> --help     one verb: flags + example\n"
                    "  vorn-wiki --help --all               the full command tree\n"
                    "  vorn-wiki --help --json              machine-readable tree\n"
                    "\n"
                    "PILLARS\n";
  // Pillar rows always bracket their analog, even when it is the no-analog marker. Only meta and
  // verb rows go through analog_part. With all set, each pillar's verbs follow it at a six-space
  // indent.
  for (const auto& p : model::pillars()) {
    out += root_row(p.name, p.summary) + "[" + std::string(p.analog) + "]\n";
    if (all) append_verbs(out, p.verbs, "      ");
  }
  out += "\nMETA\n";
  for (const auto& v : model::meta().verbs) out += root_row(v.name, v.summary) + analog_part(v.analog) + "\n";
  out += "\nRun `vorn-wiki <pillar> --help` to go a level deeper.\n";
  return out;
}

}  // namespace

// Width is counted in code points by util::char_count, so a text holding the em dash (several
// UTF-8 bytes) still reaches the same column. For example, "abc" at width 5 gets two spaces, while
// a 7-character text at width 5 comes back unchanged.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t n = util::char_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

Json to_json(const model::Verb& verb) {
  Json j = Json::object();
  j["name"] = std::string(verb.name);
  j["summary"] = std::string(verb.summary);
  j["analog"] = std::string(verb.analog);
  j["avail"] = verb.avail == model::Availability::live ? "live" : "pending";
  return j;
}

Json to_json(const model::Pillar& pillar) {
  Json verbs = Json::array();
  for (const auto& v : pillar.verbs) verbs.push_back(to_json(v));
  Json j = Json::object();
  j["name"] = std::string(pillar.name);
  j["summary"] = std::string(pillar.summary);
  j["analog"] = std::string(pillar.analog);
  j["verbs"] = std::move(verbs);
  return j;
}

void root(bool all, bool json) {
  // The JSON tree ignores all: it always carries every pillar with its verbs, plus meta as one
  // more pillar object.
  if (json) {
    Json pillars = Json::array();
    for (const auto& p : model::pillars()) pillars.push_back(to_json(p));
    Json tree = Json::object();
    tree["name"] = "vorn-wiki";
    tree["pillars"] = std::move(pillars);
    tree["meta"] = to_json(model::meta());
    write_out(util::dump_pretty(tree) + "\n");
    return;
  }
  write_out(root_text(all));
}

void pillar(std::string_view name, bool json) {
  // This is a linear search by exact name, and the first matching pillar is rendered.
  for (const auto& p : model::pillars()) {
    if (p.name != name) continue;
    if (json) {
      write_out(util::dump_pretty(to_json(p)) + "\n");
      return;
    }
    std::string out = "vorn-wiki " + std::string(p.name) + " \u2014 " + std::string(p.summary) + "  [" +
                      std::string(p.analog) + "]\n\n";
    append_verbs(out, p.verbs, "  ");
    out += "\nRun `vorn-wiki " + std::string(p.name) + " <verb> --help` for a verb's flags.\n";
    write_out(out);
    return;
  }
  // Reaching here means no pillar matched, so the short root screen (without the verb tree) is
  // shown in the requested format.
  root(false, json);
}

void print_verbs(const std::vector<model::Verb>& verbs, std::string_view indent) {
  std::string out;
  append_verbs(out, verbs, indent);
  write_out(out);
}

void unknown_command(std::string_view word, const std::optional<std::string>& suggestion, bool json) {
  const std::string w(word);
  std::string out;
  if (json) {
    Json hint = Json::object();
    hint["level"] = "error";
    hint["code"] = "UNKNOWN_COMMAND";
    hint["message"] = "'" + w + "' is not an vorn-wiki command";
    hint["action"] = "run `vorn-wiki --help` for the command tree";
    // cmd is null when there is no suggestion. Otherwise it points at the suggested pillar's help,
    // e.g. suggestion "pkg" gives "vorn-wiki pkg --help".
    hint["cmd"] = suggestion ? Json("vorn-wiki " + *suggestion + " --help") : Json(nullptr);
    Json envelope = Json::object();
    envelope["status"] = "error";
    envelope["data"] = Json{{"error", "unknown command '" + w + "'"}};
    envelope["hints"] = Json::array({std::move(hint)});
    out = util::dump_pretty(envelope) + "\n";
  } else {
    out = "error: '" + w + "' is not an vorn-wiki command\n";
    if (suggestion) out += "  did you mean `" + *suggestion + "`?  (try `vorn-wiki " + *suggestion + " --help`)\n";
    out += "  run `vorn-wiki --help` for the command tree\n";
  }
  // Both forms go to standard error, so standard output stays empty for a mistyped command.
  std::cerr << out;
  std::cerr.flush();
}

}  // namespace help::render
