#include "engine/index/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vexa {

std::string LinkTarget(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as many as the kernel follows before it gives up
  std::string at = path;
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    struct stat status;
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    std::vector<char> target(static_cast<size_t>(status.st_size) + 1);
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    // A link that changed between the two calls ends the chain where it stands.
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return at;
    const std::string next(target.data(), static_cast<size_t>(length));
    const size_t slash = at.rfind('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return at;
}

}  // namespace vexa
