/*
 * Implements the breadcrumb subcommands. augment_subcommands registers list, post, approve,
 * reject, follow and pin, and run turns each parsed arm into one request through req::call.
 * k_categories is the one table of category words; it builds the --category choices, parses them
 * and maps values back to words in category_text. Post is the only arm with its own 2xx ending,
 * where pending_hint inspects the answer and may add advice on who can approve. Follow and pin
 * share toggle, so --remove switches the same route from POST to DELETE.
 */
#include "commands/breadcrumb/breadcrumb.hpp"
#include "cli/cli.hpp"

#include <array>

#include "commands/request.hpp"
#include "util/overloaded.hpp"

namespace commands::breadcrumb {

namespace {

// The table order is also the order in which the --category choices are listed.
constexpr std::array<std::pair<const char*, BreadcrumbCategory>, 4> k_categories = {{
    {"related", BreadcrumbCategory::related},
    {"fork", BreadcrumbCategory::fork},
    {"alternative", BreadcrumbCategory::alternative},
    {"tutorial", BreadcrumbCategory::tutorial},
}};

using req::Method;

std::string page_path(const std::string& reference) {
  return req::path("/api/pages/{}/breadcrumbs", {req::Ref{reference}});
}

std::string crumb_path(const std::string& id, const char* action) {
  // The id goes through req::Seg, and the action word is appended after the trailing slash. For
  // example, id 42 with "approve" ends in "/42/approve".
  return req::path("/api/breadcrumbs/{}/", {req::Seg{id}}) + action;
}

// POST with the two-character body {} or, to undo, DELETE with none.
req::Request toggle(const std::string& path, bool remove) {
  if (remove) return {Method::Delete, path};
  return {Method::Post, path, Json::object()};
}

void post(const client::RezoClient& client, const Post& a) {
  std::optional<std::string> category;
  // The enum is turned into its word only when --category was given, so an absent category leaves
  // the optional empty.
  if (a.category) category = category_text(*a.category);
  req::call(client,
            {Method::Post, page_path(a.reference),
             req::Body().set("label", a.label).opt("target_url", a.target_url).opt("category", category)},
            req::Ending().ok([](Json& reply, hints::Hints& hs) {
              // This callback runs only on the ok ending, so a refused post gets no pending
              // advice.
              if (auto h = pending_hint(reply)) hs.push_back(std::move(*h));
            }));
}

}  // namespace

const char* category_text(BreadcrumbCategory category) {
  for (const auto& [word, value] : k_categories)
    if (value == category) return word;
  // Reached only for a value missing from the table; the four enumerators all have entries.
  return "related";
}

std::optional<hints::Hint> pending_hint(const Json& answer) {
  if (!util::flag_at(answer, "pending")) return std::nullopt;
  bool can_approve = util::flag_at(answer, "canApprove");
  // The command text from the answer is preferred; the fallback keeps an "<id>" placeholder for
  // the user to fill in.
  std::string approve_cmd = util::string_at(answer, "approveCmd").value_or("vorn-wiki breadcrumb approve <id>");
  auto hint = hints::Hint::warn("BREADCRUMB_PENDING",
                                "breadcrumb posted, but PENDING approval -- it is not a live/clickable link yet (it "
                                "shows as a 'pending approval' badge until approved).");
  // The answer's canApprove flag decides the advice. If it is set, the approve command is attached
  // as runnable; otherwise only the owner's command is quoted.
  if (can_approve)
    return std::move(hint)
        .with_action("you own/co-own the target page, so you can approve it yourself: " + approve_cmd)
        .with_cmd(approve_cmd);
  return std::move(hint).with_action(
      "it stays pending until the page owner or their org approves it (they run: " + approve_cmd + ")");
}

cli::Extract<BreadcrumbCommand> augment_subcommands(CLI::App& verb) {
  cli::Arms<BreadcrumbCommand> arms(verb);
  {
    auto [app, a] = arms.add<List>("list", "List approved breadcrumbs on a page");
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE")->required();
  }
  {
    auto [app, a] = arms.add<Post>("post", "Drop a breadcrumb on a page (pending until approved)");
    cli::option(*app, "reference", a.reference, "")->type_name("REFERENCE")->required();
    cli::option(*app, "--label", a.label, "")->type_name("LABEL")->required();
    cli::option(*app, "--target-url", a.target_url, "")->type_name("TARGET_URL");
    std::vector<std::string> words;
    for (const auto& [word, value] : k_categories) words.emplace_back(word);
    auto& category = a.category;
    // IsMember rejects any other word before this callback runs, so the loop always finds a match.
    // Throw makes a second --category a parse error instead of letting it overwrite the first.
    app->add_option_function<std::string>(
           "--category",
           [&category](const std::string& v) {
             for (const auto& [word, value] : k_categories)
               if (v == word) category = value;
           },
           "How this page relates to the target")
        ->type_name("CATEGORY")
        ->check(CLI::IsMember(words))
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }
  // approve, reject, follow and pin share one required positional id.
  auto id_arg = [](CLI::App& app, std::string& id) { cli::option(app, "id", id, "")->type_name("ID")->required(); };
  {
    auto [app, a] = arms.add<Approve>("approve", "Approve a pending breadcrumb (owner/admin)");
    id_arg(*app, a.id);
  }
  {
    auto [app, a] = arms.add<Reject>("reject", "Reject a pending breadcrumb (owner/admin)");
    id_arg(*app, a.id);
  }
  {
    auto [app, a] = arms.add<Follow>("follow", "Follow a breadcrumb to boost its rank (--remove to unfollow)");
    id_arg(*app, a.id);
    cli::flag(*app, "--remove", a.remove, "");
  }
  {
    auto [app, a] = arms.add<Pin>("pin", "Pin a breadcrumb to the top (owner; --remove to unpin)");
    id_arg(*app, a.id);
    cli::flag(*app, "--remove", a.remove, "");
  }
  return arms.extract();
}

void run(const client::RezoClient& client, const BreadcrumbCommand& cmd) {
  std::visit(util::overloaded{
                 [&](const Post& a) { post(client, a); },
                 [&](const List& a) {
                   // list, approve and reject use the default ending.
                   req::call(client, {Method::Get, page_path(a.reference)});
                 },
                 [&](const Approve& a) {
                   // approve and reject are PUT requests with an empty JSON object as body.
                   req::call(client, {Method::Put, crumb_path(a.id, "approve"), Json::object()});
                 },
                 [&](const Reject& a) {
                   req::call(client, {Method::Put, crumb_path(a.id, "reject"), Json::object()});
                 },
                 [&](const Follow& a) { req::call(client, toggle(crumb_path(a.id, "follow"), a.remove)); },
                 [&](const Pin& a) { req::call(client, toggle(crumb_path(a.id, "pin"), a.remove)); },
             },
             cmd.sub);
}

}  // namespace commands::breadcrumb
