// The commands of zop. Each takes the arguments after its name and returns
// the process exit code (the module's ExitCode values: 0 success, 1 warning,
// 2 fatal error, 3 damaged data, 5 write error, 6 cannot open, 8 out of
// memory, 9 cannot create, 10 nothing extracted, 255 interrupted).
// A command line that cannot be understood gives 2.
#pragma once

#include <string>
#include <vector>

namespace zop {

typedef std::vector<std::string> ArgList;

int runCreate(const ArgList& args);
int runExtract(const ArgList& args);
int runList(const ArgList& args);
int runTest(const ArgList& args);

// "zop: MESSAGE" plus a hint to --help; returns 2.
int usageError(const std::string& command, const std::string& message);

} // namespace zop
