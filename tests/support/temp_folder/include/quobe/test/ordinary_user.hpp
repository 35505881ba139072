#pragma once
// Root may write into any folder. A test that needs the system to refuse runs with the rights of
// an ordinary user (nobody) for as long as an AsOrdinaryUser lives; every thread of the process
// takes them. A test skips when they cannot be had (it does not run as root).

#include <unistd.h>

namespace quobe::test {

inline constexpr unsigned nobody = 65534;

class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() == 0) dropped_ = ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
  }
  ~AsOrdinaryUser() {
    if (dropped_) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  bool ordinary() const { return ::geteuid() != 0; }

 private:
  bool dropped_ = false;
};

}  // namespace quobe::test
