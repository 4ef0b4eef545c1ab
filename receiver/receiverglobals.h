#pragma once
// The views of the current pass of the receiver, replaced by every pass;
// null while none exists. viewTable is indexed by view number: 0 Process
// List, 1 Files, 2 Shelves, 3 Products, 4 Tree.
class AFileViewWindow;
class AShelfViewWindow;
class AProductViewWindow;
class AProcessListWindow;
class ATreeViewWindow;
class AVaskWindow;
namespace kvt::receiver {
class ProcessListEdits;
}

extern AFileViewWindow *aFileViewWindow;
extern AShelfViewWindow *aShelfViewWindow;
extern AProductViewWindow *aProductViewWindow;
extern AProcessListWindow *aProcessListWindow;
extern ATreeViewWindow *aTreeViewWindow;
extern AVaskWindow *viewTable[5];
// aProcessListWindow as the other views edit it.
extern kvt::receiver::ProcessListEdits *processListEdits;
