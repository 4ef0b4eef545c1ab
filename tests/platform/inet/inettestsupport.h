// Small helpers of the internet tests: a temporary directory, files in it,
// and a loopback port that nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/inet/internetfile.h"
#include "support/tempdir.h"

namespace kvt::test {

inline void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string randomBytes(std::size_t size, unsigned seed = 7)
{
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto &b : bytes)
    b = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Reads the file to its end with reads of pieceSize bytes, appending what
// arrives to out. The last read's result: 0 at the end, -1 on a failure.
inline long readInPieces(InternetFile &file, std::string &out, std::size_t pieceSize)
{
  std::vector<char> piece(pieceSize);
  long n;
  while ((n = file.read(piece.data(), piece.size())) > 0)
    out.append(piece.data(), static_cast<std::size_t>(n));
  return n;
}

// A loopback port that was free a moment ago: connecting to it is refused.
inline unsigned short closedLoopbackPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    throw std::runtime_error("cannot find a free loopback port");
  close(fd);
  return ntohs(address.sin_port);
}

// Transfers to the loopback peers (and to names that cannot exist) never
// go through a proxy that the machine's environment may name.
inline void bypassProxiesForLoopback()
{
  setenv("no_proxy", "127.0.0.1,localhost,.invalid", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost,.invalid", 1);
}

inline bool contains(const std::vector<std::string> &lines, const std::string &line)
{
  for (const auto &l : lines)
    if (l == line)
      return true;
  return false;
}

} // namespace kvt::test
