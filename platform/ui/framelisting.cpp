#include "platform/ui/internal/framelisting.h"

#include "platform/os/windowregistration.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <memory>

namespace kvt::ui {
namespace {

// Follows the frame's show, hide and title changes (Qt thread).
class FrameListing : public QObject {
public:
  explicit FrameListing(QWidget *frame) : QObject(frame), frame_(frame) {}

  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (watched != frame_)
      return false;
    switch (event->type()) {
    case QEvent::Show:
      // With the window system's id, by which another program of the
      // suite may name it as the owner of its window.
      if (frame_->isWindow() && !entry_)
        entry_ = std::make_unique<kvt::os::WindowRegistration>(title(),
                                                               static_cast<unsigned long long>(frame_->winId()));
      break;
    case QEvent::Hide:
      entry_.reset();
      break;
    case QEvent::WindowTitleChange:
      if (entry_)
        entry_->setTitle(title());
      break;
    default:
      break;
    }
    return false;
  }

private:
  std::string title() const { return frame_->windowTitle().toStdString(); }

  QWidget *frame_;
  std::unique_ptr<kvt::os::WindowRegistration> entry_;
};

} // namespace

void listFrameWhileShown(QWidget *frame)
{
  frame->installEventFilter(new FrameListing(frame));
}

} // namespace kvt::ui
