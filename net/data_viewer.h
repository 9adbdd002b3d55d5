#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nf {

// Little-endian reads and writes into byte arrays, whatever the machine's
// own byte order. Every operation throws std::out_of_range when the bytes it
// touches lie outside the array.
class DataViewer {
 public:
  static void WriteUShortLE(std::span<uint8_t> buf, size_t offset, uint16_t value);
  static void WriteUInitLE(std::span<uint8_t> buf, size_t offset, uint32_t value);
  // Copies all of `value` into `dst` from `offset` on.
  static void WriteBytes(std::span<uint8_t> dst, size_t offset, std::span<const uint8_t> value);
  static uint16_t ReadUShortLE(std::span<const uint8_t> data, size_t offset);
};

}  // namespace nf
