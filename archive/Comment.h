// Archive comments and sub-block data.
//
// The comment of an archive of this generation is a new-style sub-block named
// "CMT" after the main header; its data may be stored or compressed and may be
// encrypted. The operations here unpack the data of the current sub-block into
// memory (comments) or into a file (NTFS streams and security data), and read
// the comment of an archive as one UTF-16 text for the start dialog.
#pragma once

#include "platform/Memory.h"
#include "platform/Types.h"

class ArchiveReader;
class DiskFile;

// Unpacks the data of the sub-block just read (the archive stands at the
// start of its data area). Without an output file the data goes into `bytes`,
// which is resized to the unpacked size. True when the data was unpacked and
// its CRC matched.
bool readSubBlockData(ArchiveReader& archive, GrowArray<uint8_t>* bytes, DiskFile* output);

// Unpacks the current sub-block as text into `bytes` (8-bit, ANSI code page)
// and, when `wide` is given, also as UTF-16 (terminated; its size() is the
// number of units before the terminator). Returns the length of the 8-bit
// text, 0 on failure.
size_t readSubBlockText(ArchiveReader& archive, GrowArray<uint8_t>& bytes, GrowArray<WChar>* wide);

// Reads the archive's comment; true when a non-empty comment was read. The
// file position is the same afterwards.
bool readComment(ArchiveReader& archive, GrowArray<uint8_t>& bytes, GrowArray<WChar>* wide);

// The comment of the archive at `path` as a newly allocated, terminated UTF-16
// text (free it with memFree) in *text; returns its length in units. Without
// a comment the result is 0 and *text is null.
size_t getArchiveComment(const WChar* path, WChar** text);
