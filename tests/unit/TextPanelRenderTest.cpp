// The text panel's document in a real HTML engine: the exact bytes the panel
// hands to the browser control (UTF-8 with byte order mark, zero padding up
// to the end of the memory block) are loaded by headless Chromium, whose
// parsed DOM and screenshots show that the document displays as intended.
// Screenshots are kept under build/artifacts/textpanel/.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Memory.h"
#include "tests/unit/TestHost.h"
#include "ui/HtmlDocument.h"

namespace {

std::string sourceRoot() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/tests/unit/"));
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

class TextPanelRender : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostrel-render-XXXXXX";
    work = mkdtemp(pattern);
    artifacts = sourceRoot() + "/build/artifacts/textpanel";
    ASSERT_EQ(0, system(("mkdir -p '" + artifacts + "'").c_str()));
    ASSERT_EQ(0, system("command -v chromium >/dev/null")) << "chromium is missing (scripts/packages.sh installs it)";
  }
  void TearDown() override { system(("rm -rf '" + work + "'").c_str()); }

  // Writes the panel's memory block for `text` to NAME.html; returns its path.
  std::string document(const std::string& name, const std::u16string& text) {
    WChar* doc = buildHtmlDocument(text.c_str());
    std::u16string built(doc);
    memFree(doc);
    std::string block(documentBlockSize(built.size()), '\0');
    encodeDocument(built.c_str(), built.size(), reinterpret_cast<uint8_t*>(&block[0]));
    std::string path = work + "/" + name + ".html";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(block.data(), 1, block.size(), file);
    fclose(file);
    return path;
  }
  std::string chromium(const std::string& arguments) {
    return run("chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
               "--disable-component-update --disable-sync --no-first-run --hide-scrollbars "
               "--user-data-dir='" + work + "/profile' " + arguments + " 2>/dev/null");
  }
  std::string dom(const std::string& path) { return chromium("--dump-dom 'file://" + path + "'"); }
  // Screenshot of 480x240 pixels; returns the height in pixels of what is
  // drawn (the bounding box of the non-white pixels), 0 for a blank page.
  int drawnHeight(const std::string& path, const std::string& name) {
    std::string png = artifacts + "/" + name + ".png";
    unlink(png.c_str());
    chromium("--window-size=480,240 --screenshot='" + png + "' 'file://" + path + "'");
    std::string box = run("convert '" + png + "' -fuzz 10% -trim -format '%h %w' info: 2>/dev/null");
    int height = 0, width = 0;
    if (sscanf(box.c_str(), "%d %d", &height, &width) != 2) return -1;
    return width >= 480 ? 0 : height; // a trim of a blank page leaves it whole
  }

  std::string work, artifacts;
};

std::string bodyOf(const std::string& dom) {
  size_t start = dom.find("<body>"), end = dom.find("</body>");
  if (start == std::string::npos || end == std::string::npos) return "<no body> " + dom;
  return dom.substr(start + 6, end - start - 6);
}

} // namespace

TEST_F(TextPanelRender, PlainTextDocument) {
  std::string d = dom(document("plain", u"Hello\r\n\r\nWorld  two spaces\r\nsame line <&>"));
  // The style and the content type went into the head; the body is the text
  // with one break for the blank line and a kept double space.
  EXPECT_NE(std::string::npos, d.find("<head><style>body{font-family:\"Arial\";font-size:12;}</style>"
                                      "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"))
      << d;
  EXPECT_EQ("Hello<br>World &nbsp;two spaces\nsame line &lt;&amp;&gt;", bodyOf(d));
}

TEST_F(TextPanelRender, HtmlTextIsUtf8AndThePaddingIsInvisible) {
  std::u16string intro;
  for (uint32_t id : {150u, 152u, 153u, 154u, 155u, 156u}) intro += u" " + moduleString(id);
  std::string d = dom(document("intro", intro));
  std::string body = bodyOf(d);
  EXPECT_NE(std::string::npos, body.find("<li>单击 <b>安装</b> 按钮开始解压。</li>")) << body;
  EXPECT_NE(std::string::npos, body.find("<li>如果指定的目标文件夹不存在，在文件解压前它将被自动创建。 </li></ul>"))
      << body;
  EXPECT_EQ(std::string::npos, d.find("\xEF\xBF\xBD")) << "a replacement character: " << d;
  EXPECT_EQ(std::string::npos, d.find('\0'));
  EXPECT_GT(drawnHeight(document("intro", intro), "default-start-text"), 60);
}

TEST_F(TextPanelRender, LineBreaksAsDisplayed) {
  // One line, a single CR LF (shown as a space: still one line), and a blank
  // line (a break: two lines), all drawn in the default style.
  int one = drawnHeight(document("one", u"Hello World"), "one-line");
  int joined = drawnHeight(document("joined", u"Hello\r\nWorld"), "single-crlf");
  int two = drawnHeight(document("two", u"Hello\r\n\r\nWorld"), "blank-line");
  int html = drawnHeight(document("html", u"<html><body><p>Hello</p><p>World</p></body></html>"), "html-text");
  ASSERT_GT(one, 0);
  EXPECT_EQ(one, joined);
  EXPECT_GT(two, one * 3 / 2);
  EXPECT_LT(two, one * 3);
  EXPECT_GT(html, two); // paragraphs have margins
}
