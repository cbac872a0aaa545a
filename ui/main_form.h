// The main window: one record of control references, built by CreateMainForm,
// and the two commands bound to it.
#pragma once

#include "list_view.h"
#include "open_dialog.h"
#include "window_layer.h"

namespace glyphwright::ui {

// MainForm owns the record and everything it refers to.
struct MainFormRecord final : Owned {
  FormWindow* Window = nullptr;
  FileOpenDialog* OpenDialog = nullptr;
  PushButton* OpenButton = nullptr;
  ReportListView* RecordListView = nullptr;
  PushButton* ExecuteButton = nullptr;
  DropDownBox* FromCharsetBox = nullptr;
  DropDownBox* ToCharsetBox = nullptr;
  Control* ReplaceLabel = nullptr;
  Control* UndoCheckBox = nullptr;
};

// Builds MainForm under the application window, every window hidden, and
// stores the record in the variable given.
void CreateMainForm(MainFormRecord*& record, Application& application);

// Empties the list, runs the dialog, scans the chosen file.
void OpenCommand(MainFormRecord& record, PushButton& sender);
// Rewrites the listed records of the remembered file with the boxes' choices.
void ExecuteCommand(MainFormRecord& record, PushButton& sender);

}  // namespace glyphwright::ui
