/*
 * Converts between UTF-8 and UTF-16 strings with the Win32 calls, and checks UTF-16 for lone
 * surrogates. Each conversion calls the API twice: first without an output buffer to learn the
 * length, then to fill a string of that size.
 */
#pragma once

// UTF-8 <-> UTF-16 conversion for the Windows implementation files only.
#include <windows.h>

#include <string>

namespace crovin {

inline std::wstring widen(const std::string& text) {
  // The API treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return std::wstring();
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Unpaired surrogates become U+FFFD.
inline std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

// True when every surrogate is part of a pair.
inline bool isValidUtf16(const std::wstring& wide) {
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate at the very end is rejected without
      // reading past it.
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace crovin
