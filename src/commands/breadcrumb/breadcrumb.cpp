#include "commands/breadcrumb/breadcrumb.hpp"

#include <array>

#include "output/output.hpp"

namespace commands::breadcrumb {

namespace {

constexpr std::array<std::pair<const char*, BreadcrumbCategory>, 4> k_categories = {{
    {"related", BreadcrumbCategory::related},
    {"fork", BreadcrumbCategory::fork},
    {"alternative", BreadcrumbCategory::alternative},
    {"tutorial", BreadcrumbCategory::tutorial},
}};

bool is_true(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::string page_path(const std::string& reference) {
  return "/api/pages/" + common::pkg_path_segment(reference) + "/breadcrumbs";
}

std::string crumb_path(const std::string& id, const char* action) {
  return "/api/breadcrumbs/" + common::path_segment(id) + "/" + action;
}

// POST with the two-character body {} or, to undo, DELETE with none.
client::Response toggle(const client::RezoClient& client, const std::string& path, bool remove) {
  if (remove) return client.send_raw("DELETE", path, std::nullopt);
  return client.send_raw("POST", path, Json::object());
}

void post(const client::RezoClient& client, const Post& a) {
  Json body = {{"label", a.label}};
  if (a.target_url) body["target_url"] = *a.target_url;
  if (a.category) body["category"] = category_text(*a.category);
  auto r = client.send_raw("POST", page_path(a.reference), body);
  if (r.status < 200 || r.status > 299) output::emit_error(r.status, r.body);
  hints::Hints hs;
  if (auto h = pending_hint(r.body)) hs.push_back(std::move(*h));
  output::emit(std::move(r.body), std::move(hs));
}

}  // namespace

const char* category_text(BreadcrumbCategory category) {
  for (const auto& [word, value] : k_categories)
    if (value == category) return word;
  return "related";
}

std::optional<hints::Hint> pending_hint(const Json& answer) {
  if (!answer.is_object() || !is_true(answer, "pending")) return std::nullopt;
  bool can_approve = is_true(answer, "canApprove");
  std::string approve_cmd = "vorn-wiki breadcrumb approve <id>";
  if (auto it = answer.find("approveCmd"); it != answer.end() && it->is_string()) approve_cmd = it->get<std::string>();
  auto hint = hints::Hint::warn("BREADCRUMB_PENDING",
                                "breadcrumb posted, but PENDING approval -- it is not a live/clickable link yet (it "
                                "shows as a 'pending approval' badge until approved).");
  if (can_approve)
    return std::move(hint)
        .with_action("you own/co-own the target page, so you can approve it yourself: " + approve_cmd)
        .with_cmd(approve_cmd);
  return std::move(hint).with_action("it stays pending until the page owner or their org approves it (they run: " +
                                     approve_cmd + ")");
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
  auto id_arg = [](CLI::App& app, std::string& id) {
    cli::option(app, "id", id, "")->type_name("ID")->required();
  };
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
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Post>) {
          post(client, a);
          return;
        } else {
          client::Response r;
          if constexpr (std::is_same_v<T, List>) r = client.send_raw("GET", page_path(a.reference), std::nullopt);
          else if constexpr (std::is_same_v<T, Approve>) r = client.send_raw("PUT", crumb_path(a.id, "approve"), Json::object());
          else if constexpr (std::is_same_v<T, Reject>) r = client.send_raw("PUT", crumb_path(a.id, "reject"), Json::object());
          else if constexpr (std::is_same_v<T, Follow>) r = toggle(client, crumb_path(a.id, "follow"), a.remove);
          else r = toggle(client, crumb_path(a.id, "pin"), a.remove);
          finish(r.status, std::move(r.body));
        }
      },
      cmd.sub);
}

}  // namespace commands::breadcrumb
