// The decision operations around the prompt dialogs: they apply the overwrite
// mode, remember answers for the rest of the run and keep the password for
// later files. The dialogs themselves belong to the host (platform/Host.h).
//
// The archive and extraction layers ask through these declarations; the
// interface defines them (ui/Prompts.cpp, over the host's dialogs and the
// run's state), so no layer below it includes ui/.
#pragma once

#include "platform/Types.h"

class ProtectedPassword;

// 'Y' replace, 'N' keep, 'R' the path now holds a new name, 'C' cancel.
char askReplace(WChar* path, uint64_t newSize, uint32_t newDosTime);
// The 8-bit / UTF-16 variant: converts, asks, writes a new name back.
char askReplace(char* path8, WChar* path16, uint64_t newSize, uint32_t newDosTime);
// Kind 1: an encrypted file; kind 2: encrypted archive headers.
bool askPassword(uint32_t kind, const WChar* fileName, ProtectedPassword& result);
// 1 OK (the possibly changed path is written back), 0 cancel.
int askNextVolume(char* path8, WChar* path16);
