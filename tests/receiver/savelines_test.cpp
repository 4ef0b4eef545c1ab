// Save-as lines of each view (the worked examples), title pieces, the
// position field, and the report file's failures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "receiver/savelines.h"
#include "support/tempdir.h"

namespace {

using namespace kvt::receiver;

// Builds foundation objects by hand and compares the complete text lines made from them, with no
// window or descriptor involved. The report tests write into a temporary directory and check the
// bytes, the result and the error number. pad() sets out the expected columns; the text must not
// be longer than the width, because the unsigned subtraction would wrap to a huge count and
// std::string would throw.
std::string pad(const std::string &text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

TEST(SaveLines, WorkedExamplesOfEachView)
{
  prodObject product("U", "PRD01", "1.2.0", "ABC", 1.5, 1, {});
  // The last argument is the title width. The title column is two wider, 40 + 2 = 42, and the size
  // is set to the right in seven characters.
  EXPECT_EQ(productLine(product, "ABC", 40).str(), "U " + pad("ABC", 42) + pad("PRD01", 9) + pad("1.2.0", 12) + "   1.50");

  groupObject shelf("U", "ABC", "SHELF01", 2, 4, 12.5, "", IDate(), {});
  EXPECT_EQ(shelfLine(shelf, "ABC", 60).str(), "U " + pad("ABC", 62) + pad("SHELF01", 9) + " 12.50");

  fileObject file("U", "ABC", "ORD-01", "ABC1.BOO", "BOOK", 0, 0.25, "", IDate(IDate::February, 1, 1999), "ENU",
                  "\\BOOKS\\ABC1.BOO", "NA", "", 4096, "B");
  // The date is taken from the object itself, so the expected line does not depend on the date
  // format in force.
  const std::string date = file.fileDateString().str();
  EXPECT_EQ(fileLine(file, "ABC", 40).str(),
            "U " + pad("ABC", 42) + pad("ORD-01", 13) + pad("ABC1.BOO", 13) + pad(date, 11) + "  0.25");

  groupObject treeShelf("U", "ABC", "S", 0, 1, 2.0, "", IDate(), {});
  EXPECT_EQ(treeLine(treeShelf, "ABC", 60).str(), "U " + pad("SHELF", 9) + pad("ABC", 62) + "   2.00");

  EXPECT_EQ(processListLine(file, "ABC", 40).str(), "U " + pad("FILE", 9) + pad("ABC", 42) + pad("ABC1.BOO", 13) + "   0.25");
  EXPECT_EQ(baseLine("ABC").str(), "  ABC");
  EXPECT_EQ(continuationLine("rest").str(), "   rest");
}

TEST(SaveLines, FieldsAreCutOrPadded)
{
  EXPECT_EQ(fitLeft("ABCDEF", 3), "ABC");
  EXPECT_EQ(fitRight("7", 3), "  7");
  // Sizes are rounded to two decimals, so 0.005 gives 0.01, and thousands get no separator.
  EXPECT_EQ(sizeDigits(0.005), "0.01");
  EXPECT_EQ(sizeDigits(1234.5), "1234.50");
}

TEST(SaveLines, TitlePieces)
{
  // Words are joined while the piece stays below the width: at 9, C# and F# would fill all nine
  // characters, so the break comes before F#. A single word that is too long is cut at exactly the
  // width. An empty title still gives one empty piece.
  struct Row {
    const char *title;
    int width;
    std::vector<std::string> pieces;
  } rows[] = {
      {"Short title", 40, {"Short title"}},
      {"", 40, {""}},
      {"One two three four", 9, {"One two", "three", "four"}},
      {"ABCDEFGHIJKL", 5, {"ABCDE", "FGHIJ", "KL"}},
      {"C# and F# #1 guide", 9, {"C# and", "F# #1", "guide"}},
      {"Blanks   between    words", 40, {"Blanks between words"}},
  };
  for (const Row &row : rows) {
    std::vector<std::string> got;
    for (const IString &p : titlePieces(row.title, row.width)) got.push_back(p.str());
    EXPECT_EQ(got, row.pieces) << row.title;
  }
}

TEST(SaveLines, PositionField)
{
  // The whole text is set to the right in 15 characters: nine blanks before 0 of 0, eight before 3
  // of 12.
  EXPECT_EQ(positionText(0, 0, "of").str(), "         0 of 0");
  EXPECT_EQ(positionText(3, 12, "of").str(), "        3 of 12");
  EXPECT_EQ(positionText(0, 5, "of").str(), "         0 of 5");
}

TEST(SaveLines, ReportFileEndsLinesWithCrLfAndReportsFailures)
{
  kvt::test::TempDir dir;
  const auto file = dir.path() / "report.lst";
  ASSERT_EQ(writeReport(file.string(), {"one", "two"}), ReportResult::written);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\r\ntwo\r\n");
  // No lines give an empty file, and the two lines written before are gone.
  ASSERT_EQ(writeReport(file.string(), {}), ReportResult::written);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  int cause = 0;
  EXPECT_EQ(writeReport((dir.path() / "no" / "such.lst").string(), {"x"}, &cause), ReportResult::openFailed);
  EXPECT_EQ(cause, ENOENT) << "the reason goes with the failure";
  // On Linux /dev/full can be opened but refuses data with ENOSPC, which tells a write failure
  // from a failed open.
  EXPECT_EQ(writeReport("/dev/full", {"x"}, &cause), ReportResult::writeFailed);
  EXPECT_EQ(cause, ENOSPC);
}

// A report saved over an earlier one that cannot be written whole leaves
// the earlier one as it was.
TEST(SaveLines, AFailedReportLeavesTheEarlierFileWhole)
{
  kvt::test::TempDir dir;
  const auto file = dir.path() / "report.lst";
  ASSERT_EQ(writeReport(file.string(), {"earlier"}), ReportResult::written);
  // The size limit is set in a child so that it does not bind the test process. The child leaves
  // through _exit(), so no destructor removes the directory that the parent still checks.
  const pid_t child = ::fork();
  if (child == 0) {
    // Writes past 4 KiB fail (EFBIG) instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // Exit code 2 stands for a limit that could not be set, 1 for an unexpected result of the
    // write.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    int cause = 0;
    // 1000 lines of eight bytes, CR and LF included, make 8000 bytes, well past the limit of 4096.
    const ReportResult result = writeReport(file.string(), std::vector<IString>(1000, IString("a line")), &cause);
    ::_exit(result == ReportResult::writeFailed && cause == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail with EFBIG";
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary is left";
}

} // namespace
