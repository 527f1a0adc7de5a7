// The channel between the first instance and the elevated copy it starts:
// the parameters of the elevated instance and the shared block it reads.
//
// The shared memory holds the ElevationBlock (22528 bytes: the first
// instance's command line and its user's startup, programs and desktop
// folders) followed by an extension that this program adds:
//
//   offset  size  content
//   22528    16   the tag "ostrel-elev-v1\0\0"
//   22544    32   the channel id: 32 lower-case hexadecimal digits (ASCII)
//   22576     4   the first instance's process id
//   22580     4   state: 1 written by the first instance, 2 taken by the copy
//   22584   256   the command-line password, 128 UTF-16LE units, zero-filled
//
// Why this differs from a fixed mapping name and a "-p" switch: a password on
// the elevated copy's command line can be read by every process of the
// session, and a shared block under a fixed, public name can be created first
// by any process of the session, which would then hand the elevated copy its
// command line and the folders its shortcuts are written to. So the password
// travels in the block, never on a command line; the mapping's name carries a
// channel id of 128 random bits from the system's generator, made anew for
// every relaunch and passed to the copy as "-eb<id>"; the mapping is
// created only when no object of that name exists, and with a security
// descriptor that lets only the current user read it (and administrators,
// which the elevated copy is, read and write it), with no implicit owner
// rights and a medium integrity label that keeps lower-integrity processes
// from reading or writing it. The copy accepts the block only when its tag
// and id match its command line and the recorded process id is its parent's;
// it then wipes the password in the shared block and marks it taken. The
// first instance keeps the mapping (and so its name) until the copy has taken
// the block, has ended, or had time to become ready, so that no other process
// can create an object under the revealed name while the copy may still look
// for it; then it wipes the whole block.
#pragma once

#include "crypt/ProtectedPassword.h"
#include "platform/Types.h"
#include "state/SfxState.h"

enum : uint32_t {
  kChannelTagOffset = kElevationBlockSize,
  kChannelTagSize = 16,
  kChannelIdOffset = kChannelTagOffset + kChannelTagSize,
  kChannelIdUnits = 32,
  kChannelPidOffset = kChannelIdOffset + kChannelIdUnits,
  kChannelStateOffset = kChannelPidOffset + 4,
  kChannelPasswordOffset = kChannelStateOffset + 4,
  kChannelPasswordBytes = ProtectedPassword::kUnits * 2,
  kChannelSize = 23040, // the mapping: block, extension, zero padding
  kChannelRandomBytes = 16,
  kRelaunchParameterUnits = 4876,
};

enum : uint32_t { kChannelWritten = 1, kChannelTaken = 2 };

// The channel id (32 lower-case hexadecimal digits and a terminator) of 16
// random bytes.
void formatChannelId(const uint8_t* random, WChar* id);
// Exactly 32 lower-case hexadecimal digits.
bool isChannelId(const WChar* text);
// The id of the "-eb" switch of a command line (the first token, the
// program, is skipped); false when there is none or it is malformed.
bool findChannelSwitch(const WChar* commandLine, WChar* id);
// The name of the mapping of a channel: "Local\ostrelsfxmappingfile.tmp."
// and the id.
void channelMappingName(const WChar* id, WChar* name, size_t size);

// The parameters of the elevated instance: -el -s2 "-d<destination>"
// "-sp<setup parameters>" -eb<id>. Double quotes inside the values are
// doubled, which the command-line reader turns back into one. Returns the
// length; `out` holds kRelaunchParameterUnits units.
size_t buildRelaunchParameters(const WChar* destination, const WChar* setupParams,
                               const WChar* channelId, WChar* out);

// Fills the shared memory `view` (kChannelSize bytes): the block, the tag,
// the id, the process id, the password (plain, only inside the mapping) and
// the state "written".
void writeChannel(uint8_t* view, const uint8_t* block, const WChar* channelId, uint32_t processId,
                  const ProtectedPassword& password);

// Checks the shared memory `view` for the channel `channelId` written by the
// process `parentId`. On success copies the block into `block`, a password that
// was sent into `password` and, when `writable`, wipes the
// password in the view and marks it taken.
bool takeChannel(uint8_t* view, bool writable, const WChar* channelId, uint32_t parentId,
                 uint8_t* block, ProtectedPassword& password);

// The state field of a view, read anew each time (the other process writes it).
uint32_t channelState(const uint8_t* view);
