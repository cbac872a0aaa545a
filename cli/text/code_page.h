// -E/--encoding: faces shown, matched and given in JSON as the text of a
// Windows code page, named or implied by each record's charset byte. The
// conversion is the system's (code_pages.h); what is kept here is the
// rule of which bytes show as text, and tables of the system's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyphwright::cli {

struct FaceEncoding {
  enum class Mode : std::uint8_t {
    Bytes,      // no -E: faces as bytes
    OnePage,    // -E cpN
    ByCharset,  // -E auto
  };
  Mode Kind = Mode::Bytes;
  unsigned CodePage = 0;  // with OnePage
};

// "auto", or cpN, windows-N or N for a code page of the table, in any letter case.
bool ParseFaceEncoding(std::string_view text, FaceEncoding& encoding, std::string& error);

// The code page that -E auto reads a record in; 0 for a charset that implies none.
unsigned CodePageOfCharset(std::uint8_t charset);

// How this run shows and matches faces, set before its threads start. Returns
// a line for each code page the system cannot convert (its faces show as bytes).
std::vector<std::string> UseFaceEncoding(const FaceEncoding& encoding);

// The face as rows show it, in the code page of charset where -E gives one;
// out has room for face.size() * kMostEscapedCharsPerByte. Returns the end.
char* CopyShownFace(char* out, std::string_view face, std::uint8_t charset);

bool FacesChooseGiven(const std::vector<std::string>& faces, const std::vector<std::string>& skipped,
                      std::string_view face, std::uint8_t charset, bool& namedByFace);

// --face and --skip-face (their bytes, escapes read) on a record's face;
// namedByFace turns true when a --face names it, whatever --skip-face says.
inline bool FacesChoose(const std::vector<std::string>& faces, const std::vector<std::string>& skipped,
                        std::string_view face, std::uint8_t charset, bool& namedByFace) {
  return (faces.empty() && skipped.empty()) || FacesChooseGiven(faces, skipped, face, charset, namedByFace);
}
inline bool FacesChoose(const std::vector<std::string>& faces, const std::vector<std::string>& skipped,
                        std::string_view face, std::uint8_t charset) {
  bool named = false;
  return FacesChoose(faces, skipped, face, charset, named);
}

// With -E: ,"code_page":N,"face_decoded":"..." (null where there is none).
void AppendJsonFaceText(std::string& line, std::string_view face, std::uint8_t charset);

// After a run in which no --face matched (anyNamed false), though one was
// UTF-8 text compared as bytes (no -E): the line that says how to match it;
// empty otherwise.
std::string UnmatchedFaceHint(const std::vector<std::string>& faces, bool anyNamed);

}  // namespace glyphwright::cli
