// A small tmpfs for the disk-full tests: mounted on a folder for the life of
// the object, where the process may mount (root with CAP_SYS_ADMIN).
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tv::test {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of `bytes` on the existing folder `folder`.
  SmallTmpfs(const std::string& folder, size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tarvolin-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = "cannot mount a " + std::to_string(bytes / 1024) + " KiB tmpfs for the disk-full test (" +
             std::strerror(errno) + "); it needs root with CAP_SYS_ADMIN";
    }
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount failed.
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tv::test
