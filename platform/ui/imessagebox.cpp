#include "platform/ui/imessagebox.h"

#include "platform/os/ithread.h"
#include "platform/ui/internal/disabledowner.h"
#include "platform/ui/internal/nestedloop.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/testhooks.h"
#include "platform/ui/iwindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>

using kvt::style::bit;

const IMessageBox::Style IMessageBox::okButton(bit(0));
const IMessageBox::Style IMessageBox::okCancelButton(bit(1));
const IMessageBox::Style IMessageBox::yesNoButton(bit(2));
const IMessageBox::Style IMessageBox::yesNoCancelButton(bit(3));
const IMessageBox::Style IMessageBox::retryCancelButton(bit(4));
const IMessageBox::Style IMessageBox::abortRetryIgnoreButton(bit(5));
const IMessageBox::Style IMessageBox::enterButton(bit(6));
const IMessageBox::Style IMessageBox::noIcon(bit(8));
const IMessageBox::Style IMessageBox::informationIcon(bit(9));
const IMessageBox::Style IMessageBox::warningIcon(bit(10));
const IMessageBox::Style IMessageBox::errorIcon(bit(11));
const IMessageBox::Style IMessageBox::queryIcon(bit(12));
const IMessageBox::Style IMessageBox::applicationModal(bit(16));
const IMessageBox::Style IMessageBox::systemModal(bit(17));
const IMessageBox::Style IMessageBox::moveable(bit(18));
const IMessageBox::Style IMessageBox::defButton1(bit(20));
const IMessageBox::Style IMessageBox::defButton2(bit(21));
const IMessageBox::Style IMessageBox::defButton3(bit(22));

namespace kvt::ui {
namespace {
std::mutex hooksMutex;
std::shared_ptr<TestHooks> currentHooks;
} // namespace

void setTestHooks(std::shared_ptr<TestHooks> hooks)
{
  std::lock_guard lock(hooksMutex);
  currentHooks = std::move(hooks);
}

std::shared_ptr<TestHooks> testHooks()
{
  std::lock_guard lock(hooksMutex);
  return currentHooks;
}
} // namespace kvt::ui

IMessageBox::Style IMessageBox::defaultStyle()
{
  return okButton | informationIcon | applicationModal | moveable;
}

IMessageBox::IMessageBox(IWindow *owner) : owner_(owner), title_(defaultTitle()) {}

namespace {
std::mutex defaultTitleMutex;
IString &defaultTitleText()
{
  static IString text;
  return text;
}
} // namespace

void IMessageBox::setDefaultTitle(const IString &title)
{
  std::lock_guard lock(defaultTitleMutex);
  defaultTitleText() = title;
}

IString IMessageBox::defaultTitle()
{
  std::lock_guard lock(defaultTitleMutex);
  return defaultTitleText();
}

IMessageBox &IMessageBox::setTitle(const IString &title)
{
  title_ = title;
  return *this;
}

std::vector<IMessageBox::Response> IMessageBox::buttonsOf(const Style &style)
{
  if (style.contains(okCancelButton))
    return {ok, cancel};
  if (style.contains(yesNoCancelButton))
    return {yes, no, cancel};
  if (style.contains(yesNoButton))
    return {yes, no};
  if (style.contains(retryCancelButton))
    return {retry, cancel};
  if (style.contains(abortRetryIgnoreButton))
    return {abort, retry, ignore};
  return {ok};
}

IMessageBox::Response IMessageBox::escapeAnswer(const Style &style)
{
  std::vector<Response> buttons = buttonsOf(style);
  for (Response r : {cancel, no, ignore})
    for (Response b : buttons)
      if (b == r)
        return r;
  return buttons.back();
}

namespace {

// A box wraps its text between words only, so a long path would be cut at
// its edge. Past 30 characters without a space, a path or name may break
// after each separator: a zero-width space there shows nothing.
QString breakableText(const QString &text)
{
  QString out;
  out.reserve(text.size() + text.size() / 16);
  int run = 0;
  for (const QChar c : text) {
    out += c;
    run = c.isSpace() ? 0 : run + 1;
    if (run > 30 && (c == u'/' || c == u'\\' || c == u'_' || c == u'-' || c == u'.'))
      out += QChar(0x200B);
  }
  return out;
}

QString buttonText(IMessageBox::Response r)
{
  switch (r) {
  case IMessageBox::ok: return QStringLiteral("OK");
  case IMessageBox::cancel: return QStringLiteral("Cancel");
  case IMessageBox::abort: return QStringLiteral("&Abort");
  case IMessageBox::retry: return QStringLiteral("&Retry");
  case IMessageBox::ignore: return QStringLiteral("&Ignore");
  case IMessageBox::yes: return QStringLiteral("&Yes");
  case IMessageBox::no: return QStringLiteral("&No");
  default: return QStringLiteral("OK");
  }
}

QMessageBox::ButtonRole buttonRole(IMessageBox::Response r)
{
  switch (r) {
  case IMessageBox::cancel: return QMessageBox::RejectRole;
  case IMessageBox::no: return QMessageBox::NoRole;
  case IMessageBox::yes: return QMessageBox::YesRole;
  case IMessageBox::ignore: return QMessageBox::RejectRole;
  default: return QMessageBox::AcceptRole;
  }
}

int iconOf(const IMessageBox::Style &style)
{
  if (style.contains(IMessageBox::informationIcon))
    return 1;
  if (style.contains(IMessageBox::warningIcon))
    return 2;
  if (style.contains(IMessageBox::errorIcon))
    return 3;
  if (style.contains(IMessageBox::queryIcon))
    return 4;
  return 0;
}

QMessageBox::Icon qtIcon(int icon)
{
  switch (icon) {
  case 1: return QMessageBox::Information;
  case 2: return QMessageBox::Warning;
  case 3: return QMessageBox::Critical;
  case 4: return QMessageBox::Question;
  default: return QMessageBox::NoIcon;
  }
}

struct Answer {
  std::atomic<bool> done{false};
  std::atomic<int> response{0};
  QPointer<QMessageBox> box;  // Qt thread only
};

} // namespace

