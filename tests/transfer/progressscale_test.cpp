// The progress window's arithmetic: the scale labels of a size, a file's
// size text, and the bar positions with their clamp.
#include <gtest/gtest.h>

#include <limits>

#include "transfer/progressscale.h"

using namespace kvt::transfer;

// The half label is worked out from half the size by the same rule as the whole one, so the two
// can differ in unit or form: 10.0 gives "11MB" (10 cut, plus one), but its half, 5.0, is under
// ten and keeps a decimal.
TEST(SizeLabels, HalfAndWholeSizeOfATotal)
{
  struct {
    const char *name;
    double megabytes;
    const char *half;
    const char *whole;
  } cases[] = {
      {"quarter megabyte in kilobytes", 0.25, "125KB", "250KB"},
      {"exactly one megabyte: half in kilobytes", 1.0, "500KB", "1.0MB"},
      {"under ten with one decimal", 4.0, "2.0MB", "4.0MB"},
      {"exactly ten: whole megabytes plus one", 10.0, "5.0MB", "11MB"},
      {"half truncated plus one", 25.0, "13MB", "26MB"},
      {"zero", 0.0, "0KB", "0KB"},
      {"negative sizes follow the rule", -2.0, "-1000KB", "-2000KB"},
      {"small kilobytes keep a decimal", 0.003, "1.5KB", "3KB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(halfSizeLabel(c.megabytes), c.half);
    EXPECT_EQ(sizeLabel(c.megabytes), c.whole);
  }
}

TEST(SizeTexts, AFilesSizeTextReadsAsItsNumberAndBadTextsAsZero)
{
  // A text takes the same path as its number: "25.7" halves to 12.85, cut to 12 plus one, "13MB".
  // A text that is no number counts as 0 and does not fail.
  struct {
    const char *text;
    double megabytes;
    const char *half;
    const char *whole;
  } cases[] = {
      {"25.7", 25.7, "13MB", "26MB"},
      {"0.25", 0.25, "125KB", "250KB"},
      {"", 0.0, "0KB", "0KB"},
      {" ", 0.0, "0KB", "0KB"},
      {"n/a", 0.0, "0KB", "0KB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(megabytesOfText(c.text), c.megabytes);
    EXPECT_EQ(halfSizeLabelOfText(c.text), c.half);
    EXPECT_EQ(sizeLabelOfText(c.text), c.whole);
  }
  // A size of zero or less counts as one megabyte, so the result can always serve as a divisor.
  EXPECT_DOUBLE_EQ(bytesOf(2.5), 2500000.0);
  EXPECT_DOUBLE_EQ(bytesOf(0.0), 1000000.0);
  EXPECT_DOUBLE_EQ(bytesOf(-3.0), 1000000.0);
}

TEST(BarPixels, ShareOfTheRangeCutTowardZeroAndClampedBelowTheRange)
{
  // A third of 451 is 150.33, cut to 150. Results past the end, negative ones included, stop at
  // range - 1. A range of 0 must give 0, as range - 1 would wrap around in an unsigned long.
  struct {
    const char *name;
    double done, whole;
    unsigned long range, pixel;
  } cases[] = {
      {"start", 0, 1000, 451, 0},
      {"share cut toward zero", 1, 3, 451, 150},
      {"all done is the last pixel", 1000, 1000, 451, 450},
      {"more than all", 5000, 1000, 451, 450},
      {"negative, as an unsigned compare sees it", -10, 1000, 451, 450},
      {"no size yet", 10, 0, 451, 450},
      {"nothing of nothing", 0, 0, 451, 450},
      {"a bar without pixels", 5, 10, 0, 0},
      {"large byte counts", 4.0e9, 8.0e9, 451, 225},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(barPixel(c.done, c.whole, c.range), c.pixel);
  }
}

TEST(FillText, ValuesFillTheConversionsAndNeverActAsAFormat)
{
  // Inserted values are not scanned again, so the "%s%d%n" inside a path stays as text. A
  // conversion without a value also stays, and a value without a conversion is dropped.
  EXPECT_EQ(fillText("Transferring file %d of %d", {"2", "3"}), "Transferring file 2 of 3");
  EXPECT_EQ(fillText("Error initializing log file %s.  Logging off.", {"/logs/%s%d%n/KVTVASKW.LOG"}),
            "Error initializing log file /logs/%s%d%n/KVTVASKW.LOG.  Logging off.");
  EXPECT_EQ(fillText("VASK error %d.\n%d", {"112"}), "VASK error 112.\n%d");
  EXPECT_EQ(fillText("100%", {"1"}), "100%");
}
