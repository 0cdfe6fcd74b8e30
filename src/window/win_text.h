/*
 * Converts text with two calls each way, the first to measure and the second to fill a string of
 * that size.
 */
#pragma once

// UTF-8 <-> UTF-16 for the Windows backend (Windows only).

#include <windows.h>

#include <string>

namespace crovin::window {

inline std::wstring toWide(const std::string& text) {
  // The Windows call treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string toUtf8(const wchar_t* wide) {
  if (wide == nullptr || *wide == L'\0') return std::string();
  // A length of -1 counts the terminator too: "ab" measures 3 and is cut back to 2 below.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size) - 1);  // drop the terminator
  return text;
}

}  // namespace crovin::window
