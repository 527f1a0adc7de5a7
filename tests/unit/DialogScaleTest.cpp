// Dialog scaling arithmetic: the table's percentages, the scaled dialog and
// controls, bitmap sizes at high resolution; and the digit grouping of sizes.
#include <gtest/gtest.h>

#include <string>

#include "ui/DialogScale.h"
#include "ui/NumberText.h"

namespace {

bool operator==(const ScaleRect& a, const ScaleRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const ScaleRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

} // namespace

TEST(DialogScaleTest, PercentagesFromTheTranslation) {
  struct Case {
    const char16_t* text;
    int32_t h, v;
    bool scaled;
  } cases[] = {
      {u"150*120", 150, 120, true}, {u"100*100", 100, 100, false}, {u"100*101", 100, 101, true},
      {u"", 100, 100, false},       {u"150", 100, 100, false},     {u"*", 0, 0, true},
      {u"0*0", 0, 0, true},         {u"80*", 80, 0, true},         {u"x*50", 0, 50, true},
      // A percentage beyond ten times is taken as ten times (larger ones
      // overflowed the pixel arithmetic).
      {u"15*120120120", 15, 1000, true}, {u"1000*1001", 1000, 1000, true},
      {u"4294967295*3000000000", 1000, 1000, true},
  };
  for (const Case& c : cases) {
    int32_t h = -1, v = -1;
    EXPECT_EQ(parseScalePercent(c.text, &h, &v), c.scaled);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(v, c.v);
  }
}

TEST(DialogScaleTest, TheLargestPercentagesKeepRectanglesInRange) {
  // A big dialog on a big screen at the largest scale the table can ask:
  // every result is the exact value (computed wide), none wrapped.
  int32_t h = 0, v = 0;
  parseScalePercent(u"99999999*99999999", &h, &v);
  ScaleRect window{30000, 30000, 32000, 32000}, client{0, 0, 1990, 1970};
  ScaleRect d = scaledDialogRect(window, client, h, v);
  EXPECT_EQ((int64_t)d.right - d.left, (int64_t)client.right * h / 100 + (2001 - client.right));
  ScaleRect child{31000, 31000, 31999, 31999};
  ScaleRect c = scaledChildRect(child, window, 11, 31, h, v);
  EXPECT_EQ(c.right - c.left, (int64_t)1000 * h / 100);
  EXPECT_EQ(c.left, ((int64_t)31000 - 5 - 30000) * h / 100);
}

TEST(DialogScaleTest, DialogGrowsAroundItsCentreKeepingTheFrame) {
  // A 500x400 window at (100,50) with a 490x370 client area: frame 11 by 31
  // (the outer size counts one pixel more on each axis).
  ScaleRect window{100, 50, 600, 450}, client{0, 0, 490, 370};
  DialogFrame f = measureFrame(window, client);
  EXPECT_EQ(f.outerWidth, 501);
  EXPECT_EQ(f.outerHeight, 401);
  EXPECT_EQ(f.frameWidth, 11);
  EXPECT_EQ(f.frameHeight, 31);

  struct Case {
    int32_t h, v;
    ScaleRect expected;
  } cases[] = {
      // width 490*150/100 + 11 = 746, height 370*120/100 + 31 = 475;
      // left 100 + (501-746)/2 = 100 - 122 = -22, held at 0; top 50 + (401-475)/2 = 13.
      {150, 120, {0, 13, 746, 13 + 475}},
      {50, 50, {100 + (501 - 256) / 2, 50 + (401 - 216) / 2, 222 + 256, 142 + 216}},
      {0, 0, {100 + 490 / 2, 50 + 370 / 2, 345 + 11, 235 + 31}},
  };
  for (const Case& c : cases) {
    ScaleRect r = scaledDialogRect(window, client, c.h, c.v);
    EXPECT_TRUE(r == c.expected) << c.h << "*" << c.v << ": " << show(r) << " expected " << show(c.expected);
  }
  // Never above or left of the screen's corner.
  ScaleRect corner = scaledDialogRect(ScaleRect{5, 5, 205, 105}, ScaleRect{0, 0, 195, 75}, 300, 300);
  EXPECT_EQ(corner.left, 0);
  EXPECT_EQ(corner.top, 0);
}

TEST(DialogScaleTest, ControlsMoveAndGrowWithTheDialog) {
  // A dialog at (78,13); frame width 11, title estimate 28.
  ScaleRect window{78, 13, 824, 488};
  // A control at client (20,30), 100x20: screen (78+5+20, 13+28+30).
  ScaleRect child{103, 71, 203, 91};
  ScaleRect r = scaledChildRect(child, window, 11, 28, 150, 120);
  // left (103-5-78)*1.5 = 30, top (71-28-13)*1.2 = 36, width 101*1.5 = 151, height 21*1.2 = 25
  EXPECT_TRUE(r == (ScaleRect{30, 36, 181, 61})) << show(r);
  ScaleRect same = scaledChildRect(child, window, 11, 28, 100, 100);
  EXPECT_TRUE(same == (ScaleRect{20, 30, 121, 51})) << show(same) << " (width and height grow by one)";
  ScaleRect gone = scaledChildRect(child, window, 11, 28, 0, 0);
  EXPECT_TRUE(gone == (ScaleRect{0, 0, 0, 0})) << "a percentage of 0 shrinks controls to nothing";
}

TEST(DialogScaleTest, ResolutionScaleAndBitmaps) {
  EXPECT_EQ(scaleByDpi(100, 96), 100);
  EXPECT_EQ(scaleByDpi(100, 120), 125);
  EXPECT_EQ(scaleByDpi(100, 144), 150);
  EXPECT_EQ(scaleByDpi(7, 120), 8); // 8.75 truncated
  struct Dpi {
    int32_t x, y;
    bool high;
  } dpis[] = {{96, 96, false}, {119, 96, false}, {120, 96, true}, {96, 120, true}, {144, 144, true}};
  for (const Dpi& d : dpis) EXPECT_EQ(isHighDpiFor(d.x, d.y), d.high) << d.x << "x" << d.y;

  // 164x312 at 144 dpi: 246x468, the height within the aspect ratio.
  int32_t w, h;
  scaledBitmapSize(164, 312, scaleByDpi(164, 144), scaleByDpi(312, 144), &w, &h);
  EXPECT_EQ(w, 246);
  EXPECT_EQ(h, 468);
  // A taller vertical scale is held to the aspect ratio: 246 * 312 / 164 = 468.
  scaledBitmapSize(164, 312, 246, 600, &w, &h);
  EXPECT_EQ(h, 468);
  scaledBitmapSize(164, 312, 246, 400, &w, &h);
  EXPECT_EQ(h, 400) << "a smaller scaled height stays";
}

TEST(NumberTextTest, DigitsInGroupsOfThree) {
  struct Case {
    uint64_t value;
    char16_t separator;
    std::u16string expected;
  } cases[] = {
      {0, u',', u"0"},
      {999, u',', u"999"},
      {1000, u',', u"1,000"},
      {1234567, u'.', u"1.234.567"},
      {1234567, 0, u"1234567"},
      {18446744073709551615ull, u',', u"18,446,744,073,709,551,615"},
      {100000, u'\u00a0', u"100\u00a0000"},
  };
  for (const Case& c : cases) {
    WChar out[64];
    size_t n = groupDigits(c.value, c.separator, out, 64);
    EXPECT_EQ(std::u16string(out), c.expected);
    EXPECT_EQ(n, c.expected.size());
  }
  WChar small[4];
  EXPECT_EQ(groupDigits(123456, u',', small, 4), 3u);
  EXPECT_EQ(std::u16string(small), u"123") << "cut to the buffer and terminated";
}
