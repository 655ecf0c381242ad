/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into errors. Each
 * conversion calls the system twice, first to learn the length and then to fill a string of that
 * size. Error texts arrive in UTF-16 and pass through utf8 before they are joined to the caller's
 * words.
 */
#include "platform/win32/system_error.h"

#include <fmt/format.h>

namespace platform::win32 {

std::wstring wide(std::string_view text) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = utf8(std::wstring_view(buffer, length));
  LocalFree(buffer);
  // Strips the full stop as well: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? fmt::format("system error {}", code) : text;
}

common::Error system_error(std::string_view what, DWORD code) {
  return common::Error(fmt::format("{}: {}", what, error_text(code)));
}

// The code is read as an argument, before the formatting makes calls that could change it.
common::Error last_error(std::string_view what) { return system_error(what, GetLastError()); }

}  // namespace platform::win32
