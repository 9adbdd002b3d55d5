#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nf {

// Frames of the TCP protocol: a 2-byte little-endian length of the whole
// frame (these two bytes included), then the payload. A payload holds at
// most 65533 bytes; the frame of an empty payload is 02 00.
class TcpPacker {
 public:
  static constexpr int HEADER_SIZE = 2;
  static constexpr size_t MAX_PAYLOAD = 0xFFFF - HEADER_SIZE;

  // The frame of `cmd_data`; nothing when it holds more than 65533 bytes.
  static std::optional<std::vector<uint8_t>> pack(std::span<const uint8_t> cmd_data);
  // Reads the length field at the start of `data`, of which the first
  // `data_len` bytes are valid: false, with both sizes 0, below 2 bytes;
  // otherwise `pkg_size` is the field's value and `head_size` is 2.
  // Throws std::out_of_range when `data_len` exceeds `data`.
  static bool ReadHeader(std::span<const uint8_t> data, int data_len, int& pkg_size, int& head_size);
};

}  // namespace nf
