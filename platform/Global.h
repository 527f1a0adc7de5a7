// Storage for the process-wide objects.
//
// The module has no run-time library start-up: no static constructor runs and
// nothing is destroyed at exit. A process-wide object whose type has a
// constructor therefore lives in raw storage and is constructed explicitly by
// the entry routine (or by the host program's start-up), in a fixed order.
#pragma once

#include <new>

template <class T>
class ProcessGlobal {
public:
  void construct() { new (static_cast<void*>(bytes)) T(); }
  T& get() { return *reinterpret_cast<T*>(bytes); }
  T* operator->() { return &get(); }

private:
  alignas(T) unsigned char bytes[sizeof(T)];
};
