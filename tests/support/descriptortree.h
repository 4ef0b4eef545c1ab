// The package tree that a descriptor reading leaves, walked as a caller
// walks it: from the three tables through every pointer the objects hold (a
// shelf's files and its own file, a file's shelf, a product's shelves).
#pragma once

#include <cstddef>
#include <unordered_set>

#include "descriptor/adescriptor.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"

namespace kvt::test {

// Visits every object reachable from the tables once and reads its texts, so
// that an object freed too early shows under the address sanitizer. Returns
// the number of objects reached.
inline std::size_t walkReadTree(const ADescriptor &d)
{
  std::unordered_set<const baseObject *> seen;
  auto read = [&](const baseObject *o) {
    if (!o || !seen.insert(o).second) return false;
    (void)o->title(), (void)o->fileName(), (void)o->chgStat(), (void)o->sizeText();
    return true;
  };
  // Files and shelves point at each other; follow each object's pointers once.
  auto visitFile = [&](const fileObject *f, auto &visitShelf) -> void {
    if (!read(f)) return;
    (void)f->filePath(), (void)f->fileMode();
    visitShelf(f->groupObjectPtr(), visitShelf);
  };
  auto visitShelf = [&](const groupObject *g, auto &self) -> void {
    if (!read(g)) return;
    (void)g->groupName();
    visitFile(g->fileObjectPtr(), self);
    for (std::size_t i = 1; i <= g->fileList.numberOfElements(); ++i)
      visitFile(g->fileList.elementAtPosition(i).fileptr(), self);
  };
  for (const fileObject *f : d.elmTable) visitFile(f, visitShelf);
  for (const groupObject *g : d.grpTable) visitShelf(g, visitShelf);
  for (const prodObject *p : d.prdTable) {
    if (!read(p)) continue;
    for (std::size_t i = 1; i <= p->shelfList.numberOfElements(); ++i)
      visitShelf(p->shelfList.elementAtPosition(i).bksptr(), visitShelf);
  }
  return seen.size();
}

}  // namespace kvt::test
