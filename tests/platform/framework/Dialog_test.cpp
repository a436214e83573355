// Dialogs from templates, message boxes and the file dialog's filter.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/framework/MessageBox.h"
#include "platform/framework/MiniApp.h"
#include "platform/framework/QtTestApp.h"

namespace {

using namespace mini;

// Each test installs the mini application's resources so that templates, strings and toolbars are
// looked up by id there. TearDown reinstalls whatever set was active before.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    previous = AfxSetResources(&Resources());
  }
  void TearDown() override { AfxSetResources(previous); }
  const CResourceSet* previous = nullptr;
};

TEST_F(DialogTest, TemplateBecomesAWindowInDialogUnits) {
  CDialog dialog(kResourceId);
  // CreateIndirect builds a modeless window from the template without running a modal loop.
  ASSERT_TRUE(dialog.CreateIndirect());
  QDialog* widget = dialog.GetDialogWidget();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->windowTitle(), "Mini");
  const CSize units = dialog.GetBaseUnits();
  ASSERT_GT(units.cx, 0);
  ASSERT_GT(units.cy, 0);
  // Dialog units scale by the base units with rounding: x by units.cx/4 and y by units.cy/8,
  // adding half the divisor before dividing. For example, with units.cx = 7 the width is
  // (1820+2)/4 = 455, and with units.cy = 16 the height is (1136+4)/8 = 142.
  EXPECT_EQ(widget->width(), (260 * units.cx + 2) / 4);
  EXPECT_EQ(widget->height(), (71 * units.cy + 4) / 8);

  auto* ok = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  // The button's rectangle goes through the same mapping, so the expectation comes from
  // MapDialogRect rather than fixed pixel values.
  const CRect okRect = dialog.MapDialogRect(CRect(105, 50, 155, 64));
  EXPECT_EQ(ok->geometry(), QRect(okRect.left, okRect.top, okRect.Width(), okRect.Height()));

  QStringList texts;
  for (QLabel* label : widget->findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("Mini (version 1.0)"));
  EXPECT_TRUE(texts.contains("Second line"));
  dialog.DestroyWindow();
}

TEST_F(DialogTest, DoModalEndsWithTheButtonPressed) {
  CDialog dialog(kResourceId);
  // A zero-delay timer fires only once DoModal's event loop is running, so the click reaches the
  // live modal dialog.
  QTimer::singleShot(0, [&dialog] {
    if (auto* ok = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK))) {
      ok->click();
    }
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(dialog.IsWindow()) << "the window goes when the dialog ends";

  CDialog escaped(kResourceId);
  QTimer::singleShot(0, [&escaped] { escaped.GetDialogWidget()->reject(); });
  // Rejecting the dialog widget ends DoModal with IDCANCEL.
  EXPECT_EQ(escaped.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, MissingTemplateFails) {
  // An id with no template makes DoModal return -1 and leaves no window behind.
  CDialog dialog(999);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.IsWindow());
}

TEST_F(DialogTest, MessageBoxesGoToTheInstalledHandler) {
  std::vector<std::pair<std::string, UINT>> shown;
  // While a handler is installed, no box appears. The handler receives the text and type, and its
  // return value becomes AfxMessageBox's result. A numeric argument is first looked up as a string
  // resource.
  AfxSetMessageBoxHandler([&](const std::string& text, UINT type) {
    shown.emplace_back(text, type);
    return IDNO;
  });
  EXPECT_EQ(AfxMessageBox("plain", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(AfxMessageBox(7u, MB_OK), IDNO);
  EXPECT_EQ(AfxMessageBox(8u), IDNO);  // no such string: an empty message
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], std::make_pair(std::string("plain"), MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(shown[1].first, "Seven");
  EXPECT_EQ(shown[2].first, "");
  // An empty handler restores real message boxes for the tests that follow.
  AfxSetMessageBoxHandler({});
}

TEST_F(DialogTest, RealMessageBoxAnswersWithTheButtonClicked) {
  // Clicks the button reading "No" in whatever modal box is up, so the test answers the box
  // instead of waiting for a user.
  QTimer::singleShot(0, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->text().contains("No")) {
          button->click();
        }
      }
    }
  });
  EXPECT_EQ(AfxMessageBox("Really?", MB_YESNO), IDNO);
}

// The kernel's messages for the user, from start-up on, become message boxes titled with their
// caption once the framework shows them.
TEST_F(DialogTest, KernelMessagesBecomeMessageBoxesWithTheirCaption) {
  // With the presenter cleared, the next message is held rather than shown. Stderr is captured
  // around the call only to keep its output out of the test log.
  MessageBoxPresenter before = SetMessageBoxPresenter(nullptr);
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "said during start-up", "NewHeap", MB_ICONERROR | 0x2000);
  testing::internal::GetCapturedStderr();
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };
  std::vector<Box> boxes;
  QTimer answer;
  // Polls every 5 ms for a modal QMessageBox, records its title, text and icon, and clicks OK.
  // This serves both the held message and the one given later.
  QObject::connect(&answer, &QTimer::timeout, [&boxes] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back({box->windowTitle(), box->text(), box->icon()});
      box->button(QMessageBox::Ok)->click();
    }
  });
  answer.start(5);
  // Shows the message held so far, then leaves later messages to be shown as boxes. It returns the
  // presenter it replaced, which is null here because of the clearing above.
  MessageBoxPresenter replaced = AfxShowKernelMessages();
  ASSERT_EQ(boxes.size(), 1u) << "the message held since start-up";
  EXPECT_EQ(MessageBoxA(nullptr, "Error! Twice", "NewHeap", MB_ICONERROR), IDOK);
  answer.stop();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "NewHeap");
  EXPECT_EQ(boxes[0].text, "said during start-up");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[1].text, "Error! Twice");
  // A handler answers in the boxes' place, as for the framework's own message boxes.
  std::vector<std::string> answered;
  AfxSetMessageBoxHandler([&answered](const std::string& text, UINT) {
    answered.push_back(text);
    return IDOK;
  });
  MessageBoxA(nullptr, "answered", "NewHeap", MB_ICONERROR);
  AfxSetMessageBoxHandler({});
  EXPECT_EQ(answered, std::vector<std::string>{"answered"});
  EXPECT_EQ(replaced, nullptr);
  // Puts back the presenter that was active before the test.
  SetMessageBoxPresenter(before);
}

TEST_F(DialogTest, FileFilterTranslatesToQtForm) {
  struct Case {
    const char* filter;
    const char* qt;
  };
  // Filters are "name|patterns|" pairs ending in "||". Each pair becomes "name (patterns)" with
  // semicolons turned into spaces, and pairs are joined by ";;". A pair with an empty name is
  // dropped, and a name without patterns gives empty parentheses.
  const Case cases[] = {
      {"All Files (*)|*||", "All Files (*)"},
      {"Pictures|*.bmp;*.jpg|All|*||", "Pictures (*.bmp *.jpg);;All (*)"},
      {"", ""},
      {"|*.x||", ""},
      {"Broken|", "Broken ()"},
  };
  for (const Case& c : cases) {
    CFileDialog dialog(TRUE, nullptr, nullptr, 0, c.filter);
    EXPECT_EQ(dialog.GetQtFilter(), c.qt) << c.filter;
  }
}

}  // namespace
