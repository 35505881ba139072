#include "quobe/desktop/web_module.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QLibrary>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <fmt/format.h>

#include "quobe/tracker/shipped_plugin.hpp"

// QtGui's own setter of the application-wide share context, which QGuiApplication calls when it
// makes that context itself. Exported by QtGui, declared only in its private headers.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace quobe::desktop {

namespace {

QtMessageHandler earlier_handler = nullptr;

// Every message but Qt's note that the attribute below comes late, which is the point of it.
void all_but_late_attribute(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.contains(QLatin1String("AA_ShareOpenGLContexts"))) return;
  if (earlier_handler != nullptr) earlier_handler(type, context, message);
}

// The renderer behind `context`, or "" when it cannot be asked.
std::string renderer_of(QOpenGLContext& context) {
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name != nullptr ? name : "";
  context.doneCurrent();
  return renderer;
}

// The web views draw with OpenGL and take the engine's frames as textures from its GPU thread,
// which needs every context to share with one application-wide context. Qt makes that context
// with the application when asked to beforehand, but making it loads the GL driver (with Mesa's
// software one, LLVM: some 30 MB) also in a tracker that stays in the tray all day and never
// draws a page. So it is made here, as Qt would have made it, just before the first web view.
//
// Where that OpenGL is a rasteriser on the CPU (a machine without a GPU, or without its driver),
// each frame of a page went through it as a draw of the whole window, read back and copied to the
// screen: some 25 ms of eight rasteriser threads per frame, most of a core while a page moved.
// There the views composite in software, which copies the frame once.
Compositing share_gl_contexts() {
  QOpenGLContext* context = QOpenGLContext::globalShareContext();
  if (context == nullptr) {
    earlier_handler = qInstallMessageHandler(all_but_late_attribute);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(earlier_handler);
    // Kept until the process ends, as Qt keeps its own.
    context = new QOpenGLContext();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
      // Without OpenGL the pages are drawn in software all the way.
      delete context;
      return Compositing::software;
    }
    qt_gl_set_global_share_context(context);
  }
  return software_rasteriser(renderer_of(*context)) ? Compositing::software : Compositing::opengl;
}

}  // namespace

bool software_rasteriser(std::string_view gl_renderer) {
  std::string name(gl_renderer);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 5> software{"llvmpipe", "softpipe", "software rasterizer", "swiftshader",
                                                     "basic render driver"};
  return std::any_of(software.begin(), software.end(),
                     [&name](std::string_view kind) { return name.find(kind) != std::string::npos; });
}

tl::expected<std::filesystem::path, std::string> web_module_of(const std::filesystem::path& program) {
  const auto resources = tracker::resource_folder_of(program);
  if (!resources) {
    return tl::unexpected(fmt::format("There is no resource folder beside {}.", program.string()));
  }
  std::filesystem::path module = *resources / web_module_file;
  std::error_code error;
  if (!std::filesystem::is_regular_file(module, error)) {
    return tl::unexpected(fmt::format("{} is missing.", module.string()));
  }
  return module;
}

tl::expected<std::unique_ptr<WebEngine>, std::string> load_web_engine(const std::filesystem::path& module,
                                                                      const ServePage& serve) {
  const Compositing compositing = share_gl_contexts();
  // Never unloaded: the engine's threads and its exit handlers live in it until the end.
  QLibrary library(QString::fromStdString(module.string()));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    return tl::unexpected(fmt::format("The web engine could not be loaded: {}", library.errorString().toStdString()));
  }
  auto make = reinterpret_cast<MakeWebEngine>(library.resolve(web_engine_entry));
  if (make == nullptr) {
    return tl::unexpected(fmt::format("{} is not the web engine of this version.", module.string()));
  }
  return std::unique_ptr<WebEngine>(make(serve, compositing));
}

}  // namespace quobe::desktop
