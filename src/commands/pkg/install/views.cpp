/*
 * Two read-only reports over the installed state: `list` emits one summary row per entry, and
 * `why` scans every record's dependencies for the resolved name. Neither takes the lock nor
 * contacts the registry.
 */
#include "commands/pkg/install/views.hpp"

#include "commands/pkg/install/lookups.hpp"
#include "core/state.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::pkg::install {

void list() {
  Json installed = core::state::load_installed();
  Json rows = Json::array();
  if (installed.is_object()) {
    for (auto it = installed.begin(); it != installed.end(); ++it) {
      const Json& record = it.value();
      Json row = Json::object();
      row["name"] = it.key();
      row["version"] = util::member_or(record, "version");
      row["type"] = util::member_or(record, "type");
      row["owner"] = util::member_or(record, "owner");
      const Json* deps = util::member(record, "dependencies");
      // The number of declared dependencies when `dependencies` is an object, otherwise 0.
      row["dependencies"] = deps && deps->is_object() ? deps->size() : 0;
      rows.push_back(std::move(row));
    }
  }
  Json data = Json::object();
  data["count"] = rows.size();
  data["packages"] = std::move(rows);
  output::emit(std::move(data));
}

void why(const std::string& reference) {
  Json installed = core::state::load_installed();
  // The reference is first mapped to an installed key, and the check on the next line runs against
  // that name.
  std::string name = resolve_installed_name(installed, reference);
  if (!installed.is_object() || !installed.contains(name)) throw util::Error(name + " is not installed");
  // The package's own record counts too: a self-dependency is reported.
  Json dependents = Json::array();
  for (auto it = installed.begin(); it != installed.end(); ++it) {
    const Json& record = it.value();
    if (!record.is_object()) continue;
    auto deps = record.find("dependencies");
    if (deps != record.end() && deps->is_object() && deps->contains(name))
      dependents.push_back(Json::array({it.key(), name}));
  }
  std::size_t n = dependents.size();
  Json data = Json::object();
  data["package"] = name;
  // The reason text depends only on the count; for example, two dependents give "required by 2
  // installed package(s)".
  data["reason"] = n > 0 ? "required by " + std::to_string(n) + " installed package(s)"
                         : std::string("installed directly (no other installed package depends on it)");
  data["dependents"] = std::move(dependents);
  output::emit(std::move(data));
}

}  // namespace commands::pkg::install
