#include "commands/pkg/install/views.hpp"

#include "commands/pkg/install/lookups.hpp"
#include "core/state.hpp"
#include "output/output.hpp"
#include "util/error.hpp"

namespace commands::pkg::install {

namespace {

Json field_or_null(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? Json(nullptr) : *it;
}

}  // namespace

void list() {
  Json installed = core::state::load_installed();
  Json rows = Json::array();
  if (installed.is_object()) {
    for (auto it = installed.begin(); it != installed.end(); ++it) {
      const Json& record = it.value();
      Json row = Json::object();
      row["name"] = it.key();
      if (record.is_object()) {
        row["version"] = field_or_null(record, "version");
        row["type"] = field_or_null(record, "type");
        row["owner"] = field_or_null(record, "owner");
        auto deps = record.find("dependencies");
        row["dependencies"] = deps != record.end() && deps->is_object() ? deps->size() : 0;
      } else {
        row["version"] = nullptr;
        row["type"] = nullptr;
        row["owner"] = nullptr;
        row["dependencies"] = 0;
      }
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
  data["reason"] = n > 0 ? "required by " + std::to_string(n) + " installed package(s)"
                         : std::string("installed directly (no other installed package depends on it)");
  data["dependents"] = std::move(dependents);
  output::emit(std::move(data));
}

}  // namespace commands::pkg::install
