// The keystream folded into the writer and the reader, for the text
// commands: one pass over the data instead of two, and no copy of it.
//
// Part of the codec's interface beside keystream.h and uucode.h: the text
// adapter runs Encode and Decode through it. Tested against the functions of
// those two headers that it stands for.
#ifndef ORVANE_TRANSFORM_KEYED_H
#define ORVANE_TRANSFORM_KEYED_H

#include "transform/keystream.h"
#include "transform/uucode.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

// UuEncode of the source with data byte k XORed with keystream byte
// (keyOffset + k) mod 256. With keyOffset 0 this is the text that
// ApplyKeystream on a copy of the source followed by UuEncode gives. The
// source is not changed.
int UuEncodeKeyed(const uint8_t* source, int32_t count, char* destination, int32_t* length, const char* name,
                  unsigned options, const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset = 0);

// UuRead with destination byte k XORed with keystream byte
// (keyOffset + k) mod 256 as it is written: with keyOffset 0, UuRead followed
// by ApplyKeystream over the result's length. Status and length are UuRead's.
UuReadResult UuReadKeyed(const char* source, int32_t count, uint8_t* destination, int32_t room,
                         const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset = 0);

// data[k] ^= keystream[(keyOffset + k) mod 256]
void XorKeystream(uint8_t* data, size_t length, const uint8_t keystream[KEYSTREAM_LENGTH], unsigned keyOffset = 0);

} // namespace orvane

#endif
