// Output files of the extraction: bringing an entry's file or folder into
// existence. createOutput deals with a name that is taken (overwrite mode,
// the replace question, automatic renaming, the short-name clash) and with
// missing parent folders; repairOutputName retries a refused name with its
// bad characters replaced; createFolder and setFolderTimes serve directory
// entries. Names come as a pair (8-bit, UTF-16); every operation that changes
// a name changes both forms.
#pragma once

#include "platform/FileStamp.h"
#include "platform/Types.h"

struct Options;
struct FileEntry;
class DiskFile;

// Creates the output file `file` (mode 10 with `writeOnly`, else 9) or, without
// a file, removes an existing file of the name (a folder entry whose name is
// taken by a file). `mode` is the overwrite mode (OverwriteMode); the answer
// "all" switches options.overwriteMode to kOverwriteAll. Returns true when the
// file was created (or the existing file removed); `skipped` is set when the
// existing file is to be kept. The names may change (renaming). A cancelled
// replace question ends the process with the user-break code. `nameTaken`,
// when given, tells whether something stood at the name as it came in.
bool createOutput(Options& options, DiskFile* file, char* name8, WChar* name16, uint32_t mode,
                  bool* skipped, uint64_t unpackedSize, uint32_t dosTime, bool writeOnly,
                  bool* nameTaken = nullptr);

// After createOutput failed without `skipped`: reports the failure (message
// 110, exit code 9) and, when neither name can be created as it is, replaces
// the refused characters in both names and tries createOutput once more.
// Returns true when the output was created under the repaired name.
bool repairOutputName(Options& options, DiskFile* file, char* name8, WChar* name16,
                      uint32_t mode, bool* skipped, uint64_t unpackedSize, uint32_t dosTime,
                      bool writeOnly);

// name(1).ext, name(2).ext, ... : the first free candidate replaces both names.
// A name renamed just before goes on from the number it got then.
bool autoRename(char* name8, WChar* name16);
// Tests: the candidate names autoRename has looked at since start.
uint32_t autoRenameCandidateCount();

// True when `name16` reached an existing file only through that file's short
// 8.3 alias and the clash was removed by giving the file a new short name.
bool resolveShortNameClash(const WChar* name16);

// The directory entry branch of the extraction: creates the folder (asking
// before a file of that name is removed), sets its attributes and times.
// Returns true when the folder exists afterwards (it counts as done).
bool createFolder(Options& options, char* name8, WChar* name16, const FileEntry& entry);

// Sets a folder's times; each stamp is optional (null or without value).
void setFolderTimes(const char* name8, const WChar* name16, const FileStamp* modification,
                    const FileStamp* creation, const FileStamp* access);
