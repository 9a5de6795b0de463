#include "core/lint/prepublish.hpp"

namespace core::lint {

Findings run_pre_publish(const std::filesystem::path& /*dir*/, const manifest::Manifest& /*manifest*/) { return {}; }

} // namespace core::lint
