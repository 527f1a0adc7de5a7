// Fuzzer of the message table: arbitrary bytes as the self-extracting file
// the table is searched in (both marker forms, the archive signature that
// ends the search), then texts of the module's string table translated as
// loadString translates them and used as the formats they are, with the
// arguments the module passes to them; a dialog's texts and its scale entry
// and the reading direction as the dialog hook asks for them.
//
// Every lookup reads the table from its start, so one input looks up a few
// texts, chosen by its first byte, rather than all of them.
//
// Input layout: byte 0 = which texts (string-table texts k and k + 24 for
// k = the byte, counted round the table; the dialog byte / 7 mod 6, and
// its scale entry for an even byte, else its text byte / 2 mod 6);
// the rest is the file, written to a scratch file per input (the table is
// read from a file, as in the module).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Strings.h"
#include "tests/fuzz/FuzzHost.h"
#include "ui/DialogScale.h"
#include "platform/ErrorState.h"
#include "ui/MessageTable.h"

namespace {

struct ModuleString {
  uint32_t id;
  const char* text;
};
const ModuleString kModuleStrings[] = {
#define OSTREL_STRING(id, text) {id, text},
#include "resources/StringTable.inc"
#undef OSTREL_STRING
};

const char16_t* const kDialogs[] = {u"STARTDLG", u"LICENSEDLG", u"REPLACEFILEDLG", u"RENAMEDLG",
                                    u"GETPASSWORD1", u"ASKNEXTVOL"};
const char16_t* const kDialogTexts[] = {u"浏览(&W)...", u"取消", u"安装", u"是(&Y)", u"确定", u""};

volatile uint32_t sink;

// Formats a translated string-table text with what the module passes for
// its original: nothing, one text (a file name) or one number (260).
void formatAsTheModuleDoes(const std::u16string& original, const WChar* text) {
  WChar out[4096];
  if (sameFormatArguments(original.c_str(), u"%s"))
    formatText(out, 4096, text, u"C:\\Program Files\\App\\file name.txt");
  else if (sameFormatArguments(original.c_str(), u"%d"))
    formatText(out, 4096, text, 260);
  else if (sameFormatArguments(original.c_str(), u""))
    formatText(out, 4096, text);
  else
    __builtin_trap(); // a text of the string table this fuzzer does not know how to fill
  sink = sink + (uint32_t)strLength(out);
}

std::u16string utf16(const char* utf8) {
  WChar text[kNameSize];
  decodeUtf8(utf8, text, kNameSize);
  return text;
}

std::string scratchFile() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  return std::string(dir) + "/msgtable-fuzz-" + std::to_string(getpid()) + ".exe";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = scratchFile();
  static const std::u16string path16 = utf16(path.c_str());
  static const int scratch = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (scratch < 0 || ftruncate(scratch, 0) != 0 || pwrite(scratch, data + 1, size - 1, 0) != (ssize_t)(size - 1))
    return 0;

  const size_t kStrings = sizeof kModuleStrings / sizeof kModuleStrings[0];
  try {
    loadMessageTable(path16.c_str());
    for (size_t n = 0; n < 2; n++) {
      std::u16string original = utf16(kModuleStrings[(data[0] + 24 * n) % kStrings].text);
      WChar buffer[kLoadedStringUnits];
      copyBounded(buffer, original.c_str(), kLoadedStringUnits);
      translateText(buffer, kLoadedStringUnits, 's', nullptr);
      formatAsTheModuleDoes(original, buffer);
    }
    {
      const char16_t* dialog = kDialogs[data[0] / 7 % 6];
      WChar scale[512];
      int32_t horizontal, vertical;
      if (data[0] % 2 == 0 && translateText(u"", scale, 512, '$', dialog) &&
          parseScalePercent(scale, &horizontal, &vertical)) {
        ScaleRect window = {100, 100, 700, 500}, client = {0, 0, 594, 371};
        ScaleRect r = scaledDialogRect(window, client, horizontal, vertical);
        DialogFrame frame = measureFrame(window, client);
        ScaleRect child = scaledChildRect({150, 160, 250, 180}, r, frame.frameWidth, 20, horizontal, vertical);
        sink = sink + (uint32_t)(r.right + child.bottom);
      }
      if (data[0] % 2 == 1) {
        WChar out[1024];
        translateText(kDialogTexts[data[0] / 2 % 6], out, 1024, '$', dialog);
        sink = sink + (uint32_t)strLength(out);
      }
    }
    sink = sink + tableSaysRightToLeft();
  } catch (const FuzzExit&) {
  }
  releaseMessageTable();
  return 0;
}
