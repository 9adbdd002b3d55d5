/*
 * Builds length-prefixed frames and reads their length field back, leaving byte order to
 * DataViewer.
 */
#include "net/tcp_packer.h"

#include <stdexcept>

#include "net/data_viewer.h"

namespace nf {

std::optional<std::vector<uint8_t>> TcpPacker::pack(std::span<const uint8_t> cmd_data) {
  if (cmd_data.size() > MAX_PAYLOAD) return std::nullopt;
  std::vector<uint8_t> frame(cmd_data.size() + HEADER_SIZE);
  // The size cap keeps this cast lossless: 65533 + 2 is 65535. Three payload bytes give the header
  // 05 00.
  DataViewer::WriteUShortLE(frame, 0, static_cast<uint16_t>(frame.size()));
  DataViewer::WriteBytes(frame, HEADER_SIZE, cmd_data);
  return frame;
}

bool TcpPacker::ReadHeader(std::span<const uint8_t> data, int data_len, int& pkg_size, int& head_size) {
  pkg_size = 0;
  head_size = 0;
  // Testing for a positive value first keeps a negative `data_len` from becoming a huge size_t; it
  // returns false below.
  if (data_len > 0 && static_cast<size_t>(data_len) > data.size())
    throw std::out_of_range("ReadHeader: data_len exceeds the array");
  if (data_len < HEADER_SIZE) return false;
  head_size = HEADER_SIZE;
  pkg_size = DataViewer::ReadUShortLE(data, 0);
  return true;
}

}  // namespace nf
