// The plug-in's handle on the shared block: a POSIX shared-memory object, created (or taken over
// when one of that name is left behind), sized, mapped read-write and zero-filled; removed again at
// close. The only part of the plug-in that talks to the operating system.
#pragma once

#include <cstddef>

namespace quobe::plugin {

class SharedMemory {
 public:
  // False when the object cannot be created, sized or mapped; nothing is left behind then.
  bool create(const char* name, std::size_t size);
  // Unmaps the view and removes the name; harmless when nothing is open.
  void close();
  void* view() const { return view_; }

 private:
  char name_[256] = {};
  std::size_t size_ = 0;
  void* view_ = nullptr;
};

}  // namespace quobe::plugin
