// Volume names: the name of each volume of an archive, formed with exactly
// the rule the reader uses to find the next volume, so that every name zop
// writes is the one the reader (and the self-extractor) will look for.
//
// Part numbering (the default): NAME.part1.zop, NAME.part2.zop, ...; an
// installer's first volume is NAME.part1.exe and is followed by
// NAME.part2.zop. Old numbering: NAME.zop (or NAME.exe), NAME.z00, NAME.z01...
#pragma once

#include <string>

namespace zop {

enum class VolumeNaming { Single, PartNumbers, OldNumbers };

// The name of the first (or only) file. Without an extension, ".exe" is
// added for an installer and ".zop" otherwise. With part numbering ".part1"
// goes before the extension unless the name already ends in ".partN".
std::string firstVolumeName(const std::string& archive, VolumeNaming naming, bool installer);

// The name of the volume after `name`, by the reader's rule: an "exe" or
// "sfx" extension (or none) becomes "zop"; part numbering then counts up the
// last run of digits before the extension (part9 -> part10), old numbering
// counts up the extension (zop -> z00, z09 -> z10, z99 -> {00 as the reader
// does: only 101 old-style volumes have sensible names).
std::string nextVolumeName(const std::string& name, bool oldNumbering);

} // namespace zop
