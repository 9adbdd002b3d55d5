#pragma once

#include <cstddef>
#include <cstdint>

namespace nf::fuzz {

// Each takes arbitrary bytes and aborts (through a failed check or a
// sanitizer) only on a real fault. The fuzzers call them, and the normal test
// run replays the inputs kept under tests/fuzz/corpus/<name>/.
void ShapeTable(const uint8_t* data, size_t size);
void CsvText(const uint8_t* data, size_t size);
void PlayerSlot(const uint8_t* data, size_t size);
// The first byte picks how the rest is cut into reads.
void TcpStream(const uint8_t* data, size_t size);

}  // namespace nf::fuzz
