#include "quobe/platform/open.hpp"

#include "quobe/platform/programs.hpp"

namespace quobe::platform {

tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program) {
  return start_program({program, target});
}

}  // namespace quobe::platform
