#pragma once

// IBase: the root of the layer's classes. It only carries the Boolean type
// that derived classes use without qualification.
class IBase {
public:
  using Boolean = bool;
};
