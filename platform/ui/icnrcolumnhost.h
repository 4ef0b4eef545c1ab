#pragma once

// What a column knows of the container that shows it. ICnrCtl implements
// it; a column reaches its container only through it.

class ICnrCtl;
class IContainerColumn;

namespace kvt::ui {

class CnrColumnHost {
public:
  virtual ICnrCtl *hostControl() = 0;
  // The column's heading, width, alignment or separators changed.
  virtual void columnChanged(IContainerColumn *column) = 0;
  // The container lets go of the column: it is being destroyed or joins
  // another container.
  virtual void releaseColumn(IContainerColumn *column) = 0;

protected:
  ~CnrColumnHost() = default;
};

} // namespace kvt::ui
