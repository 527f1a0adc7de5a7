// The check of security descriptors from "ACL" sub-blocks before they reach
// the system: every part must lie inside the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/StreamData.h"

namespace {

// Builds a small, valid security descriptor byte by byte, damages one spot at a time and checks
// that securityDescriptorFits accepts the whole ones and refuses the damaged ones. The same
// little-endian writers serve for building and for damaging. The damage cases rely on the exact
// order in which descriptor() appends its parts, so a change to that layout must be carried over
// to their offsets.
typedef std::vector<uint8_t> Bytes;

// Overwrites two existing bytes, low byte first; the vector must already reach past them.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// S-1-5-32-544 (16 bytes).
Bytes administrators() { return {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}; }

// A self-relative descriptor: owner and group Administrators, a DACL with
// one access-allowed entry for them; a SACL with one audit entry when asked.
Bytes descriptor(bool withSacl) {
  Bytes sid = administrators();
  Bytes ace = {0, 0, 0, 0, 0xFF, 0x01, 0x1F, 0x00}; // type 0, flags 0, size, mask
  ace.insert(ace.end(), sid.begin(), sid.end());
  // The size counts the header and the SID, 8 + 16 = 24, and can only be filled in once both are
  // there. The ACL around it comes to 8 + 24 = 32.
  put16(ace, 2, (uint32_t)ace.size());
  Bytes acl = {2, 0, 0, 0, 1, 0, 0, 0};
  acl.insert(acl.end(), ace.begin(), ace.end());
  put16(acl, 2, (uint32_t)acl.size());

  Bytes d(20, 0);
  d[0] = 1;
  // 0x8000 marks the descriptor as self-relative, 0x0004 says a DACL is present and 0x0010 a SACL.
  uint32_t control = 0x8000 | 0x0004 | (withSacl ? 0x0010 : 0);
  put16(d, 2, control);
  // Each offset is the current length, so it must be stored before its part is appended: 20 for
  // the owner, then 36 for the group.
  put32(d, 4, (uint32_t)d.size());
  d.insert(d.end(), sid.begin(), sid.end());
  put32(d, 8, (uint32_t)d.size());
  d.insert(d.end(), sid.begin(), sid.end());
  if (withSacl) {
    Bytes audit = acl;
    // Byte 8 is the type of the first entry, right behind the 8-byte ACL header.
    audit[8] = 2; // SYSTEM_AUDIT_ACE_TYPE
    put32(d, 12, (uint32_t)d.size());
    d.insert(d.end(), audit.begin(), audit.end());
  }
  put32(d, 16, (uint32_t)d.size());
  d.insert(d.end(), acl.begin(), acl.end());
  return d;
}

} // namespace

TEST(SecurityDescriptorTest, WholeDescriptorsFit) {
  for (bool sacl : {false, true}) {
    Bytes d = descriptor(sacl);
    EXPECT_TRUE(securityDescriptorFits(d.data(), d.size())) << "sacl " << sacl;
  }
  // All four offsets stay zero, which means the part is absent.
  Bytes empty(20, 0);
  empty[0] = 1;
  put16(empty, 2, 0x8000);
  EXPECT_TRUE(securityDescriptorFits(empty.data(), empty.size())) << "no parts at all";
}

TEST(SecurityDescriptorTest, DamagedDescriptorsAreRefused) {
  Bytes d = descriptor(true);
  // The 20-byte header is followed by two SIDs of 16 bytes, so the SACL starts at 52 and the DACL
  // 32 bytes later at 84.
  const size_t owner = 20, sacl = 52, dacl = 52 + 32;
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  } cases[] = {
      {"cut short", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"header only half there", [](Bytes& b) { b.resize(12); }},
      {"revision", [](Bytes& b) { b[0] = 2; }},
      {"not self-relative", [](Bytes& b) { put16(b, 2, 0x0014); }},
      {"owner offset beyond the end", [](Bytes& b) { put32(b, 4, 0x7FFFFFF0); }},
      {"owner offset inside the header", [](Bytes& b) { put32(b, 4, 4); }},
      {"owner with too many sub-authorities", [](Bytes& b) { b[owner + 1] = 200; }},
      {"group at the very end", [](Bytes& b) { put32(b, 8, (uint32_t)b.size() - 4); }},
      {"sacl size beyond the end", [](Bytes& b) { put16(b, sacl + 2, 0x4000); }},
      {"dacl entry count beyond its entries", [](Bytes& b) { put16(b, dacl + 4, 5); }},
      {"dacl entry larger than the acl", [](Bytes& b) { put16(b, dacl + 8 + 2, 200); }},
      {"dacl entry of size zero", [](Bytes& b) { put16(b, dacl + 8 + 2, 0); }},
      {"dacl revision", [](Bytes& b) { b[dacl] = 9; }},
  };
  for (const Case& c : cases) {
    Bytes damaged = d;
    c.damage(damaged);
    EXPECT_FALSE(securityDescriptorFits(damaged.data(), damaged.size())) << c.what;
  }
  EXPECT_FALSE(securityDescriptorFits(nullptr, 0));
  // A part that is not marked present is not read.
  Bytes unmarked = d;
  // Leaves out 0x0010, so the same SACL size that was refused above no longer matters.
  put16(unmarked, 2, 0x8000 | 0x0004);
  put16(unmarked, sacl + 2, 0x4000);
  EXPECT_TRUE(securityDescriptorFits(unmarked.data(), unmarked.size()));
}
