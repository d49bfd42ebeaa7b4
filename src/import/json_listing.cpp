// Opening a JSON listing, and where and why one is refused.
#include "import/json_listing.h"

#include <cstring>

namespace {

// Where the index pass stopped: the first raw control character inside a
// string, or where the string that never closes begins; else the end.
size_t IndexFaultOffset(std::string_view s, simdjson::error_code code) {
  bool inString = false;
  size_t opened = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!inString) {
      if (c == '"') inString = true, opened = i;
      continue;
    }
    // A backslash takes the next byte with it, so an escaped quote does not close the string.
    // Control bytes end the scan only for UNESCAPED_CHARS; for other codes they are passed over,
    // so that an unclosed string is reported at its opening quote.
    if (c == '\\') ++i;
    else if (c == '"') inString = false;
    else if (c < 0x20 && code == simdjson::UNESCAPED_CHARS) return i;
  }
  return inString ? opened : s.size();
}

// The result is never empty, whatever the code: FailAt takes an empty fault to mean that none has
// been recorded yet.
std::string ParserFault(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY: return "the listing is empty";
    case simdjson::UNCLOSED_STRING: return "a string that never closes (the listing is cut short?)";
    case simdjson::UNESCAPED_CHARS: return "a control character inside a string";
    case simdjson::DEPTH_ERROR: return "folders nested deeper than the JSON reader follows";
    case simdjson::CAPACITY: return "a listing larger than the JSON reader takes (4 GiB)";
    case simdjson::MEMALLOC: return "not enough memory for the listing";
    case simdjson::NUMBER_ERROR: return "a malformed number";
    case simdjson::STRING_ERROR: return "a malformed string (a bad escape?)";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "a malformed true, false or null";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "the listing is cut short: an array or object left open at its end";
    case simdjson::TAPE_ERROR: return "malformed JSON: a bracket, brace, comma or colon missing or out of place";
    case simdjson::TRAILING_CONTENT: return "more after the end of the listing";
    default: return std::string("malformed JSON (") + simdjson::error_message(code) + ")";
  }
}

}  // namespace

bool JsonListing::Open(ListingView source) {
  text = source.text;
  // The parser may load whole blocks past the last byte, so a text without that many readable
  // bytes behind it is moved to a buffer that has them.
  if (source.readable < text.size() + simdjson::SIMDJSON_PADDING) {
    copy = simdjson::padded_string(source.text);
    text = std::string_view(copy.data(), copy.size());
  }
  simdjson::error_code e = parser.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(doc);
  if (e == simdjson::UTF8_ERROR) {
    // Names in the file system's own bytes (ncdu writes them as they are):
    // read as rclone shows them, each stray byte as U+FFFD.
    copy = simdjson::padded_string(RepairedUtf8(text));
    // The view must follow the new buffer: the repair makes a stray byte three bytes long, so
    // offsets into the old text would no longer fit.
    text = std::string_view(copy.data(), copy.size());
    e = parser.iterate(copy).get(doc);
  }
  // Set only once the text is final, because fault offsets are counted in the text the parser
  // really read, copied or repaired.
  lines = LineCounter{text};
  if (e) {
    fault = ParserFault(e);
    faultOffset = IndexFaultOffset(text, e);
    return false;
  }
  return true;
}

bool JsonListing::Fail(std::string reason) { return FailAt(Offset(), std::move(reason)); }

bool JsonListing::Fail(simdjson::error_code code, const char* what) {
  if (code == simdjson::INCORRECT_TYPE) return Fail(std::string("expected ") + what);
  if (code == simdjson::NUMBER_OUT_OF_RANGE) return Fail(std::string("a number out of range for ") + what);
  // Only a first fault may take this path, since it writes the fields directly; a later one goes
  // on to FailAt, which keeps the earlier.
  if (code == simdjson::INCOMPLETE_ARRAY_OR_OBJECT && fault.empty()) {
    // Found before the first value is read: the fault is at the end.
    fault = ParserFault(code);
    // For "[1, 2\n" this gives offset 5, the 2, and not the line break after it; a text of nothing
    // but white space gives 0.
    const size_t last = text.find_last_not_of(" \t\r\n");
    faultOffset = last == std::string_view::npos ? 0 : last;
    return false;
  }
  return Fail(ParserFault(code));
}

bool JsonListing::FailAt(size_t offset, std::string reason) {
  if (fault.empty()) {
    fault = std::move(reason);
    faultOffset = offset;
  }
  return false;
}

size_t JsonListing::Offset() {
  const char* at = nullptr;
  // At the end of the document the parser reports an error instead of a place, and the text's size
  // stands for it.
  return doc.current_location().get(at) == simdjson::SUCCESS && at >= text.data() ? static_cast<size_t>(at - text.data())
                                                                                  : text.size();
}

bool JsonListing::AtEnd() {
  const char* at = nullptr;
  return doc.current_location().get(at) == simdjson::OUT_OF_BOUNDS;
}

Listing JsonListing::Refused() {
  size_t line = 0, column = 0;
  // Offsets become a line and column only here, so the counting is done once, for a listing that
  // is refused.
  lines.At(faultOffset, line, column);
  return RefusedListing(line, column, fault);
}
