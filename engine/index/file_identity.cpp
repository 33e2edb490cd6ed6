/*
 * Identifies the file at a path by stat's device, inode, size and modification time, and compares
 * two such identities field by field.
 */
#include "engine/index/file_identity.h"

#include <sys/stat.h>

FileIdentity IdentityOf(const char* path) {
  FileIdentity identity;
  struct stat status;
  // A failed stat returns the defaults, which have size -1.
  if (stat(path, &status) != 0) return identity;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  return identity;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}