IMessageBox::Response IMessageBox::show(const IString &text, const Style &style)
{
  if (auto hooks = kvt::ui::testHooks(); hooks && hooks->windowless)
    return escapeAnswer(style);
  kvt::ui::MessageBoxShown shown;
  shown.title = title_;
  shown.text = text;
  for (Response r : buttonsOf(style))
    shown.buttons.push_back(r);
  shown.icon = iconOf(style);
  shown.thread = IThread::current().id();
  // The owner is greyed before a test hook hears of the box, as a user
  // finds it greyed once the box is up.
  kvt::ui::DisabledOwner disabledOwner(owner_);
  const kvt::ui::NestedLoop loop;
  std::optional<int> scripted;
  if (auto hooks = kvt::ui::testHooks(); hooks && hooks->messageBox)
    scripted = hooks->messageBox(shown);

  std::vector<Response> buttons = buttonsOf(style);
  Response escape = escapeAnswer(style);
  int defaultIndex = style.contains(defButton3) ? 2 : style.contains(defButton2) ? 1 : 0;
  auto answer = std::make_shared<Answer>();
  IThread me = IThread::current().createMessageQueue();

  int icon = iconOf(style);
  const bool modal = style.contains(applicationModal) || style.contains(systemModal);
  IString title = title_;
  auto ownerState = owner_ ? owner_->windowState() : nullptr;
  const int serial = shown.serial;
  auto hooks = kvt::ui::testHooks();
  kvt::ui::post([=] {
    auto *box = new QMessageBox(qtIcon(icon), kvt::ui::toQt(title), breakableText(kvt::ui::toQt(text)));
    box->setTextFormat(Qt::PlainText);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) label->setWordWrap(true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setProperty("kvtMessageBox", true);
    std::map<QAbstractButton *, Response> responses;
    QPushButton *scriptedButton = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      QPushButton *b = box->addButton(buttonText(buttons[i]), buttonRole(buttons[i]));
      responses[b] = buttons[i];
      if (static_cast<int>(i) == defaultIndex)
        box->setDefaultButton(b);
      if (buttons[i] == escape)
        box->setEscapeButton(b);
      if (scripted && *scripted == buttons[i])
        scriptedButton = b;
    }
    answer->box = box;
    // A box is at least as wide as its title bar needs: the title in the
    // bold face title bars use, and 160 px for the icon and the buttons.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 160;
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
      grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                    1, grid->columnCount());
    // Without an owner on the screen the box belongs to the window the
    // user works in, and a modal style makes it modal for every frame of
    // the program (greyed, whichever thread owns it), so that the window
    // whose handler showed it takes no second key. With one, it is modal
    // for its owner and the frames that own that.
    QWidget *above = kvt::ui::boxOwner(ownerState);
    const bool ownerShown = ownerState && ownerState->widget && above == ownerState->widget->window();
    kvt::ui::keepAbove(box, above);
    // A scripted box is answered as it appears; greying the frames for that
    // moment would only drop what the test does next in them.
    kvt::ui::holdWhileOpen(box, above,
                           scripted     ? kvt::ui::BoxGreys::none
                           : ownerShown ? kvt::ui::BoxGreys::ownerAndItsOwners
                           : modal      ? kvt::ui::BoxGreys::everyFrame
                                        : kvt::ui::BoxGreys::none);
    QObject::connect(box, &QMessageBox::finished, box, [box, responses, escape, answer, me] {
      auto it = responses.find(box->clickedButton());
      int response = it == responses.end() ? escape : it->second;
      me.postTask([answer, response] {
        answer->response = response;
        answer->done = true;
      });
    });
    box->show();
    if (hooks && hooks->boxShown) {
      unsigned long above = 0;
      if (QWindow *parent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr)
        for (QWidget *top : QApplication::topLevelWidgets())
          if (auto *frame = dynamic_cast<kvt::ui::FrameWidget *>(top); frame && frame->windowHandle() == parent)
            above = frame->state()->handle;
      hooks->boxShown(serial, above, box->width());
    }
    if (scripted) {
      // The scripted answer is given the way a user gives it: a click.
      QPointer<QPushButton> target = scriptedButton;
      int fallback = *scripted;
      QTimer::singleShot(0, box, [box, target, answer, fallback, me] {
        if (target)
          target->click();
        else {
          // An answer that the box does not offer still ends it.
          QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
          box->done(0);
          me.postTask([answer, fallback] {
            answer->response = fallback;
            answer->done = true;
          });
        }
      });
    }
  });

  ICurrentThread &thread = IThread::current();
  bool answered = thread.processMsgsUntil([&] { return answer->done.load(); });
  if (!answered) {
    // A quit or stop ended the wait: the box goes, with its Escape answer.
    kvt::ui::post([answer] {
      if (answer->box)
        answer->box->close();
    });
    answer->response = escape;
  }
  return static_cast<Response>(answer->response.load());
}
