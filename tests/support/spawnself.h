// Runs this test program again as a child that runs one case, with extra
// environment entries; the child's output goes nowhere.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace kvt::test {

// This process's environment with the extra "NAME=value" entries in place
// of the inherited ones of the same names (getenv would find the first),
// and without GTEST_ entries when dropGtest.
inline std::vector<std::string> childEnvironment(const std::vector<std::string> &extraEnvironment,
                                                 bool dropGtest = false)
{
  const auto replaced = [&](const char *entry) {
    for (const std::string &extra : extraEnvironment) {
      const std::size_t equals = extra.find('=');
      if (equals != std::string::npos && std::strncmp(entry, extra.c_str(), equals + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (!(dropGtest && std::strncmp(*e, "GTEST_", 6) == 0) && !replaced(*e)) env.emplace_back(*e);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  return env;
}

// The child's pid, or -1. testCase is a gtest filter ("Suite.Case"); the
// child runs it whatever shard of the program the parent is. A wrapper,
// when given, is a command line that runs the program as its last words.
inline pid_t spawnSelf(const std::string &testCase, const std::vector<std::string> &extraEnvironment,
                       std::vector<std::string> wrapper = {})
{
  std::vector<std::string> env = childEnvironment(extraEnvironment, true);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string program = wrapper.empty() ? self : wrapper.front();
  wrapper.push_back(wrapper.empty() ? "/proc/self/exe" : self);
  wrapper.push_back("--gtest_filter=" + testCase);
  std::vector<char *> argv;
  for (auto &word : wrapper) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace kvt::test
