#pragma once

#include "platform/ui/icanvas.h"

// ISetCanvas: its children in one row (or column), in the order they are
// made; a row of buttons.
class ISetCanvas : public ICanvas {
public:
  enum DeckOrientation { horizontalDecks, verticalDecks };

  ISetCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
             const Style &style = defaultStyle());

  ISetCanvas &setDeckOrientation(DeckOrientation orientation);
  // Pixels between the children and around them.
  ISetCanvas &setPad(unsigned long pixels);
  ISetCanvas &setMargin(unsigned long pixels);
};
