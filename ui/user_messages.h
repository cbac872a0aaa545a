// Words for a command that failed: the only place where engine results
// become text, and the open dialog's failures. Success, a cancel and an
// empty path say nothing, nor does a folder that the scan is given.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "status.h"
#include "window_rewrite.h"

namespace glyphwright::ui {

inline constexpr UINT kWordsCodePage = 1251;

// A message under construction, cut short rather than overflowing.
class MessageText {
 public:
  MessageText& Append(std::wstring_view text);
  // The program's own words, in the Windows-1251 code page (half the size of their wide form).
  MessageText& Append(std::string_view words);
  // As above, for a terminated literal: a call passes its address alone, and the length is
  // counted here once rather than at every call.
  MessageText& Append(const char* words);
  // The words, then the value in decimal: every number of ours follows some words.
  MessageText& AppendNumber(const char* words, std::uint64_t value);
  // A sentence of the system's own description of the error, with its code.
  MessageText& AppendReason(SystemError error);
  std::wstring_view View() const { return {Text.data(), Length}; }
  const wchar_t* Terminated() const { return Text.data(); }

 private:
  static constexpr std::size_t kCapacity = 2048;
  std::array<wchar_t, kCapacity> Text{};
  std::size_t Length = 0;
};

// Each fills the text and returns true when the user must be told.
// The open dialog's error code (CommDlgExtendedError); 0, a cancel, says nothing.
bool DescribeDialogFailure(DWORD error, MessageText& text);
bool DescribeScan(const ScanResult& result, const wchar_t* path, MessageText& text);
bool DescribeRewrite(const RewriteOutcome& result, BoxChoice choice, const wchar_t* path, MessageText& text);

// A message box owned by the window, which waits until the user has read it.
void TellUser(HWND owner, const MessageText& text);

}  // namespace glyphwright::ui
