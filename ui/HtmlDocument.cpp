// The text panel's document and its two conversions.
#include "ui/HtmlDocument.h"

#include "platform/Memory.h"
#include "platform/Strings.h"

// Prepares a text for display, either as an HTML document or as plain characters, with
// hasClosingTag choosing how the text is treated. buildHtmlDocument wraps the text in a head and
// passes plain text on to textToHtml, which frees its input once the new buffer is filled.
// encodeDocument then fills a block sized by documentBlockSize from the same length. htmlToPlain
// goes the other way and leaves its input untouched.
const WChar kDefaultTextStyle[] = u"<style>body{font-family:\"Arial\";font-size:12;}</style>";

namespace {

const WChar kDocumentStart[] =
    u"<html>"
    u"<head><meta http-equiv=\"content-type\" content=\"text/html; charset="
    u"utf-8\"></head>";

// Compares at most the prefix's length of `text` (it stops at the text's
// end), so the tests at every '<' of a long text stay cheap.
bool startsWith(const WChar* text, const WChar* prefix) {
  return compareNoCasePrefix(text, prefix, strLength(prefix)) == 0;
}

// Appends `s` at out[*n] (the caller sized the buffer).
void put(WChar* out, size_t* n, const WChar* s) {
  while (*s != 0) out[(*n)++] = *s++;
}

} // namespace

// ===========================================================================
// HTML or plain
// ===========================================================================

bool hasClosingTag(const WChar* text) {
  for (const WChar* p = text; p[0] != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    const WChar* q = p + 2;
    for (int i = 0; i < 18 && q[i] != 0; i++)
      if (q[i] == '>') return true;
  }
  return false;
}

// ===========================================================================
// Conversions
// ===========================================================================

WChar* textToHtml(WChar* text) {
  size_t length = strLength(text);
  // The worst case is six units for one, a space becoming "&nbsp;"; the 256 extra hold the style
  // and the terminator.
  WChar* out = static_cast<WChar*>(memAlloc((length * 6 + 256) * sizeof(WChar)));
  if (out == nullptr) return text;
  size_t n = 0;
  put(out, &n, kDefaultTextStyle);
  for (size_t i = 0; i < length; i++) {
    WChar c = text[i];
    // Three CR LF pairs give two "<br>"; a single pair fails this test and is copied as it stands.
    if (c == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') {
      while (text[i + 2] == '\r' && text[i + 3] == '\n') {
        put(out, &n, u"<br>");
        i += 2;
      }
      i++; // with the loop's step: over the last pair
    } else if (c == ' ' && i > 0 && text[i - 1] == ' ') {
      put(out, &n, u"&nbsp;");
    } else {
      out[n++] = c;
    }
  }
  out[n] = 0;
  memFree(text);
  return out;
}

WChar* htmlToPlain(const WChar* text) {
  size_t length = strLength(text);
  // No replacement is longer than its source ("</p>" gives four units for four), so the input's
  // length is enough.
  WChar* out = static_cast<WChar*>(memAlloc((length + 1) * sizeof(WChar)));
  if (out == nullptr) return nullptr;
  bool html = hasClosingTag(text);
  size_t n = 0;
  const WChar* p = text;
  for (;;) {
    // The terminator takes this branch too, so that the loop has one exit, even after an unclosed
    // style element.
    if (*p == '<' || *p == 0) {
      if (startsWith(p, u"</p>")) {
        put(out, &n, u"\r\n\r\n");
      } else if (startsWith(p, u"<br>")) {
        put(out, &n, u"\r\n");
      }
      if (startsWith(p, u"<style>")) {
        while (*p != 0 && !(*p == '<' && startsWith(p, u"</style>"))) p++;
        if (*p != 0) p += 8;
        continue;
      }
      if (*p == 0) break;
      while (*p != 0 && *p != '>') p++;
      if (*p != 0) p++;
      continue;
    }
    WChar c = *p;
    // Looks at the output, not the input, so spaces on both sides of a dropped tag also collapse:
    // "a <b> c" gives "a c".
    bool afterSpace = n > 0 && out[n - 1] == ' ';
    if (html && (c == '\r' || c == '\n')) {
      if (!afterSpace) out[n++] = ' ';
      p++;
      continue;
    }
    // Entities are dropped, not decoded: "a&nbsp;b" gives "ab". Without a semicolon within 20
    // units the "&" is copied like other characters.
    if (html && c == '&') {
      const WChar* semicolon = nullptr;
      for (int i = 0; i < 20 && p[i] != 0; i++) {
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    if (!(c == ' ' && afterSpace)) out[n++] = c;
    p++;
  }
  out[n] = 0;
  return out;
}

// ===========================================================================
// The document
// ===========================================================================

WChar* buildHtmlDocument(const WChar* text) {
  // Must be decided before wrapping: the added head contains "</head>", which would make every
  // document count as HTML.
  bool html = hasClosingTag(text);
  size_t length = strLength(text);
  WChar* document = static_cast<WChar*>(memAlloc((length + 256) * sizeof(WChar)));
  if (document == nullptr) return nullptr;
  size_t n = 0;
  put(document, &n, kDocumentStart);
  const WChar* body = text;
  while (*body == ' ') body++;
  if (startsWith(body, u"<html>")) {
    put(document, &n, body + 6);
  } else {
    put(document, &n, text);
    put(document, &n, u"</html>");
  }
  document[n] = 0;
  if (!html) document = textToHtml(document);
  return document;
}

// Three bytes for the mark plus the length * 6 + 6 that encodeDocument gives the encoder; change
// both together. Ten units take 69 bytes.
size_t documentBlockSize(size_t length) { return length * 6 + 9; }

void encodeDocument(const WChar* document, size_t length, uint8_t* block) {
  block[0] = 0xEF;
  block[1] = 0xBB;
  block[2] = 0xBF;
  encodeUtf8(document, reinterpret_cast<char*>(block + 3), length * 6 + 6);
}
