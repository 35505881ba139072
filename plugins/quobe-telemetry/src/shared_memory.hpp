// The plug-in's handle on the shared block: a POSIX shared-memory object, created (or joined when
// another game holds it, or taken over when one of that name is left behind), sized, mapped
// read-write and zero-filled. The only part of the plug-in that talks to the operating system.
//
// Two games may run at once and share the one block, as they share the one named mapping on the
// other platform, where the mapping lives while any game holds it. A POSIX name has no such count,
// so every plug-in attached to the object holds a shared lock on it for as long as it is attached;
// the kernel drops the lock with the process, so a game that dies never holds the block. Leaving
// trades that lock for an exclusive one, which only the last game attached gets, and only the
// last one removes the name, and only while the name still refers to its own object.
//
// Which game initialised the block last, and so wrote its header, is kept past the layout, in
// bytes that no reader copies: the process's id.
#pragma once

#include <cstddef>

namespace quobe::plugin {

class SharedMemory {
 public:
  // Attaches to the block of that name, creating it when there is none, and zero-fills the whole
  // mapping. False when the object cannot be created, locked, sized or mapped; nothing is left
  // behind then.
  bool create(const char* name, std::size_t size);
  bool attached() const { return fd_ >= 0; }
  void* view() const { return view_; }

  // Notes in the bytes at `at` that this process initialised the block.
  void mark_initialised(std::size_t at);
  // Whether no other process has initialised the block since this one did.
  bool initialised_last(std::size_t at) const;

  // Lets the other games know this one is leaving. True when no other game is attached: the
  // block is then this handle's alone until release().
  bool leave();
  // Removes the name when leave() found this handle the last one and the name still refers to
  // its object, unmaps the view unless `unmap` is false (callbacks may still write into it) and
  // closes the handle.
  void release(bool unmap);

 private:
  char name_[256] = {};
  std::size_t size_ = 0;
  void* view_ = nullptr;
  int fd_ = -1;
  bool last_ = false;
};

}  // namespace quobe::plugin
