// Conversions between the program's byte code pages (850 for its own texts,
// Windows-1252 for text typed by the user) and UTF-8 (the screen, the
// printer, our source files).  Bytes below 0x80 are ASCII in every form.
#pragma once

#include <string>
#include <string_view>

namespace ctb {

std::string cp850ToUtf8(std::string_view bytes);
std::string cp1252ToUtf8(std::string_view bytes);
// Characters without a place in the code page become '?'.
std::string utf8ToCp850(std::string_view utf8);
std::string utf8ToCp1252(std::string_view utf8);

// OEM (850) bytes to Windows (1252) bytes and back; box-drawing characters
// become '+', '-', '|', anything else without a place '?'.
std::string oemToAnsi(std::string_view cp850Bytes);
std::string ansiToOem(std::string_view cp1252Bytes);

// A UTF-8 source literal as the bytes the program stores.
inline std::string cp850(std::string_view utf8) { return utf8ToCp850(utf8); }
inline std::string cp1252(std::string_view utf8) { return utf8ToCp1252(utf8); }

// File names and paths cross between the file system (UTF-8 bytes) and the
// program's text (Windows-1252) here, once: `fileNameText` for showing a
// path in a message, a caption or a field (a byte that is not UTF-8 is
// taken as it is), `textFileName` for a name the user typed or the program
// composed in its code page, before it reaches the file system.
std::string fileNameText(std::string_view fsPath);
std::string textFileName(std::string_view cp1252Text);

// Unicode code point of one byte of the code page (for the kit and tests).
char32_t cp850ToUnicode(unsigned char b);
char32_t cp1252ToUnicode(unsigned char b);
// The byte of the code point in the code page, or -1 when it has none.
int unicodeToCp850(char32_t cp);
int unicodeToCp1252(char32_t cp);

}  // namespace ctb
