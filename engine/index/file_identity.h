#ifndef TARVO_ENGINE_INDEX_FILE_IDENTITY_H_
#define TARVO_ENGINE_INDEX_FILE_IDENTITY_H_

#include <sys/types.h>

#include <ctime>

// What tells one file at a path from another, as far as the file system says: a file renamed into
// place has another inode, and one rewritten in place another size or, unless within the file
// system's clock tick, another modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified = {};
};

// The identity of the file at path; that of no file (size -1) when there is none.
FileIdentity IdentityOf(const char* path);

// Whether two identities are of the same file, unchanged.
bool operator==(const FileIdentity& a, const FileIdentity& b);

#endif  // TARVO_ENGINE_INDEX_FILE_IDENTITY_H_
