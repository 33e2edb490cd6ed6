#include "engine/index/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/index/interrupted_call.h"
#include "engine/index/link_target.h"
#include "engine/index/replacing_file.h"

namespace {

// Prints the failure of a check in the checks' form, ending the line.
void PrintCheckFailure(const char* what, const char* reason) {
  std::cout << "[Error] An error occurred while checking if the file is " << what << ": " << reason << std::endl;
}

}  // namespace

bool IsFileReadable(const char* path) {
  try {
    std::ifstream file;
    vexa::OpenForReading(&file, path, std::ios::in);
    file.exceptions(std::ios::failbit | std::ios::badbit);  // throws when the file did not open
    // One byte tells an empty file from one with content; reading up to the first newline,
    // which a binary file may not have for gigabytes, would hold all of that in memory.
    file.get();
    file.close();
  } catch (const std::ios_base::failure& failure) {
    PrintCheckFailure("readable", failure.what());
    return false;
  }
  return true;
}

bool IsFileWritable(const char* path) {
  // An existing file is opened for appending and keeps every byte. Where there is none, the check
  // creates a file of its own beside the path and removes it: a file at the path itself, created
  // and then removed, could be one that another writer has put there in the meantime.
  const std::string target = vexa::LinkTarget(path);
  struct stat status;
  int fd = -1;
  std::string probe;
  if (stat(target.c_str(), &status) == 0) {
    fd = vexa::RetryInterrupted([&] { return open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); });
  } else {
    fd = vexa::CreateFileBeside(target, &probe);
    if (fd >= 0) unlink(probe.c_str());
  }
  if (fd < 0) {
    PrintCheckFailure("writable", std::strerror(errno));
    return false;
  }
  close(fd);
  return true;
}
