/*
 * Fetches a version's build plan from the registry and either reports it with hints or, with
 * --run, builds it from source and posts a vouch for the result. run resolves "latest" through the
 * manifest, asks for the plan and branches on its status; only "needs_build" with --run reaches
 * execute_and_vouch. That path checks the plan with read_plan (server paths must stay on the
 * registry, the output must not leave the source folder), makes a PrivateDir, downloads and
 * unpacks the tarball, runs each recipe step through sh -c, digests the output that resolve_output
 * finds and posts the digest to the plan's vouch_url. The reply's promoted and matches flags
 * choose the closing hint.
 */
#include "commands/pkg/build.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "commands/common.hpp"
#include "commands/pkg/registry.hpp"
#include "commands/request.hpp"
#include "core/archive_safety.hpp"
#include "core/build_artifact.hpp"
#include "core/paths.hpp"
#include "output/output.hpp"
#include "output/quote.hpp"
#include "util/error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace commands::pkg::build {

namespace fs = std::filesystem;
using req::Method;

PrivateDir::PrivateDir(const std::string& prefix, Parents parents) {
  // An unset TMPDIR falls back through value_or and an empty one through the next line; both give
  // /tmp.
  fs::path base = util::env_text("TMPDIR").value_or("/tmp");
  if (base.empty()) base = "/tmp";
  // With MustExist a missing base folder is not created, so mkdtemp fails instead and its errno is
  // thrown through fail_os.
  if (parents == Parents::Create) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) util::fail_os(ec.value());
  }
  // With TMPDIR unset and prefix "p-", the template is "/tmp/p-XXXXXX"; mkdtemp rewrites the six
  // X's in place in tmpl's buffer, so path_ takes the name that was actually created.
  std::string tmpl = (base / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) util::fail_os(errno);
  path_ = tmpl;
}

