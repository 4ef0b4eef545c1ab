// kvtsamplerepository: gives the work directory of the profile in the store
// that KVT_PROFILE_DIR names one PC repository "Sample" on a local
// directory (created when missing), through the list file's one-change
// interface. A list that has a "Sample" already is left as it is.
//
//   KVT_PROFILE_DIR=<dir> kvtsamplerepository <repository dir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/aprofileobject.h"
#include "platform/ui/programmain.h"
#include "repository/arepositorylistfile.h"

namespace {

int addSample(int argc, char **argv)
{
  if (argc != 2 || !std::getenv("KVT_PROFILE_DIR")) {
    std::fprintf(stderr, "usage: KVT_PROFILE_DIR=<dir> kvtsamplerepository <repository dir>\n");
    return 2;
  }
  const std::filesystem::path directory = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(directory);
  AProfileObject profile(std::vector<IString>{"kvtsamplerepository"});
  profile.readProfile();
  vaskProfile = &profile;
  doesDirectoryExist(profile.workDirectory.text(), 1);
  ARepositoryListFile file(profile.workDirectory);
  ARepositoryListFile::List list;
  const int read = file.readRepositories(list);
  for (const auto &definition : list)
    if (definition->title() == "Sample") return 0;
  if (read != 0 && read != 1) {
    std::fprintf(stderr, "kvtsamplerepository: %s cannot be read (%d)\n", file.fileName().str().c_str(), read);
    return 1;
  }
  ARepository sample;
  sample.setTitle("Sample");
  sample.setHostType(ARepository::PC);
  sample.setAccessMethod(ARepository::LOCAL);
  sample.setSoftcopyDirectories(directory.string());
  sample.setShelvesDirectories(directory.string());
  const int changed = file.applyChange(ARepositoryListFile::Change::add, &sample, list);
  profile.writeProfile();
  vaskProfile = nullptr;
  if (changed != 0) std::fprintf(stderr, "kvtsamplerepository: %s cannot be written\n", file.fileName().str().c_str());
  return changed;
}

}  // namespace

int main(int argc, char **argv) { return kvt::runProgram(argc, argv, addSample); }
