// A JSON listing open for reading with simdjson's On-Demand parser, which
// indexes the whole text in one pass and then walks it value by value
// without building a tree of its own; and how its faults are told.
#pragma once
#include <simdjson.h>

#include <string>
#include <string_view>

#include "import/listing.h"
#include "import/listing_parts.h"

static_assert(kListingPadding >= simdjson::SIMDJSON_PADDING, "the listing's padding is what the JSON reader needs");

struct JsonListing {
  simdjson::ondemand::parser parser;
  simdjson::padded_string copy;  // the text when it lacks the padding or is not UTF-8
  std::string_view text;         // what is read: the caller's text or the copy
  simdjson::ondemand::document doc;
  LineCounter lines;
  // The first fault met, and where; reasons after it are not kept.
  std::string fault;
  size_t faultOffset = 0;

  // Opens the text (in place when it has the padding); false when it is not
  // JSON at all, with the fault set.
  bool Open(ListingView source);
  // The reader's place in the text: the next value it reads.
  size_t Offset();
  // The fault at the reader's place in the text, or at an offset; false,
  // for `return Fail(...)`.
  bool Fail(std::string reason);
  bool FailAt(size_t offset, std::string reason);
  // The fault for a parser error met while reading what `what` names.
  bool Fail(simdjson::error_code code, const char* what);
  // Whether nothing but white space follows what has been read.
  bool AtEnd();
  // One value of the type out has (a string, a whole number, true or
  // false) into out; false with the fault when it has another.
  template <typename T>
  bool Take(simdjson::ondemand::value v, T& out, const char* what) {
    if (auto err = v.get(out)) return Fail(err, what);
    return true;
  }
  // The listing refused for the fault.
  Listing Refused();
};
