// The browser build has no OpenSSL: the one digest the game's utilities ask
// of it, MD5 through EVP_Digest, computed here (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Computes an MD5 digest in one call. EVP_Digest accepts only the descriptor that EVP_md5 hands
// out, then feeds the input to an Md5 object on its stack through Update and takes the result from
// Final. Update gathers bytes into a 64-byte block and runs Transform on each full one, which
// folds it into the four state words. Nothing is shared between calls except constant tables and
// the descriptor.
#define EVP_MAX_MD_SIZE 64

struct ENGINE;
struct EVP_MD {
  int id;
};

inline const EVP_MD* EVP_md5() {
  // One object for the whole program, since the function is inline, so EVP_Digest can recognise it
  // by address; the id is not read.
  static const EVP_MD md5{1};
  return &md5;
}

namespace nf_compat {

class Md5 {
 public:
  void Update(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      // Between calls fill_ stays below 64, because a full block is consumed at once.
      block_[fill_++] = data[i];
      if (fill_ == 64) {
        Transform();
        fill_ = 0;
      }
    }
    bytes_ += size;
  }
  // Good for one use per object: the padding goes through Update and the state is not reset.
  void Final(unsigned char out[16]) {
    // Taken before the padding, because Update counts padding bytes in bytes_ too.
    uint64_t bits = bytes_ * 8;
    unsigned char pad = 0x80;
    Update(&pad, 1);
    // Zeros run until 8 bytes are left for the length: after 3 message bytes fill_ is 4, so 52
    // follow; after 60 it is 61, so 3 finish that block and 56 start another.
    unsigned char zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(length, 8);
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
  }

 private:
  // c must be 1 to 31, as a shift by 32 is undefined; S holds 4 to 23.
  static uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Transform() {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Built low byte first by shifts, so the host's byte order does not matter.
    for (int i = 0; i < 16; ++i)
      m[i] = static_cast<uint32_t>(block_[4 * i]) | static_cast<uint32_t>(block_[4 * i + 1]) << 8 |
             static_cast<uint32_t>(block_[4 * i + 2]) << 16 | static_cast<uint32_t>(block_[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // Saves the old d, which becomes a only after the old a has gone into b.
      uint32_t next = d;
      d = c;
      c = b;
      b = b + Rotl(a + f + K[i] + m[g], S[i]);
      a = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  unsigned char block_[64] = {};
  size_t fill_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace nf_compat

// MD5 only; 1 on success, as OpenSSL's.
inline int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      ENGINE* /*impl*/) {
  // Any other type, null included, returns 0 with md and size untouched.
  if (type != EVP_md5()) return 0;
  nf_compat::Md5 digest;
  digest.Update(static_cast<const unsigned char*>(data), count);
  digest.Final(md);
  if (size) *size = 16;
  return 1;
}
