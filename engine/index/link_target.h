#ifndef TARVO_ENGINE_INDEX_LINK_TARGET_H_
#define TARVO_ENGINE_INDEX_LINK_TARGET_H_

#include <string>

namespace vexa {

// The file that writing to path writes: path itself, or, when path is a symbolic link, the path
// its chain of links ends at, whether a file is there or not (a relative link is read from its
// own folder). A chain of more than 40 links ends at the 40th, which a write then refuses.
std::string LinkTarget(const std::string& path);

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_LINK_TARGET_H_
