#pragma once
// Reading the telemetry block that the game plug-in shares, read-only: for one copy, or kept open
// between copies for as long as the object stays the one of its name, so the tracker never holds a
// block that is gone (it vanishes with the game); and waiting for the block to appear.

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quobe::platform {

enum class ShmError {
  not_found,   // no such object: no game with the plug-in is running
  not_ours,    // the object belongs to another user: for this user, no game runs
  unreadable,  // anything else: no permission, an object too small for the copy, a failed read
};

struct ShmFailure {
  ShmError kind;
  std::string
      detail;  // for logs and tests, e.g. "/QuobeTelemetry holds 100 bytes, 23680 are needed"
  // The identity (as ShmObject's) of another user's object, so that each one can be told of once.
  std::string object{};
};

// The object a copy came from.
struct ShmObject {
  // Tells this object apart from any other that had or will have the same name: an object made
  // afresh (a game started again) never has the identity of an earlier one. Only compared for
  // equality; the text means nothing else.
  std::string identity;
};

// Copies the first out.size() bytes of the shared-memory object `name` (a POSIX name such as
// "/QuobeTelemetry") into `out`. Only an object of the calling process's own user is read, so that
// another user of the machine cannot hand this one a block. The object's size is checked before
// anything is read, so a short or foreign object gives an error instead of a crash. On failure
// `out` may hold part of a copy.
tl::expected<ShmObject, ShmFailure> read_shared_memory(std::string_view name,
                                                       std::span<std::byte> out);

// read_shared_memory again and again, with the object kept open between copies, which spares its
// opening at every copy. Each copy checks the open object as read_shared_memory does; one that no
// longer has its name (the plug-in removed it, or made a new one in its place) is closed, and the
// name is opened afresh. After a failure nothing is held.
class SharedMemoryReader {
 public:
  explicit SharedMemoryReader(std::string name);
  ~SharedMemoryReader();
  SharedMemoryReader(const SharedMemoryReader&) = delete;
  SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;

  tl::expected<ShmObject, ShmFailure> copy(std::span<std::byte> out);
  // Lets go of the object, if one is held.
  void close();

 private:
  std::string name_;
  int fd_ = -1;
};

// How wait_for_shared_memory watches; the defaults are the program's.
struct ShmWatch {
  // After objects of other names only woke the watch, what the system tells next gathers this long
  // before it is read: a program that makes objects all the time (a web engine makes tens a
  // second) then costs about one wake-up per this long instead of one per object, and an object
  // of the awaited name made meanwhile is seen up to this much later. 0 reads at once.
  std::chrono::milliseconds gather{1000};
  // Called on the watching thread after each look that found only other names.
  std::function<void()> passed_over;
};

// Waits until the shared-memory object `name` exists, without looking for it again and again: the
// system tells when an object is made, and a thread of the wait's own compares the names, so the
// caller's executor runs nothing until this name came. Returns at once when it exists already, and
// true once it (or possibly it: the system's queue of changes ran over) has appeared; false at
// once when the system cannot tell, so that the caller goes on looking for it in its own rhythm.
asio::awaitable<bool> wait_for_shared_memory(std::string_view name, ShmWatch watch = {});

}  // namespace quobe::platform
