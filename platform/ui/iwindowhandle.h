#pragma once

// A window's handle: unique in the process for as long as the window lives.
using IWindowHandle = unsigned long;
