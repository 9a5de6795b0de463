/*
 * Implements `notifications`. With no subcommand it shows, sets or clears the account-wide default
 * watch level through notify-prefs; with one it drives the inbox under /api/me/notifications.
 * augment_notifications registers the options and the six inbox subcommands and returns an
 * extractor that fills in the inbox arm only when a subcommand was parsed, and notifications then
 * dispatches on it. Each inbox request ends through inbox_reply, which adds the shared unavailable
 * answer and, for list and feed-url, hints built from the successful reply. Option combinations
 * are checked before any request is sent.
 */
#include "cli/cli.hpp"
#include <memory>
#include <string>

#include "commands/request.hpp"
#include "commands/system/system.hpp"
#include "hints/hint.hpp"
#include "output/output.hpp"
#include "util/error.hpp"
#include "util/overloaded.hpp"

namespace commands::system {

namespace {

constexpr const char* k_prefs_path = "/api/me/notify-prefs";
constexpr const char* k_inbox_path = "/api/me/notifications";

using HintsFor = hints::Hints (*)(const Json& body);
using req::Method;

// Every inbox subcommand reads its one reply the same way; only `list`
// and `feed-url` add hints to a success.
void inbox_reply(const client::RezoClient& client, const req::Request& request, HintsFor hints_for = nullptr) {
  req::Ending ending;
  // The callback replaces the hint list with the builder's hints, and it is installed only when a
  // builder was passed.
  if (hints_for) ending.on_ok = [hints_for](Json& reply, hints::Hints& hs) { hs = hints_for(reply); };
  // Every inbox request shares this answer for the case where the endpoint is not live.
  ending.unavailable(inbox_unavailable());
  req::call(client, request, ending);
}

// Only a JSON integer of at least 1 counts: "3" or 3.5 are not counts.
std::optional<std::uint64_t> unread_count(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("unread");
  // A missing key, a value that is not an integer or a body that is not an object all mean no
  // count, and so no hint.
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    return n >= 1 ? std::optional(n) : std::nullopt;
  }
  // The signed value is checked before the cast, so -2 gives nullopt rather than a huge unsigned
  // number.
  auto n = it->get<std::int64_t>();
  return n >= 1 ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
}

hints::Hints list_hints(const Json& body) {
  auto n = unread_count(body);
  // There is no hint at all when nothing is unread, as with {"unread": 0}.
  if (!n) return {};
  return {hints::Hint::info("UNREAD_LOOP", std::to_string(*n) +
                                               " unread -- act on them, then mark them read so the next cycle is clean")
              .with_cmd("vorn-wiki notifications read <id...>")};
}

hints::Hints feed_hints(const Json&) {
  return {hints::Hint::info("FEED_TOKEN",
                            "the URL embeds your personal feed token -- treat it like a credential; it is for feed "
                            "readers (the CLI reads the inbox directly)")};
}

Json ids_body(const std::vector<std::string>& ids) {
  return Json{{"ids", Json(ids)}};
}

void post_inbox(const client::RezoClient& client, const std::string& path, Json body) {
  inbox_reply(client, {Method::Post, path, std::move(body)});
}

void run_list(const client::RezoClient& client, const List& a) {
  // Only the filters that were given become query parameters; --unread sends unread=1 and is left
  // out when false.
  std::string query = req::Query()
                          .add("unread", a.unread ? std::optional<std::string>("1") : std::nullopt)
                          .add("since", a.since)
                          .add("type", a.type_)
                          .add("limit", a.limit)
                          .add("sort", a.sort)
                          .str();
  inbox_reply(client, {Method::Get, k_inbox_path + query}, &list_hints);
}

void run_read(const client::RezoClient& client, const Read& a) {
  // Together these two checks let exactly one of ids or --all through, with a message specific to
  // the missing or doubled choice.
  if (a.ids.empty() && !a.all) throw util::Error("pass notification id(s) from `notifications list`, or --all");
  if (!a.ids.empty() && a.all) throw util::Error("pass ids OR --all, not both");
  post_inbox(client, std::string(k_inbox_path) + "/read", a.all ? Json{{"all", true}} : ids_body(a.ids));
}

void run_delete(const client::RezoClient& client, const Delete& a) {
  // Counts the selectors given: ids alone gives 1 and passes, while --all with --read gives 2 and
  // throws, as does giving no selector.
  int chosen = (a.ids.empty() ? 0 : 1) + (a.all ? 1 : 0) + (a.read ? 1 : 0);
  if (chosen != 1) throw util::Error("pass notification id(s), or --all, or --read (exactly one)");
  // The order of these tests never matters, because the count above admits only one selector.
  Json body = a.all ? Json{{"all", true}} : a.read ? Json{{"read", true}} : ids_body(a.ids);
  post_inbox(client, std::string(k_inbox_path) + "/dismiss", body);
}

cli::Extract<NotificationsCommand> augment_inbox(CLI::App& verb) {
  cli::Arms<NotificationsCommand> arms(verb);
  {
    auto [app, a] = arms.add<List>("list", "List your notifications (newest first)");
    cli::flag(*app, "--unread", a.unread, "Only unread items");
    cli::option(*app, "--since", a.since, "Only items after this ISO timestamp")->type_name("SINCE");
    cli::option(*app, "--type", a.type_, "Filter by type (new_reply | issue_closed | mention | ...)")
        ->type_name("TYPE");
    cli::number(*app, "--limit", a.limit, "")->type_name("LIMIT");
    cli::option(*app, "--sort", a.sort, "newest (default) | oldest")->type_name("SORT");
  }
  {
    auto [app, a] = arms.add<Read>("read", "Mark notifications read by id (from `list`), or --all");
    cli::list(*app, "ids", a.ids, "")->type_name("IDS");
    cli::flag(*app, "--all", a.all, "");
  }
  arms.add<FeedUrl>("feed-url", "Your personal Atom feed URL (mints the feed token on first call)");
  {
    auto [app, a] =
        arms.add<Unread>("unread", "Mark notifications unread: hand an item back to the human (ids or --all)");
    cli::list(*app, "ids", a.ids, "")->type_name("IDS");
    cli::flag(*app, "--all", a.all, "");
  }
  {
    auto [app, a] = arms.add<Restore>("restore", "Restore dismissed notifications to the inbox (ids or --all)");
    cli::list(*app, "ids", a.ids, "")->type_name("IDS");
    cli::flag(*app, "--all", a.all, "");
  }
  {
    auto [app, a] = arms.add<Delete>("delete", "Dismiss notifications: hide from the inbox (ids, --all, or --read)");
    cli::list(*app, "ids", a.ids, "")->type_name("IDS");
    cli::flag(*app, "--all", a.all, "Dismiss everything");
    cli::flag(*app, "--read", a.read, "Dismiss only already-read items (inbox-zero without losing unread)");
  }
  return arms.extract();
}

}  // namespace

