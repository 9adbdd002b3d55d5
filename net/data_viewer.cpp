/*
 * Bounds-checked little-endian access to byte spans. The whole range is checked before the first
 * byte is touched, so a throw leaves the destination as it was.
 */
#include "net/data_viewer.h"

#include <cstring>
#include <stdexcept>

namespace nf {
namespace {

void CheckRange(size_t size, size_t offset, size_t count) {
  // Subtracting instead of adding offset and count avoids wrap-around: with size 4, offset 3 and
  // count 2, 2 > 1 throws.
  if (offset > size || count > size - offset) throw std::out_of_range("DataViewer: range outside the array");
}

}  // namespace

void DataViewer::WriteUShortLE(std::span<uint8_t> buf, size_t offset, uint16_t value) {
  CheckRange(buf.size(), offset, 2);
  buf[offset] = static_cast<uint8_t>(value & 0xFF);
  buf[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void DataViewer::WriteUInitLE(std::span<uint8_t> buf, size_t offset, uint32_t value) {
  CheckRange(buf.size(), offset, 4);
  for (size_t i = 0; i < 4; ++i) buf[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void DataViewer::WriteBytes(std::span<uint8_t> dst, size_t offset, std::span<const uint8_t> value) {
  CheckRange(dst.size(), offset, value.size());
  // memmove permits `value` to overlap `dst`; an empty span may hold a null pointer, so it is
  // skipped.
  if (!value.empty()) std::memmove(dst.data() + offset, value.data(), value.size());
}

uint16_t DataViewer::ReadUShortLE(std::span<const uint8_t> data, size_t offset) {
  CheckRange(data.size(), offset, 2);
  return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

}  // namespace nf
