// The elevated relaunch: the first instance starts an elevated copy of the
// program when the destination cannot be written, and the copy takes over the
// first instance's command line, shell folders and password. The channel
// between the two (why it is built the way it is, and the block's layout) is
// described in driver/ElevationChannel.h.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// Starts the program elevated ("runas") with -el -s2 "-d<destination>"
// "-sp<setupParams>" -eb<channel id>, hands it the ElevationBlock and the
// command-line password through the channel, waits until it is ready for
// input (at most 10 s) and half a second more, and records its process
// handle in sfx.elevatedChild. Returns whether the copy was started. Called
// by the start dialog when the destination check failed with access denied.
bool relaunchElevated(HWND startWindow, const WChar* destination);

// In an instance started with "-el": takes the ElevationBlock (into
// sfx.elevationBlock) and the password (into sfx.cmdPassword) from the
// channel named by the "-eb" switch of `commandLine`, and sets "sfxcmd" to
// the first instance's command line. Returns false, leaving the block zero
// and "sfxcmd" unset, when there is no channel or it does not pass the checks.
bool loadElevationBlock(const WChar* commandLine);
