#pragma once
// A system library opened while the program runs instead of with it. The dynamic linker loads and
// binds every library a program links before its main function runs; a library that only some
// work needs (the HTTP transport, the update's archive and signature checks) is opened by that
// work, the first time it comes, so that starting the program does not pay for it.
//
//   struct Zlib { decltype(&zlibVersion) version; };
//   auto library = SharedLibrary::open("libz.so.1", "the compression library");
//   if (!library) return tl::unexpected(library.error());
//   Zlib zlib{};
//   if (auto bound = library->bind(zlib.version, "zlibVersion"); !bound) ...
//
// A library once opened stays loaded until the program ends: nothing closes it, so the functions
// bound from it stay valid for good.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quobe::platform {

class SharedLibrary {
 public:
  // The library by its soname, looked up where the dynamic linker looks for the libraries a
  // program links. `what` names it for the player: "<what> can't be loaded: <the linker's reason>".
  static tl::expected<SharedLibrary, std::string> open(const std::string& soname, std::string_view what);

  // Sets `function` to the library's function `name`, declared as the library's header declares
  // it. An error that names the function and the library when the library has no such function.
  template <class Function>
  tl::expected<void, std::string> bind(Function*& function, const char* name) const {
    auto found = symbol(name);
    if (!found) return tl::unexpected(std::move(found.error()));
    function = reinterpret_cast<Function*>(*found);
    return {};
  }

  // bind for each pair of a function and its name in turn; the first one missing is the error.
  template <class Function, class... Rest>
  tl::expected<void, std::string> bind_all(Function*& function, const char* name, Rest&&... rest) const {
    if (auto bound = bind(function, name); !bound) return bound;
    if constexpr (sizeof...(Rest) == 0) {
      return {};
    } else {
      return bind_all(std::forward<Rest>(rest)...);
    }
  }

  const std::string& soname() const { return soname_; }

  // Whether the library by that soname is in the process already, linked or opened; looking does
  // not load it.
  static bool in_process(const std::string& soname);

 private:
  SharedLibrary(void* handle, std::string soname, std::string what)
      : handle_(handle), soname_(std::move(soname)), what_(std::move(what)) {}
  tl::expected<void*, std::string> symbol(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string what_;
};

}  // namespace quobe::platform
