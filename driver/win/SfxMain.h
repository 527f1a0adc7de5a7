// The main routine of the module: prepares the process, runs the start of the
// installation, cleans up and ends the process with the exit code of the run.
#pragma once

[[noreturn]] void sfxMain();