cli::Extract<NotificationsArgs> augment_notifications(CLI::App& verb) {
  // The arguments live on the heap so the parser can write into them at parse time, and the
  // returned extractor, which holds a copy of the pointer, can read them afterwards.
  auto n = std::make_shared<NotificationsArgs>();
  auto* def = cli::option(verb, "--default", n->default_level,
                          "Set the default watch level for pages you haven't set explicitly")
                  ->type_name("all|participating|ignore");
  auto* clr = cli::flag(verb, "--clear", n->clear, "Clear your default (fall back to the system default)");
  // --default and --clear cannot be given together, so notify_prefs sees at most one of them.
  def->excludes(clr);
  auto extract = augment_inbox(verb);
  verb.require_subcommand(0, 1);  // without one: the account-wide default
  auto* v = &verb;
  return [n, extract, v] {
    NotificationsArgs out = *n;
    // The inbox arm is extracted only when a subcommand was parsed; otherwise `sub` stays empty
    // and the preferences call runs.
    if (!v->get_subcommands().empty()) out.sub = extract();
    return out;
  };
}

void notify_prefs(const client::RezoClient& client, const std::optional<std::string>& default_level, bool clear) {
  req::Request request{Method::Get, k_prefs_path};
  // Clear is checked first and sends a JSON null; with neither option the request stays a plain
  // GET.
  if (clear)
    request = {Method::Put, k_prefs_path, req::Body().set("default_watch", nullptr)};
  else if (default_level)
    request = {Method::Put, k_prefs_path, req::Body().set("default_watch", *default_level)};
  req::call(client, request,
            req::Ending().unavailable(req::Unavailable{
                Json{{"endpoint", k_prefs_path}},
                req::not_deployed_hint("notifications (GET/PUT /api/me/notify-prefs) is not live on this registry yet",
                                       "the verb is wired; retry once the server deploys notify-prefs")}));
}

void notifications(const client::RezoClient& client, const NotificationsCommand& cmd) {
  // The inbox base is held as a std::string so the subcommand paths below can be built with +.
  const std::string inbox = k_inbox_path;
  std::visit(util::overloaded{
                 [&](const List& a) { run_list(client, a); },
                 [&](const Read& a) { run_read(client, a); },
                 [&](const FeedUrl&) {
                   // feed-url is a GET whose success carries the credential warning.
                   inbox_reply(client, {Method::Get, inbox + "/feed-url"}, &feed_hints);
                 },
                 [&](const Unread& a) { ids_or_all(client, inbox + "/unread", a.ids, a.all); },
                 [&](const Restore& a) { ids_or_all(client, inbox + "/undismiss", a.ids, a.all); },
                 [&](const Delete& a) { run_delete(client, a); },
             },
             cmd.sub);
}

void notifications(const client::RezoClient& client, const NotificationsArgs& args) {
  if (args.sub)
    notifications(client, *args.sub);
  else
    notify_prefs(client, args.default_level, args.clear);
}

void ids_or_all(const client::RezoClient& client, const std::string& path, const std::vector<std::string>& ids,
                bool all) {
  // Throws when both are absent (true == true) or both are present (false == false); only ids
  // without --all, or --all without ids, pass.
  if (ids.empty() == !all)
    throw util::Error("pass notification id(s) from `notifications list`, or --all (exactly one)");
  post_inbox(client, path, all ? Json{{"all", true}} : ids_body(ids));
}

req::Unavailable inbox_unavailable() {
  return req::Unavailable{Json{{"verb", "notifications"}},
                          req::not_deployed_hint("the notifications inbox (GET /api/me/notifications) is not live on "
                                                 "this registry yet -- merged to staging, awaiting the prod promote",
                                                 "watch state still works meanwhile: vorn-wiki watch <owner>/<slug>")};
}

}  // namespace commands::system
