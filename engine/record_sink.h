// Where the scan hands each record it finds: the window's rows, the
// companion's printer and rewriter, the tests' tables.
#pragma once

#include "font_record.h"

namespace glyphwright {

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // The record's face lives only during the call. False stops the scan.
  virtual bool OnRecord(const FontRecord& record) = 0;
};

}  // namespace glyphwright
