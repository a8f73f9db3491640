// The colour selection form offscreen: its palette widgets, the code edits in both modes, and the
// answer of Confirm, Cancel and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Components/fmColorSelection.h"
#include "qtTestApp.h"
#include "viewTestKit.h"

namespace {

using viewtest::Click;
using viewtest::SendKey;

TEST(ColorSelectionForm, SwatchesEditsAndModes) {
  TestSupport::EnsureQtApplication();
  TfmColorSelection form(nullptr, QStringLiteral("Color selector panel"));
  EXPECT_EQ(QStringLiteral("Color selector panel"), form.windowTitle());
  EXPECT_EQ(QSize(393, 353), form.size());
  form.Prepare(0x123456);
  form.show();
  QApplication::processEvents();
  // Red is the lowest byte of a colour value: 0x123456 has red 0x56, which is 86.
  EXPECT_EQ(QStringLiteral("86"), form.CodeEdit(0)->text());
  EXPECT_EQ(0x123456, form.SelectedShape()->Color());

  ASSERT_TRUE(viewtest::Grab(form).save(viewtest::ScreenshotFolder() + "/color-selection.png"));

  Click(form.Swatch(0), QPoint(5, 5));
  // The first swatch is a pure dark red: 0x4D in the low byte, shown as 77 in the red edit.
  EXPECT_EQ(0x00004D, form.State().Selected());
  EXPECT_TRUE(form.Swatch(0)->Framed());
  EXPECT_EQ(QSize(19, 19), form.Swatch(0)->size());
  EXPECT_EQ(QStringLiteral("77"), form.CodeEdit(0)->text());
  Click(form.Swatch(1), QPoint(5, 5));
  EXPECT_FALSE(form.Swatch(0)->Framed());
  // Choosing another swatch takes the frame off the first, which grows back from 19 to 20 pixels a
  // side.
  EXPECT_EQ(QSize(20, 20), form.Swatch(0)->size());

  // Typing rewrites the choice, not the edit being typed in.
  form.CodeEdit(0)->setText(QStringLiteral("300"));
  EXPECT_EQ(QStringLiteral("300"), form.CodeEdit(0)->text());
  // A number above 255 keeps only its low byte: 300 - 256 = 44. The edit still shows 300, so text
  // and choice differ here.
  EXPECT_EQ(44, ColorRed(form.State().Selected()));

  form.ModeButton(CODE_HTML)->click();
  EXPECT_EQ(CODE_HTML, form.State().Mode());
  EXPECT_FALSE(form.CodeEdit(1)->isVisible());
  EXPECT_EQ(60, form.CodeEdit(0)->width());
  EXPECT_EQ(QString::fromStdString(HtmlCodeText(form.State().Selected())), form.CodeEdit(0)->text());
  EXPECT_EQ(QStringLiteral("(FFFFFF)"), form.Swatch(207)->toolTip());
  form.CodeEdit(0)->setText(QStringLiteral("FF8000"));
  // HTML codes put red first, while the stored value has it in the low byte. FF8000 is red FF,
  // green 80, blue 00 and so becomes 0x0080FF; back in RGB mode the green edit shows 0x80 as 128.
  EXPECT_EQ(0x0080FF, form.State().Selected());
  form.ModeButton(CODE_RGB)->click();
  EXPECT_EQ(QStringLiteral("(255.255.255)"), form.Swatch(207)->toolTip());
  EXPECT_EQ(QStringLiteral("128"), form.CodeEdit(1)->text());
}

TEST(ColorSelectionForm, ConfirmGivesTheChoiceAndCancelOrEscGivesNothing) {
  TestSupport::EnsureQtApplication();
  // The endings are 0 for Confirm, 1 for Cancel and 2 for the Escape key, each on a fresh form.
  for (int ending = 0; ending < 3; ++ending) {
    TfmColorSelection form(nullptr, QString());
    form.Prepare(0x0000FF);
    form.show();
    Click(form.Swatch(207), QPoint(5, 5));
    if (ending == 0) form.ConfirmButton()->click();
    if (ending == 1) form.CancelButton()->click();
    if (ending == 2) SendKey(&form, Qt::Key_Escape);
    EXPECT_EQ(ending == 0 ? QDialog::Accepted : QDialog::Rejected, form.result()) << ending;
    // The state keeps the clicked white after a cancel too, and the initial colour stays
    // untouched. Only the dialog result tells whether the choice counts, so a caller must check it
    // before reading the selection.
    EXPECT_EQ(0xFFFFFF, form.State().Selected());
    EXPECT_EQ(0x0000FF, form.State().Initial());
  }
}

}  // namespace
