// The rewrite as the window runs it: the engine's, over the list's rows, with
// what the user is told besides.
#pragma once

#include <cstdint>

#include "status.h"

namespace glyphwright::ui {

class ReportListView;

// The selected indices of the two boxes, -1 when text was typed.
struct BoxChoice {
  int FromIndex = 0;
  int ToIndex = 0;
};

// The engine's result, and what the window learnt on the way.
struct RewriteOutcome : RewriteResult {
  std::uint64_t AlreadySet = 0;  // of the rows written, those whose byte was the new one before
  // Rows left alone whose record's charset was changed by someone else since
  // the scan: they now show it as it stands.
  std::uint64_t ChangedSinceScan = 0;
};

// The engine's rewrite of the file at the path, the choice taken from the
// boxes' indices; nothing is opened without a file and a choice.
RewriteOutcome RewriteListedRecords(const wchar_t* path, ReportListView& list, BoxChoice choice);

}  // namespace glyphwright::ui
