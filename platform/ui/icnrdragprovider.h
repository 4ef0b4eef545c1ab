#pragma once

// The hook by which a container makes the drag items of objects dropped on
// it, apart from the container so that its window's side can hold one.

#include <functional>
#include <memory>

class IDMCnrItem;

namespace kvt::ui {

// Makes the drag item for one object dropped on a container from another;
// without a provider the container's own items are used.
using CnrDragItemProvider = std::function<std::unique_ptr<IDMCnrItem>(const IDMCnrItem &sourceItem)>;

} // namespace kvt::ui
