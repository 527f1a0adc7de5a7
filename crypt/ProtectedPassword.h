// ProtectedPassword: a password of at most 127 UTF-16 units kept scrambled in
// memory, so that it does not lie in plain text for the whole run. The plain
// text exists only in a caller's buffer for the moment it is needed.
#pragma once

#include "platform/Types.h"

class ProtectedPassword {
public:
  enum : uint32_t { kUnits = 128 };

  // `source`: a zero-terminated string in a buffer of kUnits units (shorter
  // strings may come from smaller buffers: only the text and its terminator
  // are read). Empty: the password is cleared.
  void setPassword(const WChar* source);
  void clearPassword();
  // Plain text into `buffer` of n units (n <= kUnits), always terminated.
  void getPassword(WChar* buffer, uint32_t n) const;
  bool samePassword(const ProtectedPassword& other) const;
  void destroyPassword();
  bool isSet() const { return set; }

private:
  WChar text[kUnits]; // scrambled; all zero while not set
  bool set;           // a non-empty password is stored
};
