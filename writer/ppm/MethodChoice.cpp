// MethodChoice: the method by name and the PPM option values.
#include "writer/ppm/MethodChoice.h"

#include "writer/lz/LzMethod.h"
#include "writer/ppm/AutoMethod.h"
#include "writer/ppm/PpmEncoder.h"
#include "writer/ppm/PpmMethod.h"

namespace zop {

namespace {

// Turns option text into a compression method or a checked PPM number. Both option parsers read
// through one strict decimal reader and then apply their own range; failure comes back as false or
// null with a message in error.
bool parseNumber(const std::string& text, uint32_t* value) {
  // Four digits at most keep the value within 9999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (uint32_t)(c - '0');
  }
  *value = v;
  return true;
}

} // namespace

std::unique_ptr<Method> methodForName(const std::string& name, int level, bool filters,
                                      const ppm::PpmSettings& ppm, std::string* error) {
  if (name != "auto" && name != "lz" && name != "ppm") {
    *error = "unknown method '" + name + "': use auto, lz or ppm";
    return nullptr;
  }
  // The name was checked first, so an unknown one fails even at level 0.
  if (level == 0) return std::make_unique<StoredMethod>();
  if (name == "lz") return std::make_unique<LzMethod>(level, filters);
  if (name == "ppm") return std::make_unique<PpmMethod>(ppm);
  return std::make_unique<AutoMethod>(level, filters, ppm);
}

bool parsePpmOrder(const std::string& text, uint32_t* order, std::string* error) {
  uint32_t code;
  if (!parseNumber(text, order) || !ppm::PpmEncoder::orderCode(*order, &code)) {
    *error = "--ppm-order needs 2 to 16, or 19, 22, ..., 64 (16 + a multiple of 3)";
    return false;
  }
  return true;
}

bool parsePpmMemory(const std::string& text, uint32_t* megabytes, std::string* error) {
  // The number is stored before its range is tested: 300 returns false but stays in *megabytes.
  if (!parseNumber(text, megabytes) || *megabytes < 1 || *megabytes > 256) {
    *error = "--ppm-memory needs a number of MiB from 1 to 256";
    return false;
  }
  return true;
}

} // namespace zop
