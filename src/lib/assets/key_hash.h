// The hash of the asset table's perfect-hash lookup, shared by the generator and the host.
#pragma once
#include <cstdint>
#include <string_view>

namespace kelvado {

constexpr std::uint32_t keyHash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace kelvado
