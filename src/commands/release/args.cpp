/*
 * Builds the release verb's command line: each block adds one subcommand through cli::Arms and
 * binds its options and positionals to the fields of that subcommand's argument struct, and
 * arms.extract() returns the extractor that later yields the filled ReleaseCommand. Every
 * subcommand starts with the shared reference positional, and every one except list also takes a
 * required version positional.
 */
#include "cli/cli.hpp"
#include "commands/release/release.hpp"

namespace commands::release {

namespace {

// Adds the reference positional and, when `version` is non-null, a required VERSION positional
// bound to it; list passes nullptr because its struct has no version field. CLI11 fills
// positionals in registration order, so the reference always comes before the version.
void reference_and_version(CLI::App& app, std::string& reference, std::string* version) {
  cli::reference(app, reference);
  if (version) cli::option(app, "version", *version, "")->type_name("VERSION")->required();
}

// Shared by download and verify, which use --arch as a filter; upload describes --arch in its own
// words because there it sets the tag instead of filtering.
const char* k_arch_filter_help = "Only assets for this CPU arch: x64 | arm64 | universal | any";

}  // namespace

cli::Extract<ReleaseCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<ReleaseCommand> arms(verb);
  {
    auto [app, a] = arms.add<Create>("create", "Create a release for a page");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "--title", a.title, "")->type_name("TITLE");
    cli::option(*app, "--changelog", a.changelog, "")->type_name("CHANGELOG");
    cli::option(*app, "--binary-path", a.binary_path, "A committed repo-relative file to attach as the release binary")
        ->type_name("BINARY_PATH");
  }
  {
    auto [app, a] = arms.add<Upload>("upload", "Upload per-platform downloadable asset(s)");
    reference_and_version(*app, a.reference, &a.version);
    // A required positional list, so upload never starts with an empty list of paths.
    cli::list(*app, "files", a.files, "")->type_name("FILES")->required();
    cli::option(*app, "--platform", a.platform, "")->type_name("PLATFORM");
    cli::option(*app, "--arch", a.arch,
                "CPU arch: x64 | arm64 | universal | any (raw uname -m is folded server-side; omitted -> guessed "
                "from the filename)")
        ->type_name("ARCH");
  }
  {
    auto [app, a] = arms.add<Download>("download", "Download release asset(s)");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "--platform", a.platform, "")->type_name("PLATFORM");
    cli::option(*app, "--arch", a.arch, k_arch_filter_help)->type_name("ARCH");
    // The Download struct's initializer is also ".", so the help text and the folder actually used
    // agree.
    cli::option(*app, "--out", a.out, "")->type_name("OUT")->default_str(".");
  }
  {
    auto [app, a] = arms.add<List>("list", "List releases");
    reference_and_version(*app, a.reference, nullptr);
  }
  {
    auto [app, a] = arms.add<View>("view", "View a release");
    reference_and_version(*app, a.reference, &a.version);
  }
  {
    auto [app, a] = arms.add<Assets>("assets", "List a version's downloadable assets");
    reference_and_version(*app, a.reference, &a.version);
  }
  {
    auto [app, a] = arms.add<Notes>("notes", "Set release notes / changelog");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "-m,--message", a.message, "")->type_name("MESSAGE");
    cli::option(*app, "--file", a.file, "")->type_name("FILE");
  }
  {
    auto [app, a] = arms.add<Platform>("platform", "Re-tag an asset's platform");
    reference_and_version(*app, a.reference, &a.version);
    // The new platform is a required positional; --from names the platform currently stored and
    // defaults to "any", which matches the Platform struct's initializer.
    cli::option(*app, "platform", a.platform, "")->type_name("PLATFORM")->required();
    cli::option(*app, "--from", a.from, "")->type_name("FROM")->default_str("any");
  }
  {
    auto [app, a] = arms.add<Verify>("verify", "Verify a version's assets against their published sha256");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "--platform", a.platform, "")->type_name("PLATFORM");
    cli::option(*app, "--arch", a.arch, k_arch_filter_help)->type_name("ARCH");
  }
  {
    auto [app, a] = arms.add<Edit>("edit", "Edit a release's title/changelog");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "--title", a.title, "")->type_name("TITLE");
    cli::option(*app, "--changelog", a.changelog, "")->type_name("CHANGELOG");
    // cli::path binds a filesystem path; when both options are given, the edit code reads this
    // file and ignores --changelog.
    cli::path(*app, "--changelog-file", a.changelog_file, "Read the changelog from a file (overrides --changelog)")
        ->type_name("CHANGELOG_FILE");
  }
  {
    auto [app, a] = arms.add<DeleteAsset>("delete-asset", "Delete a single asset (server endpoint pending)");
    reference_and_version(*app, a.reference, &a.version);
    cli::option(*app, "filename", a.filename, "")->type_name("FILENAME")->required();
  }
  {
    auto [app, a] = arms.add<Delete>(
        "delete", "Delete a whole release: every platform's tarball + assets + tag (requires --confirm)");
    reference_and_version(*app, a.reference, &a.version);
    // --confirm is only recorded here; the delete runner refuses to send any request when it is
    // false.
    cli::flag(*app, "--confirm", a.confirm, "");
    cli::flag(*app, "--force", a.force, "Unpublish even if other packages depend on this version (breaks them)");
  }
  return arms.extract();
}

}  // namespace commands::release
