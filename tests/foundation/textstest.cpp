/*
 * Checks the program's texts by number, the message boxes built from formats and exceptions, the
 * character translation table and the trace stream. In the message tests a MessageCapture takes
 * the boxes, expect() announces how many will come, and the shown text is compared afterwards. The
 * two forms of showErrorMessage both limit at 950 bytes but at different stages: without an owner
 * the finished text is cut, with an owner the format is cut before the arguments go in. The trace
 * stream test writes to the global debug_file from several threads and reads the file back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "messagecapture.h"
#include "platform/base/iexception.h"
#include "platform/os/ithread.h"

namespace {

TEST(Texts, TextsByNumberFromTheRunningProgram)
{
  MessageCapture boxes;
  EXPECT_EQ(getResourceString(10404).str(), "All");
  EXPECT_EQ(getResourceString(10422).str(), "Not installed");
  EXPECT_EQ(ourVersion().str(), "9.9t");
  EXPECT_TRUE(boxes.shown().empty());
  // A box made without a title carries the suite's message title.
  EXPECT_EQ(IMessageBox(nullptr).title().str(), "TWD/VASK Message");
}

TEST(Texts, MissingTextShowsError131AndGivesEmpty)
{
  MessageCapture boxes;
  boxes.expect();
  EXPECT_EQ(getResourceString(4242424).str(), "");
  ASSERT_EQ(boxes.shown().size(), 1u);
  const auto box = boxes.shown()[0];
  EXPECT_EQ(box.title.str(), "TWD/VASK Message");
  EXPECT_EQ(box.icon, 2) << "warning icon";
  EXPECT_EQ(box.buttons, std::vector<int>{IMessageBox::ok});
  const std::string text = box.text.str();
  // rfind with position 0 matches only at the start, so this compares the beginning of the text
  // and leaves what follows open.
  EXPECT_EQ(text.rfind("VASK error 131\nname: IAccessError\nfunction name: loadString\nerrorId: 4242424\n", 0),
            0u)
      << text;
  EXPECT_NE(text.find("text: The program has no text 4242424.\n"), std::string::npos) << text;
  // The application is asked to end: the quit waits in this thread's queue.
  EXPECT_EQ(IThread::current().discardPendingMsgs(), 1u);
}

TEST(Texts, FormatMessageStaysWithinTheBuffer)
{
  EXPECT_EQ(formatMessage("%s has %d books", "shelf", 12).str(), "shelf has 12 books");
  const std::string big(5000, 'x');
  // One place of the buffer goes to the terminating null, so 5000 characters come back as the
  // buffer size less one.
  EXPECT_EQ(formatMessage("%s", big.c_str()).length(), kvtMessageBufferSize - 1);
}

TEST(Texts, ErrorMessageWithoutOwnerLimitsTheFormattedText)
{
  MessageCapture boxes;
  boxes.expect(4);
  // 950 bytes are the longest text shown whole; with 951 the last byte gives way to the marker
  // line.
  const std::string exact(950, 'a'), over(951, 'a');
  showErrorMessage("%s", exact.c_str());
  EXPECT_EQ(boxes.lastText(), exact);
  showErrorMessage("%s", over.c_str());
  EXPECT_EQ(boxes.lastText(), exact + "\n<truncated>");
  // Percent signs that arguments bring in are shown as they stand.
  showErrorMessage("Cannot open %s", "/srv/100%s done%n.boo");
  EXPECT_EQ(boxes.lastText(), "Cannot open /srv/100%s done%n.boo");
  // The cut does not split a UTF-8 character.
  const std::string umlauts = std::string(949, 'a') + "\xc3\xa4\xc3\xa4";
  // The first umlaut takes bytes 950 and 951, so a cut at 950 would keep half of it. The cut moves
  // back to 949.
  showErrorMessage("%s", umlauts.c_str());
  EXPECT_EQ(boxes.lastText(), std::string(949, 'a') + "\n<truncated>");
}

TEST(Texts, ErrorMessageWithOwnerLimitsTheFormatNeverInsideAConversion)
{
  MessageCapture boxes;
  // A typed null pointer selects the overload with an owner; a bare nullptr could also convert to
  // the format pointer of the other one.
  IWindow *const owner = nullptr;
  struct Case {
    std::string format;
    std::string shown;
  };
  const std::string a948(948, 'a'), a949(949, 'a'), a950(950, 'a');
  // Only the format counts towards the limit, so the result may be longer: 948 letters and "%s"
  // make 950 and are kept, though "ARG" brings the text to 951 before the marker. With "%-5s" the
  // conversion is four long: after 946 letters it ends at 950 and stays, after 947 it would end at
  // 951 and is dropped whole.
  const Case cases[] = {
      {a950, a950},
      {a950 + "b", a950 + "\n<truncated>"},
      {a948 + "%s" + "tail", a948 + "ARG" + "\n<truncated>"},  // the conversion ends at 950: kept
      {a949 + "%s" + "tail", a949 + "\n<truncated>"},          // it would be split: cut before it
      {std::string(946, 'a') + "%-5s" + "tail", std::string(946, 'a') + "ARG  " + "\n<truncated>"},
      {std::string(947, 'a') + "%-5s" + "tail", std::string(947, 'a') + "\n<truncated>"},
      {a949 + "%%" + "tail", a949 + "\n<truncated>"},
  };
  boxes.expect(static_cast<int>(std::size(cases)));
  for (const auto &c : cases) {
    // Built formats on purpose: the test needs formats of exact lengths.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    showErrorMessage(owner, c.format.c_str(), "ARG");
#pragma GCC diagnostic pop
    EXPECT_EQ(boxes.lastText(), c.shown) << c.format.size();
  }
}

TEST(Texts, ExceptionMessageListsNameFunctionIdAndTexts)
{
  MessageCapture boxes;
  boxes.expect(2);
  IInvalidRequest e("first", 77);
  e.appendText("second");
  e.appendText("third");
  e.addLocation(IExceptionLocation("a.cpp", "thrower", 1));
  e.addLocation(IExceptionLocation("b.cpp", "rethrower", 2));
  // The texts come out newest first, and the function name is that of the location added last. An
  // exception without a location, as below, leaves the name empty.
  showExceptionMessage("Caught in the test", e);
  EXPECT_EQ(boxes.lastText(),
            "Caught in the test\nname: IInvalidRequest\nfunction name: rethrower\nerrorId: 77\n"
            "text: third\nsecond\nfirst\n");

  const IException bare("only");
  showExceptionMessage("here", bare);
  EXPECT_EQ(boxes.lastText(), "here\nname: IException\nfunction name: \nerrorId: 0\ntext: only\n");
}

TEST(Texts, TranslateStringsKeepsLettersDigitsAndHyphens)
{
  IString from("junk"), to("junk");
  translateStrings(from, to);
  // The tables hold codes 1 to 255 without the null, so code c stands at index c - 1. The former
  // content "junk" is replaced, not extended.
  ASSERT_EQ(from.length(), 255u);
  ASSERT_EQ(to.length(), 255u);
  const struct {
    int code;
    char out;
  } cases[] = {{1, '_'}, {32, '_'}, {45, '-'}, {46, '_'}, {48, '0'}, {55, '7'},
               {65, 'A'}, {90, 'Z'}, {97, 'a'}, {122, 'z'}, {200, '_'}, {255, '_'}};
  for (const auto &c : cases) {
    // Where char is signed, codes such as 200 read back as negative numbers; the cast makes them
    // comparable.
    EXPECT_EQ(static_cast<unsigned char>(from[c.code - 1]), c.code);
    EXPECT_EQ(to[c.code - 1], c.out) << c.code;
  }
  IString number("AB 12/x-y.z");
  EXPECT_EQ(number.translate(from, to).str(), "AB_12_x-y_z");
}

TEST(TraceStream, LinesFromManyThreadsNeverMix)
{
  const kvt::test::TempDir dir;
  const auto path = dir / "trace_lines.txt";
  debug_file.open(path.string());
  ASSERT_TRUE(debug_file.is_open());
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        debug_file << "AThread::run() thread " << t << " line " << i << " value = " << IString("v") << std::endl;
    });
  for (auto &th : threads) th.join();
  debug_file.close();
  // A write to the closed stream must leave no trace: if it reached the file, the line would not
  // fit the pattern and the count would exceed 8 * 500 = 4000.
  debug_file << "dropped while closed" << std::endl;

  std::ifstream in(path);
  const std::regex shape(R"(AThread::run\(\) thread \d+ line \d+ value = v)");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // regex_match has to cover the whole line, so two lines run together or a piece of one fail
    // here.
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
  std::filesystem::remove(path);
}

}  // namespace
