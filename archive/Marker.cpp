// Marker recognition.
#include "archive/Marker.h"

MarkerKind testMarker(const uint8_t* p, size_t n) {
  // Must come first: the tests below read up to p[6].
  if (n < kMarkerSize) return MarkerKind::None;
  if (p[0] != kMarkerByte0 || p[1] != kMarkerByte1 || p[2] != kMarkerByte2 ||
      p[3] != kMarkerByte3 || p[4] != kMarkerByte4 || p[5] != kMarkerByte5)
    return MarkerKind::None;
  // Six bytes already matched, so any other seventh byte gives Newer, never None.
  return p[6] == kMarkerGeneration ? MarkerKind::Current : MarkerKind::Newer;
}
