#pragma once

#include <tl/expected.hpp>

#include <filesystem>
#include <string>

namespace quobe::platform::detail {

// The whole content of a small file such as /proc/<pid>/maps, whose reported size is 0 and which
// must be read to its end.
tl::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quobe::platform::detail
