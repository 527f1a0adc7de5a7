// Volumes of a multi-volume archive: how the name of the next volume is
// formed, and the switch that closes one volume and opens the next during
// extraction, asking the user for it when it is not found.
#pragma once

#include "platform/Types.h"

class ArchiveReader;
class PackedStream;

// Turns a volume's name into the next volume's name, in place, in both forms
// (an empty form is left alone). `capacity` is the size of both buffers in
// units. With `oldNumbering` the extension counts .z00, .z01, ...; otherwise
// the last number before the extension counts (setup.part1 -> setup.part2).
void nextVolumeName(char* name8, WChar* name16, size_t capacity, bool oldNumbering);

// Closes the archive's current volume and opens the next one; with a stream,
// the stream continues with the entry's data in the new volume. True when the
// next volume is open and its first relevant header has been read; false when
// the user gave up (the previous volume is then open again, at its old
// position). A file that is not an archive ends the process.
bool switchVolume(ArchiveReader& archive, PackedStream* stream, char command);
