// Which presses start a guarded command: real key and mouse events through the application
// object, the accessibility interface's press, and calls; time stands still on the press clock.
#include "common/commandguard.h"
#include "common/desktop.h"

#include "support/pressclock.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qelda;
using qelda::test::PressClock;

namespace {

enum class How { Return, Space, Tab, Click, ClickAside, Accessible, Call };

void press(QPushButton* button, How how) {
  switch (how) {
    case How::Return: QTest::keyClick(button, Qt::Key_Return); break;
    case How::Space: QTest::keyClick(button, Qt::Key_Space); break;
    case How::Tab: QTest::keyClick(button, Qt::Key_Tab); break;
    case How::Click: QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10)); break;
    // Farther than the double-click distance from the other click, on the same button.
    case How::ClickAside: QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(60, 10)); break;
    case How::Accessible: {
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
      ASSERT_NE(face, nullptr);
      ASSERT_NE(face->actionInterface(), nullptr);
      face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      break;
    }
    case How::Call: button->click(); break;
  }
}

// A window with two buttons whose commands are guarded, each by a guard of its own (A and B),
// and one that is not (C). Each press counts; A's command may do more (open a box, a window).
struct Window {
  QDialog w;
  QPushButton* a = new QPushButton("A", &w);
  QPushButton* b = new QPushButton("B", &w);
  QPushButton* c = new QPushButton("C", &w);
  CommandGuard guardA, guardB;
  int countA = 0, countB = 0, countC = 0;
  std::function<void()> alsoOnA;

  Window() {
    int y = 0;
    for (QPushButton* button : {a, b, c}) {
      button->setGeometry(0, y, 120, 30);
      button->setAutoDefault(true);
      y += 40;
    }
    guardA.addControls({a});
    guardB.addControls({b});
    QObject::connect(a, &QPushButton::clicked, [this] {
      const CommandGuard::Run run(guardA);
      if (!run) return;
      ++countA;
      if (alsoOnA) alsoOnA();
    });
    QObject::connect(b, &QPushButton::clicked, [this] {
      const CommandGuard::Run run(guardB);
      if (run) ++countB;
    });
    QObject::connect(c, &QPushButton::clicked, [this] { ++countC; });
    w.resize(200, 120);
    w.show();
  }
  QPushButton* button(char name) { return name == 'A' ? a : name == 'B' ? b : c; }
  int count(char name) const { return name == 'A' ? countA : name == 'B' ? countB : countC; }
  int total() const { return countA + countB + countC; }

  // Presses `button` as said; a press through the accessibility interface acts a moment later,
  // once the button's pressed look is over: the toolkit's timer is waited for.
  void step(char name, How how) {
    const int before = total();
    press(button(name), how);
    if (how == How::Accessible) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return total() != before; }, 5000));
    }
  }
};

struct Step {
  qint64 after;  // milliseconds after the step before
  char button;
  How how;
};

// A press is dropped only when it repeats the one before it, and that one acted, within the
// double-click interval: the same key, or the same mouse button near the same place.
TEST(CommandGuard, OnlyARepeatOfThePressThatActedIsDropped) {
  const qint64 soon = QApplication::doubleClickInterval() - 1, late = QApplication::doubleClickInterval();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int a, b, c;
  } cases[] = {
      {"Return twice", {{0, 'A', How::Return}, {soon, 'A', How::Return}}, 1, 0, 0},
      {"Return twice, slowly", {{0, 'A', How::Return}, {late, 'A', How::Return}}, 2, 0, 0},
      {"Return three times", {{0, 'A', How::Return}, {80, 'A', How::Return}, {80, 'A', How::Return}}, 1, 0, 0},
      {"a double click", {{0, 'A', How::Click}, {soon, 'A', How::Click}}, 1, 0, 0},
      {"two slow clicks", {{0, 'A', How::Click}, {late, 'A', How::Click}}, 2, 0, 0},
      {"a click aside", {{0, 'A', How::Click}, {soon, 'A', How::ClickAside}}, 2, 0, 0},
      {"Return, then Space", {{0, 'A', How::Return}, {soon, 'A', How::Space}}, 2, 0, 0},
      {"Return, then a click", {{0, 'A', How::Return}, {soon, 'A', How::Click}}, 2, 0, 0},
      {"a click, then Return", {{0, 'A', How::Click}, {soon, 'A', How::Return}}, 2, 0, 0},
      {"Return, Tab, Return", {{0, 'A', How::Return}, {80, 'A', How::Tab}, {80, 'B', How::Return}}, 1, 1, 0},
      {"Return, then the accessibility press", {{0, 'A', How::Return}, {50, 'A', How::Accessible}}, 2, 0, 0},
      {"Return, then a call", {{0, 'A', How::Return}, {0, 'A', How::Call}}, 2, 0, 0},
      {"accessibility presses", {{0, 'A', How::Accessible}, {0, 'A', How::Accessible}}, 2, 0, 0},
      // A press that started no command acted on nothing: its repeat acts.
      {"Return twice on an unguarded button", {{0, 'C', How::Return}, {80, 'C', How::Return}}, 0, 0, 2},
      {"Return on an unguarded button, then on A", {{0, 'C', How::Return}, {80, 'A', How::Return}}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PressClock clock;
    Window win;
    for (const Step& s : c.steps) {
      clock.pass(s.after);
      win.step(s.button, s.how);
    }
    EXPECT_EQ(win.countA, c.a);
    EXPECT_EQ(win.countB, c.b);
    EXPECT_EQ(win.countC, c.c);
  }
}

// A's command opens a real message box, or a window, that the user closes with Return two
// seconds later; the next press comes 80 ms after that. Return again is dropped, wherever it
// lands (A again, or B of the window behind); any other press acts.
TEST(CommandGuard, TheRepeatOfAPressThatClosedABoxOrWindowIsDropped) {
  enum class Closes { Box, Window };
  struct Case {
    Closes closes;
    char button;
    How how;
    int a, b;
  } cases[] = {
      {Closes::Box, 'A', How::Return, 1, 0},          {Closes::Box, 'A', How::Space, 2, 0},
      {Closes::Box, 'A', How::Click, 2, 0},           {Closes::Box, 'A', How::Accessible, 2, 0},
      {Closes::Window, 'B', How::Return, 1, 0},       {Closes::Window, 'B', How::Accessible, 1, 1},
      {Closes::Window, 'B', How::Click, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.closes) * 100 + int(c.how));
    PressClock clock;
    Window win;
    int closed = 0;
    win.alsoOnA = [&] {
      // Only the first command opens something.
      if (win.countA > 1) return;
      QTimer::singleShot(0, [&] {
        clock.pass(2000);
        QWidget* open = QApplication::activeModalWidget();
        ASSERT_NE(open, nullptr);
        QTest::keyClick(open->focusWidget() ? open->focusWidget() : open, Qt::Key_Return);
        ++closed;
      });
      if (c.closes == Closes::Box) {
        desktop().message(&win.w, "done", "box", Buttons::Ok);
      } else {
        QDialog d(&win.w);
        auto* ok = new QPushButton("OK", &d);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
        d.exec();
      }
    };
    win.step('A', How::Return);
    ASSERT_EQ(closed, 1);
    clock.pass(80);
    win.step(c.button, c.how);
    EXPECT_EQ(win.countA, c.a);
    EXPECT_EQ(win.countB, c.b);
  }
}

}  // namespace
