// NTFS streams and security data: the new-style sub-blocks "STM" (one
// alternate data stream of the file before it) and "ACL" (its security
// descriptor), applied to the output that the extraction has just written.
// Where the system has no such streams or descriptors nothing is applied;
// what was left out is counted in `notRestored` for the hosting program.
#pragma once

#include "platform/Types.h"

struct Options;
class ArchiveReader;

// What the extraction could not restore because the system lacks it.
// Zero-filled storage is its initial state.
struct NotRestoredData {
  uint32_t streams;             // "STM" sub-blocks not applied
  uint32_t securityDescriptors; // "ACL" sub-blocks not applied
  WChar firstName[kNameSize];   // the output the first of them belonged to
};
extern NotRestoredData notRestored;

// Hands the current sub-block to restoreSecurity or restoreStream. "ACL"
// is applied only when the options restore security data, the output is
// new (`outputIsNew`: its entry brought it into existence) and it is not the
// destination itself; "STM" always; other names do nothing. `name16` may be
// null.
void applySubBlock(Options& options, ArchiveReader& archive, const char* name8,
                   const WChar* name16, bool outputIsNew);
// Whether an output name is empty or names the destination folder itself
// (the options' destination prefix, or the current directory without one).
bool namesDestination(const Options& options, const char* name8, const WChar* name16);
// Applies the group and the DACL of the sub-block's descriptor (never its
// owner or SACL).
void restoreSecurity(ArchiveReader& archive, const char* name8, const WChar* name16);
void restoreStream(ArchiveReader& archive, const char* name8, const WChar* name16);
// Whether `size` bytes hold a self-relative security descriptor whose parts
// (owner, group, SACL, DACL and their entries) all lie inside them. The
// system reads a descriptor by the offsets inside it, not by its size, so a
// damaged one would make it read beyond the buffer.
bool securityDescriptorFits(const uint8_t* data, size_t size);
