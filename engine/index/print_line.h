#ifndef TARVO_ENGINE_INDEX_PRINT_LINE_H_
#define TARVO_ENGINE_INDEX_PRINT_LINE_H_

#include <iostream>
#include <new>
#include <string>
#include <string_view>

namespace vexa {

// Writes text and an end of line to standard output and flushes them. The line goes out in one
// piece, so that lines that several searching threads write at once stay whole; without memory
// for that piece it goes out as text and end of line. It never throws std::bad_alloc: a call
// that has done its work does not fail for want of memory for the line that says so.
inline void PrintLine(std::string_view text) {
  std::string line;
  try {
    line.reserve(text.size() + 1);
  } catch (const std::bad_alloc&) {
    std::cout << text << '\n' << std::flush;
    return;
  }
  line.append(text).push_back('\n');
  std::cout << line << std::flush;
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_PRINT_LINE_H_
