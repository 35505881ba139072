#pragma once
// Written in by the build (shipped_plugin.cmake).

#include <string_view>

namespace quobe::tracker {

// The resource folder relative to the program's folder ("../lib/quobe").
extern const std::string_view resources_from_program;

}  // namespace quobe::tracker
