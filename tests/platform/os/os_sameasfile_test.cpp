#include "platform/os/sameasfile.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A writer as the catalogue's: every piece but the last compared while it
// can be, then the part found equal copied and the rest written; the last
// piece decides whether the file stays. True when it stays.
bool writeBeside(const fs::path &existing, const std::vector<std::string> &pieces, int out,
                 const std::function<void(const fs::path &)> &meanwhile)
{
  kvt::os::SameAsFile same(existing);
  if (meanwhile)
    meanwhile(existing);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (same.same() && same.follows(pieces[i]))
      continue;
    EXPECT_TRUE(same.copyMatchedTo(out));
    EXPECT_EQ(::write(out, pieces[i].data(), pieces[i].size()), ssize_t(pieces[i].size()));
  }
  if (same.ends(pieces.back()))
    return true;
  EXPECT_TRUE(same.copyMatchedTo(out));
  EXPECT_EQ(::write(out, pieces.back().data(), pieces.back().size()), ssize_t(pieces.back().size()));
  return false;
}

TEST(SameAsFile, AnUnchangedTextIsNotWrittenAndAChangedOneIsWrittenWhole)
{
  // Pieces larger than the copy's own buffer, so that a copied part spans
  // more than one of its steps.
  const std::string a(200000, 'a'), b(150000, 'b'), c(70000, 'c');
  const std::string check = "[check]1234\r\n";
  struct Case {
    const char *name;
    std::string before;  // what the file holds; none when empty
    std::vector<std::string> pieces;
    bool stays;
    std::function<void(const fs::path &)> meanwhile = {};  // after the file is opened for the compare
  };
  const Case cases[] = {
      {"the same text", a + b + c + check, {a, b, c, check}, true},
      {"the same text, one piece", check, {check}, true},
      {"differs in the first piece", "x" + a.substr(1) + b + c + check, {a, b, c, check}, false},
      {"differs in the third piece", a + b + "x" + c.substr(1) + check, {a, b, c, check}, false},
      {"differs only in the last line", a + b + c + "[check]1235\r\n", {a, b, c, check}, false},
      {"the file goes on after the text", a + b + c + check + "more", {a, b, c, check}, false},
      {"the file ends in the second piece", a + b.substr(0, 1000), {a, b, c, check}, false},
      {"the file ends before the last line", a + b + c, {a, b, c, check}, false},
      {"no file", "", {a, b, c, check}, false},
      {"the same text renamed over the file while it was compared", a + b + c + check, {a, b, c, check}, false,
       [](const fs::path &file) {
         kvt::test::writeFile(file.string() + ".new", contentsOf(file));
         fs::rename(file.string() + ".new", file);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::test::TempDir dir;
    const fs::path file = dir / "catalog";
    if (!c.before.empty())
      kvt::test::writeFile(file, c.before);
    const fs::path written = dir / "written";
    kvt::os::UniqueFd out(::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.isValid());
    std::string whole;
    for (const std::string &piece : c.pieces)
      whole += piece;

    const bool stays = writeBeside(file, c.pieces, out.get(), c.meanwhile);
    EXPECT_EQ(stays, c.stays);
    if (stays) {
      EXPECT_EQ(contentsOf(written), "");
      EXPECT_EQ(contentsOf(file), whole);
    } else {
      EXPECT_EQ(contentsOf(written), whole);
    }
  }
}

} // namespace
