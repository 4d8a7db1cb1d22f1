// Windows-1252 <-> UTF-8, the same on every platform, so that a text encrypted
// on one installation decodes the same on every other.
//
// All 256 bytes map to a code point and back: the five bytes that
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// C1 controls of the same number.
#ifndef ORVANE_ADAPTER_CP1252_H
#define ORVANE_ADAPTER_CP1252_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Why a text could not be turned into Windows-1252 bytes.
struct Cp1252Failure {
    enum Kind { None, InvalidUtf8, NotRepresentable } kind = None;
    size_t offset = 0;      // byte offset in the UTF-8 text
    char32_t codePoint = 0; // for NotRepresentable
};

// The code point that a Windows-1252 byte stands for.
char32_t Cp1252ToCodePoint(uint8_t byte);

// The Windows-1252 byte for a code point, or -1 where it has none.
int CodePointToCp1252(char32_t codePoint);

// Appends the Windows-1252 bytes of a UTF-8 text to out. On failure out may
// hold a part of the text, and the failure says where and why.
Cp1252Failure Utf8ToCp1252(std::string_view utf8, std::string& out);

// Appends the UTF-8 form of Windows-1252 bytes to out.
void Cp1252ToUtf8(std::string_view bytes, std::string& out);

// Appends the UTF-8 form of one code point to out.
void AppendUtf8(char32_t codePoint, std::string& out);

} // namespace orvane

#endif
