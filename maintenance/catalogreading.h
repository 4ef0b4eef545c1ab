#pragma once
// CatalogReading: the notebook's catalogue, read from the repository's
// catalogue file, or the one the repository already holds. It shows
// nothing itself (the catalogue's own read may show its progress window,
// owned by the owner given): its end report says what the window shows.
//
// A read that worked leaves the catalogue with the repository; a failed or
// cancelled one leaves the repository without one and frees what it read.

#include <string>

#include "platform/base/istring.h"

class ACatalog;
class ARepository;
class IWindow;

namespace kvt::maintenance {

class CatalogReading {
public:
  struct EndReport {
    // 0 read (or held already), -1 cancelled by the user, else the
    // catalogue read's failure (1 no file, 2 not opened, 4 a bad line, 5
    // network, 6 cannot be checked, 7 being changed on another machine,
    // others system).
    int result = 0;
    // The failure in words, with the file and the reason; empty on 0, -1.
    std::string failure;
    ACatalog *catalog = nullptr;
  };

  CatalogReading(ARepository &repository, IWindow *owner) : repository_(repository), owner_(owner) {}
  EndReport run();

  // The words of a failed read by its result.
  static IString failureText(int result, const IString &name, int line, const IString &openFailure);

private:
  ARepository &repository_;
  IWindow *owner_;
};

}  // namespace kvt::maintenance
