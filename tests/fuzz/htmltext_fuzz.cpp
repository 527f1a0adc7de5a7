// Fuzzer of the text panel's conversions: an arbitrary text (the script's
// Text and License blocks reach the panel unchanged) as the panel handles
// it: the HTML-or-plain decision, the plain text for the dialog's own
// control, the whole document (plain text turned into HTML) and its UTF-8
// bytes in a block of the size the panel allocates.
//
// Input: the text as UTF-16LE (a zero unit ends it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tests/fuzz/FuzzHost.h"
#include "ui/HtmlDocument.h"

namespace {
volatile uint32_t sink;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<WChar> text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back((WChar)(data[i] | data[i + 1] << 8));
  text.push_back(0);

  sink = sink + hasClosingTag(text.data());
  WChar* plain = htmlToPlain(text.data());
  if (plain != nullptr && strLength(plain) > strLength(text.data())) __builtin_trap(); // never longer
  memFree(plain);

  WChar* document = buildHtmlDocument(text.data());
  if (document != nullptr) {
    size_t length = strLength(document);
    std::vector<uint8_t> block(documentBlockSize(length), 0);
    encodeDocument(document, length, block.data());
    sink = sink + block[3];
    memFree(document);
  }
  return 0;
}
