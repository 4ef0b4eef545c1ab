/*
 * Checks the two text rules behind the trace window without opening one. traceFieldText returns
 * the field's new content after a text is added, cut below a marker line once it passes
 * traceFieldLimit; maskTraceSecrets stars out the arguments of PASS and ACCT.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/tracelines.h"

using kvt::foundation::maskTraceSecrets;
using kvt::foundation::traceFieldLimit;
using kvt::foundation::traceFieldText;

namespace {

const IString marker = "*** cut ***";

std::string run(std::size_t length, char c = 'x') { return std::string(length, c); }

}  // namespace

TEST(TraceFieldText, TextsRunOnUntilTheCallerEndsALine)
{
  IString field;
  // Each result is the next call's field. "a" has no line end, so "b" continues its line.
  for (const char *text : {"a", "b\r\n", "c\r\n"}) field = traceFieldText(field, text, marker);
  EXPECT_EQ(field.str(), "ab\r\nc\r\n");
}

TEST(TraceFieldText, CutKeepsTheMarkerAndTheLastCharactersOverTheLimit)
{
  // Exactly at the limit nothing is cut.
  const std::string full = run(traceFieldLimit - 5) + "12345";
  EXPECT_EQ(traceFieldText(run(traceFieldLimit - 5), "12345", marker).str(), full);

  // Ten characters short of the limit, then twenty: the combined text is
  // ten over, and its last limit + 1 characters stay below the marker.
  const std::string field = "HEAD" + run(traceFieldLimit - 14, 'f');
  const std::string added = run(19, 'n') + "Z";
  const std::string combined = field + added;
  const IString cut = traceFieldText(field, added, marker);
  // The combined text has limit + 10 characters and keeps limit + 1, so the first nine go: "HEAD"
  // and five of the f's.
  EXPECT_EQ(cut.str(), marker.str() + "\r\n" + combined.substr(combined.size() - (traceFieldLimit + 1)));
  EXPECT_EQ(cut.length(), marker.length() + 2 + traceFieldLimit + 1);
  EXPECT_EQ(cut.str().find("HEAD"), std::string::npos);
  EXPECT_EQ(cut.str().back(), 'Z');

  // The next text cuts again, and only one marker line stays on top.
  const IString again = traceFieldText(cut, "next\r\n", marker);
  // rfind without a position finds the last marker; at 0 it is also the only one, as the old one
  // fell to the second cut.
  EXPECT_EQ(again.str().rfind(marker.str()), 0u);
  EXPECT_EQ(again.length(), marker.length() + 2 + traceFieldLimit + 1);
  EXPECT_EQ(again.str().substr(again.length() - 6), "next\r\n");
}

TEST(TraceFieldText, OneLongTextIntoAnEmptyField)
{
  const std::string text = "begin" + run(50000 - 8) + "end";
  const IString cut = traceFieldText("", text, marker);
  EXPECT_EQ(cut.str(), marker.str() + "\r\n" + text.substr(text.size() - (traceFieldLimit + 1)));
}

TEST(MaskTraceSecrets, ArgumentsOfPassAndAcctAreMasked)
{
  // Each character of the argument becomes one star, inner blanks included, so "a b" gives three.
  // The line end stays as it is, and masking a masked line changes nothing.
  const struct {
    const char *name;
    const char *text;
    const char *masked;
  } cases[] = {
      {"password line", "PASS secret\r\n", "PASS ******\r\n"},
      {"any letter case", "pass Secret", "pass ******"},
      {"account line", "ACCT acc1\r\n", "ACCT ****\r\n"},
      {"masked already", "PASS ******\r\n", "PASS ******\r\n"},
      {"second line of a text", "USER joe\r\nPASS pw\r\nSYST\r\n", "USER joe\r\nPASS **\r\nSYST\r\n"},
      {"password with blanks", "  PASS a b\n", "  PASS ***\n"},
      {"no argument", "PASS\r\n", "PASS\r\n"},
      {"longer verb", "PASSWORD x\r\n", "PASSWORD x\r\n"},
      {"not the first word", "230 PASS accepted\r\n", "230 PASS accepted\r\n"},
      {"empty", "", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(maskTraceSecrets(c.text).str(), c.masked) << c.name;
}
