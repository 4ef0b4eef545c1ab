#pragma once

#include "platform/ui/iwindow.h"

// IFrameWindow: a top-level window with a title bar, a client window, and
// optionally a menu bar and an information area at its foot.
//
// Closing a frame that is not shown modally, when no other frame of its
// thread is open, ends that thread's message loop (a quit message): a
// program's loop ends when its last window closes. Deleting a frame does not.
class IFrameWindow : public IWindow {
public:
  using Style = IWindowStyle;
  static const Style titleBar;
  static const Style systemMenu;
  static const Style sizingBorder;
  static const Style dialogBorder;
  static const Style border;
  static const Style minimizeButton;
  static const Style maximizeButton;
  static const Style dialogBackground;
  static const Style shellPosition;
  static const Style accelerator;
  static const Style menuBar;
  static const Style noMoveWithOwner;
  static const Style animated;
  static const Style alignNoAdjust;
  static const Style maximized;
  static const Style minimized;
  static const Style hideButton;
  static const Style appDBCSStatus;

  // Title bar, system menu, sizing border, minimise and maximise buttons.
  static Style defaultStyle();
  static void setDefaultStyle(const Style &style);

  // parent null means the desktop. An empty rectangle lets the frame take a
  // size and place of its own.
  explicit IFrameWindow(unsigned long id = 0, IWindow *parent = nullptr, IWindow *owner = nullptr,
                        const IRectangle &rect = IRectangle(), const Style &style = defaultStyle(),
                        const char *title = nullptr);
  explicit IFrameWindow(const char *title, unsigned long id = 0, const Style &style = defaultStyle());
  ~IFrameWindow() override;

  IFrameWindow &setClient(IWindow *client);
  IWindow *client() const;
  IFrameWindow &setIcon(const IPointerHandle &icon);
  IFrameWindow &minimize();
  IFrameWindow &maximize();
  IFrameWindow &restore();
  bool isMinimized() const;
  bool isMaximized() const;
  // Shows the frame without activating it (the active window keeps the
  // focus), kept above its owner window when it has one.
  IFrameWindow &showWithoutActivating();
  IFrameWindow &beginFlashing();
  IFrameWindow &endFlashing();

  // Shows the frame and runs a nested message loop on the owner thread
  // until dismiss() (or a close) ends it; the owner window is disabled
  // meanwhile. Returns the dismiss value (0 after a close). A quit message
  // or stop request that arrives meanwhile is answered like the system
  // menu's Close, and then passed on to the loop around.
  unsigned long showModally();
  IFrameWindow &dismiss(unsigned long result);
  bool isShownModally() const;
  unsigned long result() const;

  // The client area of the frame, lower-left origin, in the frame.
  IRectangle clientRect() const;

protected:
  bool defaultProcessing(IEvent &event) override;

private:
  void create(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style,
              const char *title);
  void closeFrame();
};
