// Writes the seed inputs of the fuzzers of what the archive comment, the
// message table, the command line and filter programs carry, each in its
// fuzzer's input layout:
//   script    the example scripts, every command with and without a value,
//             blocks, fields and quotes, a block line cut inside its
//             trailing spaces at the end of a nearly full block
//   msgtable  installer-like files with the English table (UTF-16 and 8-bit
//             markers), scale, reading-direction and escape entries,
//             translations with other format directives, a table after the
//             archive
//   htmltext  the default start text, HTML and plain texts with styles,
//             entities, line-break runs and unclosed tags
//   cmdline   command lines with every switch and quoting form, the
//             relaunch parameters, shared blocks of a valid channel
//   filtervm  the machine tests' programs with blocks to filter, and every
//             standard filter with plausible registers
// Usage: parser_seeds SOURCE_ROOT CORPUS_ROOT (tests/fuzz/seed.sh runs it).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/FilterPrograms.h"

namespace {

std::string corpusRoot;
std::string sourceRoot;

void save(const std::string& target, const std::string& name, const ByteVec& bytes) {
  FILE* f = std::fopen((corpusRoot + "/" + target + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-8 to UTF-16LE bytes (the texts here are valid UTF-8).
ByteVec utf16(const std::string& utf8) {
  ByteVec out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = (uint8_t)utf8[i];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (int k = 1; k <= extra && i + k < utf8.size(); k++) c = c << 6 | ((uint8_t)utf8[i + k] & 0x3F);
    i += (size_t)extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      uint32_t hi = 0xD800 + (c >> 10), lo = 0xDC00 + (c & 0x3FF);
      out.insert(out.end(), {(uint8_t)hi, (uint8_t)(hi >> 8), (uint8_t)lo, (uint8_t)(lo >> 8)});
    } else {
      out.insert(out.end(), {(uint8_t)c, (uint8_t)(c >> 8)});
    }
  }
  return out;
}

ByteVec operator+(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ByteVec bytes(const std::string& s) { return ByteVec(s.begin(), s.end()); }

void put32(ByteVec& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// ===========================================================================
// script
// ===========================================================================

void scriptSeed(const std::string& name, uint8_t settings, const std::string& script,
                const std::string& saved = "", uint8_t filler = 0) {
  ByteVec savedUnits = utf16(saved);
  save("script", name,
       ByteVec{settings, (uint8_t)(savedUnits.size() / 2), filler} + savedUnits + utf16(script));
}

void scriptSeeds() {
  scriptSeed("demo", 0x08, readFile(sourceRoot + "/examples/demo-script.txt"));
  scriptSeed("reference", 0x08, readFile(sourceRoot + "/examples/script-reference.txt"));
  scriptSeed("commands", 0x0C,
             "Title=Setup\r\nPath=My App\r\nSavePath\r\nSilent=2\r\nOverwrite=0\r\nUpdate=U\r\n"
             "Update=f\r\nSetupCode\r\nSetup=\"setup program.exe\" /q -x\r\nPresetup=pre.cmd\r\n"
             "Delete=*.tmp\r\nShortcut=P, \"app.exe\" -a, My App, Desc, App, app.ico\r\n"
             "TempMode=Continue?\\nReally@Title\r\nText=<b>%TEMP%</b> 100%\r\n",
             "E:\\Apps");
  scriptSeed("blocks", 0x10,
             "Text\r\n{\r\n{\r\n<p>one</p>   \r\n\r\n}\r\nLicense=Terms\r\n{\r\nline 1\r\n  line 2\r\n}\r\n"
             "Text\n\n{\nx\n}\r\nTempMode=Question,Title\r\nShortcut=\"\",\"a,b\",\"\"\"q\"\"\",d\r\n");
  scriptSeed("long-path", 0x18, "Path=Application\r\nPath=.\\Rel\r\nPath=\"C:\\Quoted\"\r\n");
  scriptSeed("long-line", 0x00, "Text=" + std::string(4100, 'a') + "\r\nTitle=t");
  // A block of 61,000 units (15 filler lines and one of 8), then a line cut
  // inside its trailing spaces.
  scriptSeed("cut-block", 0x00,
             "12345678\r\n" + std::string("b") + std::string(4095, ' ') + std::string(450, 'c') + "\r\n}", "",
             0xFF);
  scriptSeed("filler", 0x08, "x\r\n}\r\nTitle=after\r\n", "", 0xFF);
}

// ===========================================================================
// msgtable
// ===========================================================================

std::string hexKey(const std::string& keyBytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", vm::crcOf(bytes(keyBytes)));
  return text;
}

const std::string kArchiveMarker = std::string("Zop!\x1A\x07\x00", 7);

void msgtableSeeds() {
  std::string marker = "**" + std::string("*messages**");
  std::string en = readFile(sourceRoot + "/resources/lang/en.txt");
  ByteVec module(600, 0x90);
  // (the first byte chooses the texts looked up: 1 starts with string 101)
  save("msgtable", "english16", ByteVec{1} + module + utf16(en) + ByteVec{0, 0} + bytes(kArchiveMarker));
  save("msgtable", "english8", ByteVec{8} + module + bytes(en) + ByteVec{0} + bytes(kArchiveMarker));
  std::string extra = marker + "\n" + hexKey("$STARTDLG") + "=\"150*120\"\n" + hexKey("$LTRLTR") +
                      "=\"RTL\"\n" + hexKey("s错误") + "=\"say \\\"no\\\"\\n\\\\\" tail\n" +
                      hexKey("s正在解压 %s") + "=\"Extracting %s from %s (%d)\"\n" +
                      hexKey("s文件关闭错误") + "=\"%s%s%s%s\"\n" + hexKey("s路径和文件名总长度必须不能超过 %d 个字符") +
                      "=\"at most %u characters\"\n" + hexKey("$STARTDLG取消") + "=\"Cancel";
  save("msgtable", "entries16", ByteVec{1} + ByteVec(8150, 0x90) + utf16(extra));
  save("msgtable", "entries8", ByteVec{18} + module + bytes(extra) + bytes(kArchiveMarker));
  save("msgtable", "after-archive", ByteVec{1} + module + bytes(kArchiveMarker) + bytes(extra));
}

// ===========================================================================
// htmltext
// ===========================================================================

void htmltextSeeds() {
  save("htmltext", "default",
       utf16(" <style>body{font-family:\"Arial,宋体\";font-size:12;}</style><ul><li>单击 <b>安装</b> 按钮开始解压。"
             "</li><br><br> <li>使用 <b>浏览</b> 按钮。 </li> <br><br> <li>如果……</li></ul>"));
  save("htmltext", "guide", utf16(readFile(sourceRoot + "/examples/demo/docs/guide.html")));
  save("htmltext", "plain", utf16("Hello\r\n\r\n\r\nWorld  two  spaces\r\nline &amp; <b\r\n"));
  save("htmltext", "html-prefix", utf16("   <HTML><p>a</p>b<br>c&nbsp;d&12345678901234567890;e</i>"));
  save("htmltext", "style-open", utf16("x<style>never closed </styl"));
  save("htmltext", "tags", utf16("</p></P><br><BR></b><</><>&;&</12345678901234567>"));
}

// ===========================================================================
// cmdline
// ===========================================================================

const std::string kChannelId = "0123456789abcdef0123456789abcdef";

void cmdlineSeed(const std::string& name, const std::string& line, const ByteVec& block = {}) {
  ByteVec units = utf16(line);
  save("cmdline", name, ByteVec{(uint8_t)units.size(), (uint8_t)(units.size() >> 8)} + units + block);
}

// A shared block written for kChannelId by process 1, with a password.
ByteVec channelBlock(const std::string& password) {
  ByteVec b(22528, 0);
  std::string cmd = "\"C:\\setup.exe\" -d\"C:\\Program Files\\App\"";
  ByteVec cmd16 = utf16(cmd);
  std::copy(cmd16.begin(), cmd16.end(), b.begin());
  ByteVec folder = utf16("C:\\Users\\u\\Desktop");
  std::copy(folder.begin(), folder.end(), b.begin() + 20480);
  b = b + bytes(std::string("ostrel-elev-v1\0\0", 16)) + bytes(kChannelId);
  put32(b, 1);
  put32(b, 1);
  ByteVec pw = utf16(password);
  pw.resize(256, 0);
  return b + pw;
}

void cmdlineSeeds() {
  cmdlineSeed("switches", "\"C:\\dir\\setup.exe\" -s2 /D\"C:\\Program Files\\My App\" -pSecret -sp\"/q /x\" /S1 -el");
  cmdlineSeed("quotes", "setup.exe \"-dC:\\a \"\"quoted\"\" b\" -sp\"\"\"x\"\"\" \"\" -s -sx /el2");
  cmdlineSeed("relaunch", "\"C:\\setup.exe\" -el -s2 \"-dC:\\Program Files\\App\" \"-sp/silent \"\"a b\"\"\" -eb" +
                              kChannelId,
              channelBlock("pass word"));
  cmdlineSeed("channel-taken", "x -eb" + kChannelId + " -ebXYZ -eb" + kChannelId, channelBlock(""));
  cmdlineSeed("long", "x -d" + std::string(1100, 'd') + " -sp" + std::string(1030, '"'));
}

// ===========================================================================
// filtervm
// ===========================================================================

// Header: mode, standard number, R0..R6, code length, global length, address.
ByteVec vmHeader(uint8_t mode, uint8_t standard, const std::vector<uint32_t>& registers, size_t codeLength,
                 size_t globalLength, uint32_t address) {
  ByteVec h = {mode, standard};
  for (int i = 0; i < 7; i++) put32(h, i < (int)registers.size() ? registers[(size_t)i] : 0);
  h.insert(h.end(), {(uint8_t)codeLength, (uint8_t)(codeLength >> 8), (uint8_t)globalLength,
                     (uint8_t)(globalLength >> 8)});
  put32(h, address);
  return h;
}

// Global data: the fixed 64 bytes with the block length at 0x1C.
ByteVec globalArea(uint32_t blockLength, uint32_t keep) {
  ByteVec g(64, 0);
  for (int i = 0; i < 4; i++) g[0x1C + i] = (uint8_t)(blockLength >> (8 * i));
  for (int i = 0; i < 4; i++) g[0x30 + i] = (uint8_t)(keep >> (8 * i));
  return g;
}

ByteVec block(size_t n, uint32_t seed) {
  ByteVec b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)((i * 2654435761u + seed) >> 13);
  for (size_t i = 0; i + 5 < n; i += 37) b[i] = 0xE8; // calls for the x86 filters
  return b;
}

void filtervmSeeds() {
  struct Program {
    const char* name;
    ByteVec code;
  } programs[] = {{"xor", programs::xorBlock()},       {"add", programs::addToBlock(3)},
                  {"half", programs::firstHalf()},     {"out-of-range", programs::outOfRangeResult()},
                  {"run-counter", programs::runCounter()}, {"written", programs::writtenCount()}};
  for (const Program& p : programs) {
    ByteVec g = globalArea(300, 16);
    save("filtervm", std::string("program-") + p.name,
         vmHeader(0, 0, {0, 0, 0, 0, 300, 0, 0}, p.code.size(), g.size(), 0) + p.code + g + block(300, 7));
  }
  // An endless loop: the budget runs out, the program is disabled.
  vm::Assembler loop;
  loop.op(vm::Inc, {vm::R(0)});
  loop.jump(vm::Jmp, 0);
  ByteVec code = loop.bytes();
  save("filtervm", "program-endless", vmHeader(0, 0, {}, code.size(), 0, 0) + code);
  // Each standard filter: block length in R4, its other registers as the
  // filter records set them (channels, width, file position).
  for (uint8_t n = 1; n <= 7; n++) {
    std::vector<uint32_t> r = {3, 0, 0, 6, 4000, 1000, 12345};
    if (n == 4) r = {960, 3, 0, 0, 4000, 0, 0}; // width 960 bytes, first colour 3
    ByteVec g = globalArea(4000, 0);
    save("filtervm", "standard-" + std::to_string(n), vmHeader(1, n, r, 0, g.size(), 0) + g + block(4000, n));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parser_seeds SOURCE_ROOT CORPUS_ROOT\n");
    return 2;
  }
  sourceRoot = argv[1];
  corpusRoot = argv[2];
  scriptSeeds();
  msgtableSeeds();
  htmltextSeeds();
  cmdlineSeeds();
  filtervmSeeds();
  return 0;
}
