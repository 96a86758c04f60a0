#pragma once
// A small tmpfs of its own for a test: another file system than the
// temporary file's (moves become copies), one that fills up, or one that is
// read-only (for root as well, unlike a folder without write permission).
// Mounting needs root; a test reports mounted() false elsewhere and skips.
#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace zumelo::test {

class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& at, const std::string& size, bool readOnly = false) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + size + ",mode=0777";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace zumelo::test
