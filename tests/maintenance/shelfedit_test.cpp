// The rewrites of cached shelf files.
#include <gtest/gtest.h>

#include <string>

#include "maintenance/shelfedit.h"
#include "maintenance/shelfrewrite.h"

namespace {

using namespace kvt::maintenance;

// Runs one sample shelf file through rewriteTitle and rewriteExclusion and compares the whole text
// that comes back, so a line changed by mistake shows as well. The sample has an indented title
// with blanks after it, an empty line and no line end after its last line; the results have none
// of these.
const std::string shelf =
    "BKSHELF=S1.BKS\r\n"
    "  BKSTITLE=Old title  \r\n"
    "\r\n"
    "BKSINDEX=IDX\r\nBKIDATETIME=03/14/24 09:00:00\r\n"
    "SH1\r\nBKNAME=Book\r\nBKMDSN=HLQ.BOOK\r\nBKFLAG=I\r\n"
    "SH2\r\nBKNAME=OTHER\r\nBKMDSN=HLQ.OTHER\r\nBKFLAG=I";

TEST(ShelfRewrite, Table)
{
  struct Case {
    const char *name;
    std::string result;
    std::string expected;
  };
  // An exclusion changes only the matching entry: its BKMDSN is emptied and its BKFLAG becomes X.
  // With true as the last argument the name is matched with BKSINDEX instead, and that line and
  // BKIDATETIME lose their values. The new title loses its line break and control character, which
  // would otherwise split the BKSTITLE line.
  const Case cases[] = {
      {"title, blank and indented lines go",
       rewriteTitle(shelf, "New\r\ntitle\x01"),
       "BKSHELF=S1.BKS\r\nBKSTITLE=Newtitle\r\nBKSINDEX=IDX\r\nBKIDATETIME=03/14/24 09:00:00\r\n"
       "SH1\r\nBKNAME=Book\r\nBKMDSN=HLQ.BOOK\r\nBKFLAG=I\r\nSH2\r\nBKNAME=OTHER\r\nBKMDSN=HLQ.OTHER\r\nBKFLAG=I\r\n"},
      {"book in other letter case",
       rewriteExclusion(shelf, "BOOK", false),
       "BKSHELF=S1.BKS\r\nBKSTITLE=Old title\r\nBKSINDEX=IDX\r\nBKIDATETIME=03/14/24 09:00:00\r\n"
       "SH1\r\nBKNAME=Book\r\nBKMDSN=\r\nBKFLAG=X\r\nSH2\r\nBKNAME=OTHER\r\nBKMDSN=HLQ.OTHER\r\nBKFLAG=I\r\n"},
      {"index",
       rewriteExclusion(shelf, "IDX", true),
       "BKSHELF=S1.BKS\r\nBKSTITLE=Old title\r\nBKSINDEX=\r\nBKIDATETIME=\r\n"
       "SH1\r\nBKNAME=Book\r\nBKMDSN=HLQ.BOOK\r\nBKFLAG=I\r\nSH2\r\nBKNAME=OTHER\r\nBKMDSN=HLQ.OTHER\r\nBKFLAG=I\r\n"},
      {"no match keeps every entry",
       rewriteExclusion(shelf, "NONE", false),
       "BKSHELF=S1.BKS\r\nBKSTITLE=Old title\r\nBKSINDEX=IDX\r\nBKIDATETIME=03/14/24 09:00:00\r\n"
       "SH1\r\nBKNAME=Book\r\nBKMDSN=HLQ.BOOK\r\nBKFLAG=I\r\nSH2\r\nBKNAME=OTHER\r\nBKMDSN=HLQ.OTHER\r\nBKFLAG=I\r\n"},
      {"no title line gets none", rewriteTitle("BKSHELF=X\n\n", "T"), "BKSHELF=X\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

}  // namespace
