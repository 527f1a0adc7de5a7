// The document of the text panel: deciding whether a text is HTML, turning
// plain text into HTML and HTML into plain text, and building the exact
// bytes the browser control loads (an HTML document in UTF-8 with a byte
// order mark, followed by zero bytes up to the end of its memory block).
// The Windows panel (ui/win/TextPanel.cpp) hands these bytes to the browser
// control, or shows htmlToPlain's result when there is no browser.
#pragma once

#include "platform/Types.h"

// The style put in front of a plain text turned into HTML.
extern const WChar kDefaultTextStyle[];

// True when the text holds "</" with a ">" among the 18 characters after
// that pair (a closing tag whose name has at most 17 characters).
bool hasClosingTag(const WChar* text);

// Plain text to HTML: the default style, then the text with runs of CR LF
// pairs (two or more) turned into one "<br>" fewer than the pairs, and a
// space after a space turned into "&nbsp;"; nothing is escaped. Takes
// ownership of the heap text `text` and returns a new heap text, or `text`
// itself when the new one cannot be allocated.
WChar* textToHtml(WChar* text);

// HTML (or plain text) to plain text for the dialog's own control: tags
// dropped ("</p>" gives two line breaks, "<br>" one, a style element goes
// entirely), runs of spaces collapsed; for HTML also line breaks turned
// into spaces and entities removed. A new heap text, or null when it cannot
// be allocated.
WChar* htmlToPlain(const WChar* text);

// The complete UTF-16 document for a text: "<html>", the head with the
// content type, the text (without a leading "<html>" tag of its own, else
// followed by "</html>"), and for plain text converted by textToHtml. A new
// heap text, or null when it cannot be allocated.
WChar* buildHtmlDocument(const WChar* text);

// The size of the memory block for a document of `length` units:
// length * 6 + 9 bytes.
size_t documentBlockSize(size_t length);
// Fills a zeroed block of documentBlockSize(length) bytes: the UTF-8 byte
// order mark, then the document in UTF-8 with its terminator.
void encodeDocument(const WChar* document, size_t length, uint8_t* block);
