// MethodChoice: the method that zop create's --method, --ppm-order and
// --ppm-memory options name, beside the level-based choice of Methods.h.
#pragma once

#include <memory>
#include <string>

#include "writer/Methods.h"
#include "writer/ppm/PpmStream.h"

namespace zop {

// "auto", "lz" or "ppm"; `level` 1..5 and `filters` apply to LZ (level 0
// stores whatever the name). Null with `error` set for an unknown name.
std::unique_ptr<Method> methodForName(const std::string& name, int level, bool filters,
                                      const ppm::PpmSettings& ppm, std::string* error);

// --ppm-order: an order the block header can express (2..16, 19, 22, ..., 64).
bool parsePpmOrder(const std::string& text, uint32_t* order, std::string* error);
// --ppm-memory: 1..256 (MiB).
bool parsePpmMemory(const std::string& text, uint32_t* megabytes, std::string* error);

} // namespace zop
