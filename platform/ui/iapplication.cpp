/*
 * Holds the command line behind a mutex, so that several threads can read it, and passes the
 * message loop and the exit on to the calling thread's IThread. The single instance is made on
 * first use and never deleted.
 */
#include "platform/ui/iapplication.h"

#include "platform/os/ithread.h"

#include <mutex>

namespace {
std::mutex argsMutex;
std::vector<IString> args;
} // namespace

IApplication &IApplication::current()
{
  static IApplication *instance = new IApplication;
  return *instance;
}

IApplication &IApplication::setArgs(int argc, char **argv)
{
  std::lock_guard lock(argsMutex);
  args.clear();
  // A null element becomes an empty argument so that later ones keep their index; a null argv
  // gives no arguments.
  for (int i = 0; i < argc && argv; ++i)
    args.emplace_back(argv[i] ? argv[i] : "");
  return *this;
}

int IApplication::argc() const
{
  std::lock_guard lock(argsMutex);
  return static_cast<int>(args.size());
}

IString IApplication::argv(int index) const
{
  std::lock_guard lock(argsMutex);
  if (index < 0 || index >= static_cast<int>(args.size()))
    return IString();
  return args[static_cast<std::size_t>(index)];
}

std::vector<IString> IApplication::arguments() const
{
  std::lock_guard lock(argsMutex);
  return args;
}

IResourceLibrary &IApplication::userResourceLibrary()
{
  static IResourceLibrary library;
  return library;
}

IApplication &IApplication::run()
{
  IThread::current().processMsgs();
  return *this;
}

void IApplication::exit(int code)
{
  IThread::current().exit(code);
}
