// Marker recognition.
#include "archive/Marker.h"

MarkerKind testMarker(const uint8_t* p, size_t n) {
  if (n < kMarkerSize) return MarkerKind::None;
  if (p[0] != 0x5A || p[1] != 0x6F || p[2] != 0x70 || p[3] != 0x21 || p[4] != 0x1A ||
      p[5] != 0x07)
    return MarkerKind::None;
  return p[6] == 0 ? MarkerKind::Current : MarkerKind::Newer;
}
