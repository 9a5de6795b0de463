#include "telemetry/telemetry.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "client/rezo_client.hpp"
#include "config/config.hpp"
#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace telemetry {

namespace {
constexpr long k_request_timeout_ms = 2500;
constexpr auto k_exit_wait = std::chrono::milliseconds(1500);

std::future<void> g_report;
}  // namespace

bool opted_out() {
  return util::env_is("VORN_REZO_NO_TELEMETRY", {"1", "yes", "true"}) ||
         util::env_is("DO_NOT_TRACK", {"1", "yes", "true"});
}

bool already_reported_today(const std::string& registry, std::uint64_t day) {
  std::filesystem::path stamp;
  try {
    stamp = config::Config::path().parent_path() / "telemetry-stamp.json";
  } catch (...) {
    return false;
  }
  Json value = Json::object();
  try {
    if (auto parsed = util::try_parse_json(util::inspect_file(stamp)); parsed && parsed->is_object()) value = *parsed;
  } catch (...) {
    // Absent or unreadable: start afresh.
  }
  if (auto it = value.find(registry); it != value.end())
    if (auto v = util::as_unsigned(*it); v && *v == day) return true;
  value[registry] = day;
  try {
    util::create_dirs(stamp.parent_path(), 0700);
  } catch (...) {
  }
  try {
    util::write_file_atomic(stamp, util::dump_compact(value));
  } catch (...) {
  }
  return false;
}

void report_invoke() {
  try {
    if (opted_out()) return;
    config::Config cfg = config::Config::load();
    if (!cfg.api_token_value()) return;
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    if (seconds < 0) return;
    auto day = static_cast<std::uint64_t>(seconds) / 86400;
    if (already_reported_today(cfg.registry_base_url(), day)) return;
    client::RezoClient client = client::RezoClient::from_config(cfg);
    client.set_timeout_ms(k_request_timeout_ms);
    Json event = Json::object();
    event["owner"] = "vorn";
    event["page_slug"] = "vorn-wiki-cli";
    event["event_type"] = "invoke";
    client.send_raw("POST", "/api/telemetry", event);
  } catch (...) {
    // Silent by design: the report must never disturb the command.
  }
}

void start_report() {
  if (opted_out()) return;  // spares the thread in the common opted-out case
  try {
    std::packaged_task<void()> task(report_invoke);
    std::future<void> done = task.get_future();
    // Detached: a report still in flight when the process exits is
    // abandoned (every ending leaves through _exit, so nothing joins it).
    std::thread(std::move(task)).detach();
    g_report = std::move(done);
  } catch (...) {
    // No thread, no report.
  }
}

void wait_bounded() {
  if (g_report.valid()) g_report.wait_for(k_exit_wait);
}

}  // namespace telemetry
