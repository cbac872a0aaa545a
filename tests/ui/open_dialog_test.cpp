// What Open does with the dialog's answers that the system's own dialog
// cannot be made to give here (Wine's cannot take a path longer than
// MAX_PATH), through doubles of its two calls as documented: a path longer
// than MAX_PATH, a buffer too small for the path, and a failing dialog.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <cderr.h>
#include <commdlg.h>

#include <string>

#include "ui_test_support.h"

namespace glyphwright::ui::testing {
namespace {

// What the doubles answer; one test at a time holds the display lock, so one is enough.
struct DialogDouble {
  std::wstring Chosen;     // the file picked, if it fits the buffer
  DWORD Failure = 0;       // with nothing picked: the extended error, 0 for a cancel
  std::wstring FieldText;  // the file-name field's text as the window gave it
  DWORD ExtendedError = 0;
};
DialogDouble* Answer = nullptr;

BOOL WINAPI ShowDouble(OPENFILENAMEW* request) {
  Answer->FieldText = request->lpstrFile;
  if (Answer->Chosen.empty()) {
    Answer->ExtendedError = Answer->Failure;
    return FALSE;
  }
  const std::size_t needed = Answer->Chosen.size() + 1;
  if (needed > request->nMaxFile) {
    // As documented: the size it needs, in characters, in the buffer's first two bytes.
    *reinterpret_cast<WORD*>(request->lpstrFile) = static_cast<WORD>(needed);
    Answer->ExtendedError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy_n(Answer->Chosen.c_str(), needed, request->lpstrFile);
  Answer->ExtendedError = 0;
  return TRUE;
}

DWORD WINAPI ExtendedErrorDouble() {
  return Answer->ExtendedError;
}

class OpenDialogAnswers : public MainFormTest, public ::testing::Test {
 protected:
  OpenDialogAnswers() {
    Answer = &Double;
    Record().OpenDialog->SetCalls({&ShowDouble, &ExtendedErrorDouble});
  }
  ~OpenDialogAnswers() override { Answer = nullptr; }
  DialogReport OpenWithDouble() { return Click(*Record().OpenButton); }
  DialogDouble Double;
};

Bytes ArialAt100() {
  Bytes bytes(100, 0x55);
  const Bytes record = {0x00, 0x03, 0x02, 0x01, 0x22, 0x05, 'A', 'r', 'i', 'a', 'l'};
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}
const std::vector<RowTexts> kArialRow = {{L"100", L"Arial", L"ANSI_CHARSET"}};

// Three folders of 200 characters each: a path of more than 600.
std::wstring DeepFolders() {
  std::wstring tail;
  for (wchar_t letter : {L'a', L'b', L'c'}) tail += L"\\" + std::wstring(200, letter);
  return tail;
}

TEST_F(OpenDialogAnswers, APathLongerThanMaxPathIsOpenedAndComesBackToTheField) {
  TempFile file(ArialAt100(), DeepFolders());
  ASSERT_GT(file.Path().wstring().size(), 600u);
  ASSERT_TRUE(std::filesystem::exists(file.Path()));
  Double.Chosen = file.Path().wstring();
  DialogReport report = OpenWithDouble();
  EXPECT_TRUE(report.MessageTexts.empty());
  EXPECT_EQ(Rows(), kArialRow);
  EXPECT_EQ(Record().OpenDialog->Path(), file.Path().wstring());

  // The next run starts with the whole path in its field.
  Double.Chosen.clear();
  report = OpenWithDouble();
  EXPECT_EQ(Double.FieldText, file.Path().wstring());
  EXPECT_TRUE(report.MessageTexts.empty());  // a cancel
  EXPECT_TRUE(Rows().empty());
  EXPECT_STREQ(Record().OpenDialog->Path(), L"");
}

struct FailureCase {
  const char* Name;
  std::wstring Chosen;  // what the user picked, or nothing
  DWORD Failure;
  const wchar_t* Said;  // nullptr: nothing is said
};

TEST_F(OpenDialogAnswers, AFailingDialogIsToldAndNeverTakenForACancel) {
  const FailureCase cases[] = {
      {"a path longer than any buffer", std::wstring(L"C:\\") + std::wstring(40000, L'x'), 0,
       L"Не удалось выбрать файл: окно выбора файла сообщило об ошибке (код ошибки 12291). Путь к файлу "
       L"слишком длинный.\n\nСписок пуст."},
      {"the dialog could not be made",
       {},
       CDERR_DIALOGFAILURE,
       L"Не удалось выбрать файл: окно выбора файла сообщило об ошибке (код ошибки 65535).\n\nСписок пуст."},
      {"out of memory",
       {},
       CDERR_MEMALLOCFAILURE,
       L"Не удалось выбрать файл: окно выбора файла сообщило об ошибке (код ошибки 9).\n\nСписок пуст."},
      {"a cancel", {}, 0, nullptr},
  };
  TempFile file(ArialAt100());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Double.Chosen = file.Path().wstring();
    ASSERT_TRUE(OpenWithDouble().MessageTexts.empty());
    ASSERT_EQ(Rows(), kArialRow);

    Double.Chosen = c.Chosen;
    Double.Failure = c.Failure;
    const DialogReport report = OpenWithDouble();
    if (c.Said == nullptr) {
      EXPECT_TRUE(report.MessageTexts.empty());
    } else {
      ASSERT_EQ(report.MessageTexts.size(), 1u);
      EXPECT_EQ(report.MessageTexts[0], c.Said);
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_STREQ(Record().OpenDialog->Path(), L"");
    // Execute then has no file to work on, and says nothing.
    EXPECT_TRUE(Execute().MessageTexts.empty());
    EXPECT_EQ(file.Read(), ArialAt100());
  }
}

}  // namespace
}  // namespace glyphwright::ui::testing
