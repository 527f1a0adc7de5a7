// The text panel's document: the HTML-or-plain decision, the two
// conversions, and the exact bytes handed to the browser control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tests/unit/TestHost.h"
#include "ui/HtmlDocument.h"

namespace {

std::u16string u16(const std::string& s) { return fromUtf8(s); }

// A heap copy of a text, as textToHtml wants it.
WChar* heapText(const std::u16string& text) {
  WChar* copy = static_cast<WChar*>(memAlloc((text.size() + 1) * sizeof(WChar)));
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

std::string converted(WChar* text) {
  std::string result = toUtf8(text);
  memFree(text);
  return result;
}

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
const std::string kHead =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

} // namespace

TEST(TextPanelDocument, ClosingTagDecidesHtml) {
  struct Case {
    std::string text;
    bool html;
  } cases[] = {
      {"</b>", true},
      {"plain <b>bold</b> text", true},
      {"<b>no closing tag", false},
      {"a</", false},
      {"</>", true},
      {"< /b>", false},
      {"</" + std::string(17, 'x') + ">", true},
      {"</" + std::string(18, 'x') + ">", false},
      {"x </" + std::string(18, 'y') + "> and </i>", true},
      {"", false},
      {"5 </ 6 > 2", true},
  };
  for (const Case& c : cases) {
    std::u16string text = u16(c.text);
    EXPECT_EQ(c.html, hasClosingTag(text.c_str())) << c.text;
  }
}

TEST(TextPanelDocument, TextToHtml) {
  struct Case {
    const char* text;
    const char* html; // after the default style
  } cases[] = {
      {"Hello\r\n\r\nWorld", "Hello<br>World"},
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a\r\n\r\n\r\n\r\nb", "a<br><br><br>b"},
      {"a\r\nb", "a\r\nb"},
      {"a\r\n\r\n", "a<br>"},
      {"a\n\nb", "a\n\nb"},
      {"a\r\r\nb", "a\r\r\nb"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" x", " x"},
      {"<tag> & \"q\"", "<tag> & \"q\""},
      {"中文  文本", "中文 &nbsp;文本"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kStyle + c.html, converted(textToHtml(heapText(u16(c.text))))) << c.text;
  }
}

TEST(TextPanelDocument, HtmlToPlain) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {"<p>a</p>b<br>c", "a\r\n\r\nb\r\nc"},
      {"<P>a</P>b<BR>c", "a\r\n\r\nb\r\nc"},
      {"<style>body{x}</style>Text</b>", "Text"},
      {"<STYLE>x</Style>y", "y"},
      {"before<style>never closed", "before"},
      {"a&amp;b</b>", "ab"},
      {"a&amp;b", "a&amp;b"},                                   // plain: entities stay
      {"a&" "nbsp-is-far-too-long-here;b</b>", "a&nbsp-is-far-too-long-here;b"},
      {"x&1234567890123456789;y</i>", "x&1234567890123456789;y"}, // ';' is the 21st
      {"x&123456789012345678;y</i>", "xy"},                     // ';' is the 20th
      {"a\r\nb</b>", "a b"},
      {"a \r\nb</b>", "a b"},
      {"\r\nb</b>", " b"},
      {"a\r\nb", "a\r\nb"},
      {"a    b", "a b"},
      {"  lead", " lead"},
      {"x<unclosed", "x"},
      {"<ul><li>第一</li><li>第二</li></ul>", "第一第二"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::u16string text = u16(c.text);
    EXPECT_EQ(c.plain, converted(htmlToPlain(text.c_str()))) << c.text;
  }
}

TEST(TextPanelDocument, HtmlToPlainOnLongTexts) {
  // Script texts add up without a limit. The conversion looks at each unit
  // a bounded number of times: a prefix test that measured the rest of the
  // text at every '<' (or at every unit of an unclosed style element) would
  // need hours for these four million units instead of a fraction of a
  // second.
  const size_t kUnits = 4u << 20;
  struct Case {
    std::u16string text;
    std::u16string plain;
  } cases[] = {
      {std::u16string(kUnits, u'<'), u""},
      {[&] {
         std::u16string t;
         while (t.size() < kUnits) t += u"<br>";
         return t;
       }(),
       [&] {
         std::u16string t;
         for (size_t i = 0; i < kUnits / 4; i++) t += u"\r\n";
         return t;
       }()},
      {u"a<style>" + std::u16string(kUnits, u'<'), u"a"},
      {u"<style>" + std::u16string(kUnits, u'x') + u"</style>b", u"b"},
  };
  for (const Case& c : cases) {
    WChar* plain = htmlToPlain(c.text.c_str());
    ASSERT_NE(nullptr, plain);
    EXPECT_TRUE(c.plain == plain) << "input of " << c.text.size() << " units beginning "
                                  << toUtf8(c.text.substr(0, 12));
    memFree(plain);
  }
}

TEST(TextPanelDocument, DocumentText) {
  struct Case {
    const char* text;
    std::string document;
  } cases[] = {
      {"Hello\r\n\r\nWorld", kStyle + kHead + "Hello<br>World</html>"},
      {"<b>bold</b>", kHead + "<b>bold</b></html>"},
      {"   <HTML><body>x</body></html>", kHead + "<body>x</body></html>"},
      {"<html>plain", kStyle + kHead + "plain"},
      {"  two  spaces", kStyle + kHead + " &nbsp;two &nbsp;spaces</html>"},
      {" <b>kept</b>", kHead + " <b>kept</b></html>"},
      {"", kStyle + kHead + "</html>"},
  };
  for (const Case& c : cases) {
    std::u16string text = u16(c.text);
    EXPECT_EQ(c.document, converted(buildHtmlDocument(text.c_str()))) << c.text;
  }
}

TEST(TextPanelDocument, DocumentBytes) {
  std::u16string document = u"<html>安装 é</html>";
  size_t size = documentBlockSize(document.size());
  EXPECT_EQ(document.size() * 6 + 9, size);
  std::string block(size, '\0');
  encodeDocument(document.c_str(), document.size(), reinterpret_cast<uint8_t*>(&block[0]));
  std::string utf8 = "\xEF\xBB\xBF<html>\xE5\xAE\x89\xE8\xA3\x85 \xC3\xA9</html>";
  EXPECT_EQ(utf8, block.substr(0, utf8.size()));
  // The rest of the block is zero: the terminator and the padding.
  EXPECT_EQ(std::string(size - utf8.size(), '\0'), block.substr(utf8.size()));
}
