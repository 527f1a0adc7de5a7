// Finding the files zop ships with.
#include "zop/InstalledFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zop {

namespace {

// Builds an ordered folder list from an environment variable and the executable's own location,
// and returns the first regular file found there. A value that already names a file wins before
// any folder is searched.
bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string programFolder() {
  char self[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, (size_t)n);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> moduleFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("OSTREL_MODULES"))
    if (*env != 0) folders.push_back(env);
  std::string here = programFolder();
  folders.push_back(here);
  folders.push_back(here + "/../share/ostrel");
  return folders;
}

std::string findModuleFile(const std::string& value) {
  if (isFile(value)) return value;
  if (value.empty() || value.find('/') != std::string::npos) return "";
  for (const std::string& folder : moduleFolders())
    if (isFile(folder + "/" + value)) return folder + "/" + value;
  return "";
}

} // namespace zop
