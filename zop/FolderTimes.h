// FolderTimes: the modification times of extracted folders, set once more
// after the extraction. The core sets a folder's times when it creates the
// folder; every file created in it afterwards moves the folder's
// modification time to the moment of extraction, so only empty folders
// would keep theirs.
#pragma once

#include <string>

namespace zop {

// Sets the stored modification time of every folder entry of `archive`
// (absolute path) that the command's selection accepts and that exists as a
// folder below the current directory. Links are never followed: a name
// whose path meets a symbolic link is passed over. The core's messages are
// not repeated.
void restoreFolderTimes(const std::string& archive);

} // namespace zop
