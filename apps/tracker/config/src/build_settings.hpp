#pragma once
// Values that CMake writes in at configure time (src/build_settings.cpp.in).

#include <string_view>

#include "quobe/config/config.hpp"

namespace quobe::config::build {

extern const std::string_view version;
extern const Version version_number;
extern const std::string_view service_base;
extern const std::string_view testing_base;
extern const std::string_view update_pubkey;

}  // namespace quobe::config::build