// remove_all reports into ec, so a destructor never throws; a kept folder is left as it is.
PrivateDir::~PrivateDir() {
  if (keep_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// Thrown by run when --run meets any status other than ready or needs_build.
const char* const k_nothing_to_build = "nothing to build: this version has no build recipe for this platform";

// Progress goes to standard error and is flushed at once, so it stays in order with what recipe
// steps print to the shared terminal.
void say(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Non-string entries are dropped and a missing or non-array recipe gives an empty list; read_plan
// turns an empty list into an error, while needs_build_hints falls back to a generic action.
std::vector<std::string> recipe_of(const Json& plan) {
  std::vector<std::string> steps;
  if (plan.is_object() && plan.contains("recipe") && plan["recipe"].is_array())
    for (const auto& s : plan["recipe"])
      if (s.is_string()) steps.push_back(s.get<std::string>());
  return steps;
}

// A server path that would send the token (or fetch) off the registry's origin.
std::string on_origin(const std::string& what, const std::string& p) {
  // Returns p unchanged only when is_registry_path accepts it; otherwise the throw names the plan
  // field, so a plan cannot send the download or the vouch post anywhere else.
  if (!client::is_registry_path(p))
    throw util::Error("build plan's " + what + " '" + p +
                      "' is not a path on the registry (it must begin with a single \"/\"); refusing to fetch it");
  return p;
}

// The checked form of a build plan; every field here has passed read_plan.
struct Plan {
  std::string tarball, output, vouch_url, platform;
  std::vector<std::string> recipe;
};

// Checks run in this order and the first failure throws: tarball present and on the registry,
// output inside the source folder, vouch_url present and on the registry, then a non-empty recipe.
// A missing or non-object source is read as empty, so it fails as a missing tarball; an absent
// platform becomes linux-x64.
Plan read_plan(const Json& plan) {
  Plan p;
  const Json source =
      plan.is_object() && plan.contains("source") && plan["source"].is_object() ? plan["source"] : Json::object();
  auto tarball = util::string_at(source, "tarball");
  if (!tarball) throw util::Error("build plan is missing source.tarball");
  p.tarball = on_origin("source.tarball", *tarball);
  p.recipe = recipe_of(plan);
  // "" and "." both name the source folder itself.
  p.output = util::string_at(plan, "output").value_or(".");
  if (core::paths::escapes(p.output))
    throw util::Error("build plan's output '" + p.output + "' leaves the source directory");
  auto vouch = util::string_at(plan, "vouch_url");
  if (!vouch) throw util::Error("build plan is missing vouch_url");
  p.vouch_url = on_origin("vouch_url", *vouch);
  p.platform = util::string_at(plan, "platform").value_or("linux-x64");
  if (p.recipe.empty()) throw util::Error("build plan declares no recipe steps");
  return p;
}

}  // namespace

// When the version is "latest" the manifest is fetched first, so the plan is asked for a concrete
// version; a manifest without a version keeps the literal "latest".
void run(const client::RezoClient& client, const BuildArgs& args) {
  auto spec = common::parse_slug_spec(args.reference);
  std::string version = spec.version;
  if (version == "latest") {
    Json manifest = req::expect_ok(client, {Method::Get, registry::manifest_path(spec.slug, "latest")});
    version = util::string_at(manifest, "version").value_or("latest");
  }
  Json plan = req::expect_ok(
      client, {Method::Get, req::path("/api/packages/{}/{}/build-plan", {req::Ref{spec.slug}, req::Seg{version}}) +
                                req::Query().add("platform", args.platform).str()});
  // A missing status becomes "", which falls to the last branch: the plan is emitted without
  // hints, or the call throws under --run.
  const std::string status = util::string_at(plan, "status").value_or("");
  const std::string install = "vorn-wiki pkg install " + spec.slug;
  // ready means a prebuilt asset exists, so --run builds nothing and only the hint text differs.
  if (status == "ready") {
    auto hint = hints::Hint::info("BUILD_READY", args.run ? "a prebuilt asset already exists for this platform; "
                                                            "nothing to build"
                                                          : "a prebuilt asset already exists for this platform; "
                                                            "no build needed")
                    .with_cmd(install);
    output::emit(std::move(plan), {std::move(hint)});
  } else if (status == "needs_build") {
    // Only this branch builds; the raw plan JSON goes to read_plan for checking.
    if (args.run) return execute_and_vouch(client, plan, version);
    auto hs = needs_build_hints(plan, spec.slug, version);
    hs.push_back(hints::Hint::info("BUILD_RUN", "build it here and vouch the artifact")
                     .with_cmd("vorn-wiki pkg build " + spec.slug + " --run"));
    output::emit(std::move(plan), std::move(hs));
  } else if (args.run) {
    throw util::Error(k_nothing_to_build);
  } else if (status == "no_build") {
    output::emit(std::move(plan), {hints::Hint::warn("NO_BUILD", "no prebuilt asset for this platform and no build "
                                                                 "recipe is declared")
                                       .with_action("ask the maintainer to add a build recipe or publish a "
                                                    "per-platform release asset")});
  } else {
    output::emit(std::move(plan));
  }
}

// The recipe steps are joined with " && " into one command line, so ["make", "make test"] gives
// the action "in the unpacked source, run: make && make test". A null or absent vouched adds no
// provenance hint; builder defaults to "someone" and the sha is cut to its first 12 characters.
hints::Hints needs_build_hints(const Json& plan, const std::string& name, const std::string& version) {
  const std::string joined = util::join(recipe_of(plan), " && ");
  const std::string action = joined.empty()
                                 ? "run the steps in `recipe` from the unpacked source, then vouch the artifact"
                                 : "in the unpacked source, run: " + joined;
  hints::Hints out;
  out.push_back(hints::Hint::warn("NEEDS_BUILD", "no prebuilt binary for this platform; " + name + "@" + version +
                                                     " declares a build recipe to run from source")
                    .with_action(action));
  if (plan.is_object() && plan.contains("vouched") && !plan["vouched"].is_null()) {
    const Json& v = plan["vouched"];
    const std::string builder = util::string_at(v, "builder").value_or("someone");
    const std::string sha = util::take_chars(util::string_at(v, "sha256").value_or(""), 12);
    // Only an exact true counts as a single vouch; any other value gives the plain provenance
    // text.
    const bool single = v.is_object() && v.contains("single_vouch") && v["single_vouch"] == true;
    out.push_back(
        hints::Hint::info("BUILD_PROVENANCE", single ? "a single-vouch build exists (by " + builder + ", sha " + sha +
                                                           "): promoted on one build, no cross-builder consensus"
                                                     : "a vouched build exists (by " + builder + ", sha " + sha + ")"));
  }
  return out;
}

// The safety check runs on the archive before anything is written to dest, and its errors pass
// through unwrapped; only extraction errors get the source-tarball context.
void extract_tgz(const fs::path& tgz, const fs::path& dest) {
  core::archive_safety::assert_safe_archive(tgz);
  try {
    core::archive_safety::extract_archive(tgz, dest);
  } catch (const util::Error& e) {
    throw util::Error("extracting source tarball failed", e);
  }
}

// Tries src/output first, then the one top-level folder, for tarballs that unpack into a wrapper
// folder. With output "dist" and an archive holding only pkg-1.0/, src/dist is missing, so
// src/pkg-1.0/dist is returned if it exists. Zero or several top-level folders end in the throw.
fs::path resolve_output(const fs::path& src, const std::string& output) {
  std::error_code ec;
  if (fs::exists(src / output, ec)) return src / output;
  std::vector<fs::path> dirs;
  for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (fs::is_directory(it->path(), type_error)) dirs.push_back(it->path());
  }
  if (dirs.size() == 1 && fs::exists(dirs.front() / output, ec)) return dirs.front() / output;
  throw util::Error("build finished but the declared output '" + output + "' was not found under " + src.string());
}

// The version is not read: server text never shapes a local path, so the
// work folder's name does not carry it.
void execute_and_vouch(const client::RezoClient& client, const Json& plan_json, const std::string& /*version*/) {
  // The plan is checked first, so a rejected plan throws before any folder is made or any request
  // is sent.
  const Plan plan = read_plan(plan_json);
  PrivateDir work("vorn-wiki-build-", PrivateDir::Parents::Create);
  // The folder survives even when a later step throws, leaving source and build output for
  // inspection; its src path is reported as build_dir.
  work.keep();
  const fs::path src = work.path() / "src";
  // create_directory returns false when src already exists, which is reported as EEXIST.
  if (!fs::create_directory(src)) util::fail_os(EEXIST);

  say("build: fetching source " + output::quoted(plan.tarball) + "\n");
  const fs::path tgz = work.path() / "source.tgz";
  auto got = req::download(client, plan.tarball, tgz);
  // 403 is singled out because it means the source is private to its owners; the message points to
  // the published binary instead.
  if (got.status == 403)
    throw util::Error("source is sealed: this package has source_visibility: private, so build-from-source is only "
                      "available to its owner/org members. Install the published binary instead (vorn-wiki pkg "
                      "install <ref>), or ask the owner to build and vouch it.");
  if (!req::ok(got.status))
    throw util::Error("downloading source " + plan.tarball + " returned HTTP " + std::to_string(got.status));
  extract_tgz(tgz, src);

  say("build: running recipe in " + src.string() + " ...\n");
  for (const auto& step : plan.recipe) {
    say("  $ " + step + "\n");
    // Steps share the terminal; in JSON mode what they print goes to
    // standard error, so standard output carries the envelope alone.
    util::ProcessOptions opts = util::ProcessOptions::inherit_all();
    // Only standard output is redirected, and only in JSON mode; otherwise each step inherits
    // every stream.
    if (output::JSON_MODE.load()) opts.out = util::Output::ToStderr;
    // Each step is its own sh -c starting in src, so a cd in one step does not carry into the
    // next.
    opts.cwd = src;
    util::ProcessResult r;
    try {
      r = util::run_process({"sh", "-c", step}, opts);
    } catch (const util::Error& e) {
      throw util::Error("spawning recipe step: " + step, e);
    }
    if (!r.success())  // the status is -1 when a signal ended the shell
      throw util::Error("recipe step failed (" + std::to_string(r.status) + "): " + step);
  }

  const fs::path artifact = resolve_output(src, plan.output);
  // The sha256 and byte size computed here are what the vouch sends.
  const auto digest = core::build_artifact::canonical_digest(artifact);
  Json vouched =
      req::Body().set("platform", plan.platform).set("sha256", digest.sha256).set("bytes", digest.size).json();
  auto reply = req::send(client, {Method::Post, plan.vouch_url, vouched});
  // A refused vouch ends through emit_error, so the hint logic below only sees a successful reply.
  if (!req::ok(reply.status)) output::emit_error(reply.status, std::move(reply.body));

  hints::Hints hs;
  const Json& r = reply.body;
  // No hint when promoted is absent or not a boolean. promoted true: this build became canonical.
  // false with matches missing or true: an earlier build is canonical and this vouch was recorded.
  // false with matches exactly false: the hashes differ.
  if (r.is_object() && r.contains("promoted") && r["promoted"].is_boolean()) {
    const bool matches_false = r.contains("matches") && r["matches"] == false;
    if (r["promoted"] == true)
      hs.push_back(hints::Hint::info("BUILD_VOUCHED", "your build is the canonical artifact for this version + "
                                                      "platform (first vouch, N=1)"));
    else if (!matches_false)
      hs.push_back(hints::Hint::info("BUILD_VOUCHED", "vouch recorded; an artifact was already promoted for this "
                                                      "version + platform"));
    else
      hs.push_back(hints::Hint::warn("BUILD_MISMATCH", "your artifact hash differs from the already-promoted build for "
                                                       "this version + platform")
                       .with_action("a different build is canonical; check your toolchain/recipe, or the canonical "
                                    "build may be wrong"));
  }
  // The posted body is echoed under vouched, next to the folder paths and the server's reply.
  Json data = Json::object();
  data["vouched"] = std::move(vouched);
  data["build_dir"] = src.string();
  data["output"] = artifact.string();
  data["response"] = std::move(reply.body);
  output::emit(std::move(data), std::move(hs));
}

}  // namespace commands::pkg::build
