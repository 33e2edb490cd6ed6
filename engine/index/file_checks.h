#ifndef TARVO_ENGINE_INDEX_FILE_CHECKS_H_
#define TARVO_ENGINE_INDEX_FILE_CHECKS_H_

#include <sys/types.h>

#include <ctime>

// True when the file at path exists and its first line can be read; a missing, unreadable or
// empty file prints the stream's failure and gives false.
bool IsFileReadable(const char* path);

// True when a file can be written at path, past any symbolic links; otherwise prints the reason
// and gives false. An existing file is left exactly as it was, and no file is made at path.
bool IsFileWritable(const char* path);

// What tells one file at a path from another: a file renamed into place has another inode, and
// one rewritten in place another size or time of change.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec changed = {};
};

// The identity of the file at path; that of no file (size -1) when there is none.
FileIdentity IdentityOf(const char* path);

// Whether two identities are of the same file, unchanged.
bool operator==(const FileIdentity& a, const FileIdentity& b);

#endif  // TARVO_ENGINE_INDEX_FILE_CHECKS_H_
