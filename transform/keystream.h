// Keystream cipher: XOR with a 256-byte keystream derived from a key.
//
// Applying the cipher twice with the same key restores the data. The
// keystream depends on the key alone and repeats every 256 bytes of data, so
// this keeps a text from a casual reader and nothing more.
#ifndef ORVANE_TRANSFORM_KEYSTREAM_H
#define ORVANE_TRANSFORM_KEYSTREAM_H

#include <cstdint>
#include <string>

namespace orvane {

constexpr int KEYSTREAM_LENGTH = 256;

// Fills keystream[0..255] from key. Each key byte counts as a signed 8-bit
// number; only key bytes 0 to 255 are ever read. An empty key gives a
// keystream of zeros (callers are expected to refuse empty keys before this).
void BuildKeystream(const std::string& key, uint8_t keystream[KEYSTREAM_LENGTH]);

// XORs data[0..length) in place with the keystream of key, starting at
// keystream byte 0. A length of 0 or less touches nothing, and data may then
// be null.
void ApplyKeystream(uint8_t* data, int32_t length, std::string key);

} // namespace orvane

#endif
