#include "shown_path.h"

#include "escaped_text.h"

namespace glyphwright::cli {

std::string ShownPathText(std::string_view path) {
  return EscapedText(path, kShownPathEscapes);
}

}  // namespace glyphwright::cli
