// kvtsampleprofile: makes a medium the source of the profile in the
// profile store that KVT_PROFILE_DIR names (the sample run's own store),
// through the profile object, as the source-location window would.
//
//   KVT_PROFILE_DIR=<dir> kvtsampleprofile <medium dir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/aprofileobject.h"
#include "platform/ui/programmain.h"

namespace {

int setSource(int argc, char **argv)
{
  if (argc != 2 || !std::getenv("KVT_PROFILE_DIR")) {
    std::fprintf(stderr, "usage: KVT_PROFILE_DIR=<dir> kvtsampleprofile <medium dir>\n");
    return 2;
  }
  const std::filesystem::path medium = std::filesystem::absolute(argv[1]);
  AProfileObject profile(std::vector<IString>{"kvtsampleprofile"});
  profile.readProfile();
  profile.cdromDirectory = AVaskDirectory(medium.string());
  profile.descriptorDirectory = AVaskDirectory(medium.string());
  profile.booksDirectory = AVaskDirectory((medium / "BOOKS").string());
  profile.shelvesDirectory = AVaskDirectory((medium / "SHELVES").string());
  profile.setUsingInternet(0);
  profile.setValid(1);
  profile.writeProfile();
  return 0;
}

}  // namespace

int main(int argc, char **argv) { return kvt::runProgram(argc, argv, setSource); }
