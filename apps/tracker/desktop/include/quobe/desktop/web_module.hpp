#pragma once
// The web engine module (web_engine.hpp) as the program finds and loads it: a file in the
// program's resource folder, in the build tree as in an install tree, loaded a few seconds after
// the start or by the first window shown, and kept until the process ends.
//
//   auto module = web_module_of(*platform::running_program());
//   auto engine = module ? load_web_engine(*module, config::serve_page) : ...;

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quobe/desktop/web_engine.hpp"

namespace quobe::desktop {

// The module's file in the resource folder.
inline constexpr std::string_view web_module_file = "quobe-web.so";

// The module that belongs to the program at `program` (its full path), or why there is none.
tl::expected<std::filesystem::path, std::string> web_module_of(const std::filesystem::path& program);

// Whether the OpenGL renderer named `gl_renderer` (its GL_RENDERER text) draws on the CPU: Mesa's
// llvmpipe, softpipe and swrast, SwiftShader, Windows' basic render driver.
bool software_rasteriser(std::string_view gl_renderer);

// Loads the module at `module` and makes its engine, whose pages `serve` answers. Main thread,
// with the QApplication running; it first makes the application's shared OpenGL context that the
// web views draw with, and has them composite in software when that OpenGL draws on the CPU. An
// error tells why no page can be shown.
tl::expected<std::unique_ptr<WebEngine>, std::string> load_web_engine(const std::filesystem::path& module,
                                                                      const ServePage& serve);

}  // namespace quobe::desktop
