// The update package that `make package` makes, made from this build by CPack the same way and
// installed as the self-update installs it: what the program needs must be in it, where the
// program looks for it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include <QImage>
#include <QLibrary>

#include "quobe/config/config.hpp"
#include "quobe/desktop/web_module.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/minisign.hpp"
#include "quobe/tracker/shipped_plugin.hpp"
#include "quobe/tracker/update_package.hpp"

namespace quobe::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// CPack's package of this build, made in `out`; its file, or CPack's log.
tl::expected<fs::path, std::string> make_package(const fs::path& out) {
  const fs::path build = fs::path(QUOBE_BUILD_BINDIR).parent_path();
  const std::string command = std::string("\"") + QUOBE_CPACK_COMMAND + "\" --config \"" +
                              (build / "CPackConfig.cmake").string() + "\" -B \"" + out.string() +
                              "\" > \"" + (out / "cpack.log").string() + "\" 2>&1";
  fs::create_directories(out);
  if (std::system(command.c_str()) != 0) return tl::unexpected("cpack failed:\n" + test::read_file(out / "cpack.log"));
  const fs::path package = out / ("quobe-" + std::string(config::identity().version) + "-linux-x86_64.tar.gz");
  if (!fs::is_regular_file(package)) return tl::unexpected(package.string() + " was not made");
  return package;
}

TEST(UpdatePackage, InstallsAVersionThatHoldsAndFindsWhatTheProgramNeeds) {
  test::TempFolder temp;
  const auto package = make_package(temp / "package");
  ASSERT_TRUE(package) << package.error();
  const fs::path root = temp / "install";
  fs::create_directories(root);
  const auto installed =
      tracker::install_version(root, config::identity().version, test::read_file(*package));
  ASSERT_TRUE(installed) << installed.error();
  const fs::path tree = installed->folder;
  // As the system names the running program once it has made itself the version that starts:
  // through the link `current`, resolved.
  ASSERT_TRUE(tracker::switch_current(root, config::identity().version));
  const fs::path program = fs::canonical(tracker::current_program(root));
  EXPECT_EQ(program, fs::canonical(tree / "bin/quobe"));

  const std::string plugin = "lib/quobe/" + std::string(tracker::shipped_plugin_file);
  for (const std::string file : {"bin/quobe", "lib/quobe/quobe-web.so", plugin.c_str(),
                                 "share/applications/app.quobe.tracker.desktop",
                                 "share/icons/hicolor/scalable/apps/app.quobe.tracker.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(tree / file)) << file;
  }
  // Both run: the program, and the plug-in, which is copied into the games as it stands here.
  const auto mode = [&tree](const std::string& file) {
    return fmt::format("{:o}", static_cast<unsigned>(fs::status(tree / file).permissions()));
  };
  EXPECT_EQ(mode("bin/quobe"), "755");
  EXPECT_EQ(mode(plugin), "755");
  // The icon that the desktop entry names, at every size the desktop picks from.
  EXPECT_THAT(test::read_file(tree / "share/applications/app.quobe.tracker.desktop"),
              HasSubstr("\nIcon=app.quobe.tracker\n"));
  for (const int size : {QUOBE_ICON_SIZES}) {
    const std::string file = "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/app.quobe.tracker.png";
    const QImage icon(QString::fromStdString((tree / file).string()));
    EXPECT_EQ(icon.width(), size) << file;
  }

  // The program started from the package: it knows itself for an installed version the next
  // update can replace, and finds its web module and the plug-in it installs into the games.
  const auto update_root = tracker::install_root_of(program);
  ASSERT_TRUE(update_root) << update_root.error();
  EXPECT_EQ(*update_root, fs::canonical(root));

  const auto module = web_module_of(program);
  ASSERT_TRUE(module) << module.error();
  EXPECT_EQ(fs::canonical(*module), fs::canonical(tree / "lib/quobe/quobe-web.so"));
  QLibrary library(QString::fromStdString(module->string()));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  EXPECT_NE(library.resolve(web_engine_entry), nullptr) << library.errorString().toStdString();

  const auto resources = tracker::resource_folder_of(program);
  ASSERT_TRUE(resources);
  EXPECT_EQ(tracker::sha256_hex(test::read_file(*resources / tracker::shipped_plugin_file)),
            tracker::shipped_plugin_digest);

  // The libraries that only later work needs are not loaded on the way to the tray icon: the
  // dynamic linker loads every library the program links, and those they bring, before its main
  // function. The program opens them when that work comes, by soname, where the system keeps them.
  // Here is the dynamic linker's own list of what it loads for the program, without running it.
  const fs::path list = temp / "loaded.txt";
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 \"" + program.string() + "\" > \"" + list.string() + "\" 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << test::read_file(list);
  const std::string loaded = test::read_file(list);
  ASSERT_THAT(loaded, HasSubstr("libQt6Widgets.so.6"));
  // The HTTP transport's (with its TLS, Kerberos, LDAP and SSH libraries), the update's signature
  // check and unpacking, the web engine (with the first window) and Qt's network module, which
  // brings Kerberos too.
  for (const std::string name : {"libcurl", "libsodium", "libarchive", "libQt6WebEngine", "libQt6Network",
                                 "libgssapi_krb5"}) {
    EXPECT_THAT(loaded, Not(HasSubstr(name)));
  }
  for (const auto& load : {tracker::load_http_library, tracker::load_signature_library,
                           tracker::load_unpacking_library}) {
    const auto opened = load();
    EXPECT_TRUE(opened) << opened.error();
  }
}

}  // namespace
}  // namespace quobe::desktop
