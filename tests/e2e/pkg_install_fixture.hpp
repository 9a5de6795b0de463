/*
 * Extends the registry test base with one signing key, the install prefix and skills folder paths,
 * and readers for the records file (.installed.json) and lock document (.lock.json). Tests sign
 * packages with `key` through package(), add tarball routes with serve(), and answer the resolve
 * with resolve_to(), which also serves the key; offer() does both for a list of packages.
 * snapshot() maps every entry below a folder to its kind and contents, so a test can show a
 * refused run changed nothing.
 */
#pragma once
// A fake registry serving signed fixture packages, and snapshots of the
// install prefix, for the install engine's end-to-end tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "registry_test.hpp"
#include "signed_package.hpp"

namespace install_fixture {

namespace fs = std::filesystem;
using testsupport::Recorded;
using testsupport::Reply;
using testsupport::SignedPackage;
using testsupport::TarMember;

struct InstallTest : testsupport::RegistryTest {
  // Signs every fixture package, and its public part is what /api/signing-key returns.
  testsupport::TestKey key;

  fs::path prefix() const { return sb.root() / "prefix"; }
  fs::path skills() const { return sb.home() / ".claude" / "skills"; }
  Json installed() const { return Json::parse(testsupport::slurp(prefix() / ".installed.json")); }
  Json lock() const { return Json::parse(testsupport::slurp(prefix() / ".lock.json")); }

  void serve_key() { reg.on("GET", "/api/signing-key", Reply::json(200, key.signing_key_body())); }
  void serve(const SignedPackage& pkg) {
    reg.on("GET", pkg.tarball(), Reply::text(200, pkg.tgz, "application/octet-stream"));
  }
  /// Answers every resolve with `entries` (and serves the key).
  void resolve_to(const std::vector<Json>& entries) {
    serve_key();
    Json body = Json::object();
    body["resolved"] = entries;
    reg.on("POST", "/api/packages/resolve", Reply::json(200, body));
  }
  SignedPackage package(const std::string& owner, const std::string& slug, const std::string& version,
                        std::vector<TarMember> members = {}) {
    return testsupport::sign_package(key, owner, slug, version, std::move(members));
  }
  /// Serves each package and answers the resolve with their entries.
  void offer(const std::vector<SignedPackage>& pkgs) {
    std::vector<Json> entries;
    for (const auto& p : pkgs) {
      serve(p);
      entries.push_back(p.entry());
    }
    resolve_to(entries);
  }
  // Gives the recorded requests as "METHOD target" strings in the order they arrived, so a test
  // can assert both which calls were made and their sequence.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : reg.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  // Creates missing parent folders first; binary mode keeps the bytes exactly as given.
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

/// Every entry below `root` (links not followed): path -> kind and bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing root gives an empty map, so an absent skills folder compares equal only while it
  // stays absent.
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // symlink_status records a link itself rather than its target, and the recursive iterator does
    // not descend through directory links by default.
    auto st = it->symlink_status();
    if (fs::is_symlink(st))
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st))
      out[rel] = "dir";
    else
      out[rel] = "file:" + testsupport::slurp(it->path());
  }
  return out;
}

}  // namespace install_fixture
