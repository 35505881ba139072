#include "quobe/platform/shared_library.hpp"

#include <dlfcn.h>

namespace quobe::platform {

namespace {

std::string last_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "no reason given";
}

}  // namespace

tl::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& soname, std::string_view what) {
  // Every symbol bound now, so that a library that does not fit fails here and not in the middle
  // of a request; kept to itself, so that its names never stand in for another library's.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return tl::unexpected(std::string(what) + " can't be loaded: " + last_error());
  return SharedLibrary(handle, soname, std::string(what));
}

bool SharedLibrary::in_process(const std::string& soname) {
  void* handle = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // the reference the look took
  return true;
}

tl::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
  ::dlerror();
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) {
    return tl::unexpected(what_ + " (" + soname_ + ") has no function " + name + ": " + last_error());
  }
  return found;
}

}  // namespace quobe::platform
