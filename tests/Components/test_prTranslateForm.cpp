// Translation of forms by their string ids: which texts each kind of control takes, in which
// language, and where a walk stops.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "Components/prTranslateForm.h"
#include "Support/msMessageService.h"
#include "Support/msStringTable.h"
#include "qtTestApp.h"

namespace {

// Ids with texts (English part): 28050 "Product Info", 28051 "Version:", 28052 "Building:",
// 28053 "Release:", 28055 "Environment"; 28054 and 28056 have none.
constexpr int32_t kFirst = 28050;
// Lies between two ids that have texts, so a run of consecutive ids can cross a gap and go on
// behind it.
constexpr int32_t kNoEntry = 28054;

// The message language is set through free functions and outlives a test, so the fixture sets it
// before each test and puts it back afterwards.
class TranslateForm : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::EnsureQtApplication();
    Messages::SetMessageLanguageFallback(true);
    Messages::SetMessageLanguage(1);
    // The tests below rest on 28054 and 28056 having no entry. If the string table gained one, the
    // run stops here with a clear cause instead of failing in some caption check.
    ASSERT_EQ(Messages::FindStringEntry(kNoEntry), nullptr);
    ASSERT_EQ(Messages::FindStringEntry(kNoEntry + 2), nullptr);
  }
  void TearDown() override { Messages::SetMessageLanguage(1); }
};

TEST_F(TranslateForm, LabelTakesTheTextOfItsLanguageAndAHintOnlyWhereItHadOne) {
  struct Case {
    int32_t language;
    const char* hintBefore;
    const char* text;  // UTF-8
    const char* hint;
  };
  // The third case has a text to offer but an empty hint before the call, and the hint must stay
  // empty.
  const Case cases[] = {
      {1, "designed hint", "Plug Parameters", "Plug Parameters"},
      {0, "designed hint", "Parâmetros do Plug", "Parâmetros do Plug"},
      {1, "", "Plug Parameters", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Set before the translation, which reads the language current at the call. The cases go 1, 0,
    // 1, so the way back from language 0 is covered too.
    Messages::SetMessageLanguage(c.language);
    // A fresh label for each case, so that no text or hint of the case before can pass for a
    // result.
    QLabel label("designed");
    label.setToolTip(QString::fromUtf8(c.hintBefore));
    SetComponentTag(&label, 30050);
    EXPECT_EQ(TranslateComponent(&label), 0);
    EXPECT_EQ(label.text(), QString::fromUtf8(c.text));
    EXPECT_EQ(label.toolTip(), QString::fromUtf8(c.hint));
  }
}

// Item i takes the id of the tag plus i, and the hint takes the tag plus the item count. With tag
// 28050 and three items, the items use 28050 to 28052 and the hint 28053.
TEST_F(TranslateForm, ComboItemsTakeTheFollowingIdsAndTheHintTheOneAfterThem) {
  QComboBox three;
  three.addItems({"a", "b", "c"});
  three.setToolTip("designed");
  SetComponentTag(&three, kFirst);
  EXPECT_EQ(TranslateComponent(&three), 0);
  EXPECT_EQ(three.itemText(0), "Product Info");
  EXPECT_EQ(three.itemText(1), "Version:");
  EXPECT_EQ(three.itemText(2), "Building:");
  EXPECT_EQ(three.toolTip(), "Release:");

  // An id without text leaves its item as designed; a hint id without text leaves the hint.
  QComboBox four;
  four.addItems({"a", "b", "c", "d"});
  four.setToolTip("designed");
  // Four items use 28050 to 28053, which moves the hint to 28054, an id without text.
  SetComponentTag(&four, kFirst);
  EXPECT_EQ(TranslateComponent(&four), 0);
  EXPECT_EQ(four.itemText(3), "Release:");
  EXPECT_EQ(four.toolTip(), "designed");
  // Now the items use 28051 to 28054 and the hint 28055. The last item still reads "Release:" from
  // the first pass; had the missing text been written, it would be empty.
  SetComponentTag(&four, kFirst + 1);
  EXPECT_EQ(TranslateComponent(&four), 0);
  EXPECT_EQ(four.itemText(3), "Release:");  // kNoEntry: kept
  EXPECT_EQ(four.toolTip(), "Environment");
}

// The caption takes the tag's id, the buttons the ids after it in the order they were created, and
// the hint the one after the last button: 28050, then 28051 and 28052, then 28053.
TEST_F(TranslateForm, RadioGroupHasItsCaptionThenItsItemsThenItsHint) {
  QGroupBox group("designed");
  // This property alone sets the group apart from the plain box below. Without it the hint would
  // take the caption's text.
  group.setProperty(K3V_RADIO_GROUP_PROPERTY, true);
  group.setToolTip("designed");
  auto* first = new QRadioButton("x", &group);
  auto* second = new QRadioButton("y", &group);
  SetComponentTag(&group, kFirst);
  EXPECT_EQ(TranslateComponent(&group), 0);
  EXPECT_EQ(group.title(), "Product Info");
  EXPECT_EQ(first->text(), "Version:");
  EXPECT_EQ(second->text(), "Building:");
  EXPECT_EQ(group.toolTip(), "Release:");

  QGroupBox plain("designed");  // a group box that is no radio group: caption and hint alike
  plain.setToolTip("designed");
  SetComponentTag(&plain, kFirst);
  EXPECT_EQ(TranslateComponent(&plain), 0);
  EXPECT_EQ(plain.title(), "Product Info");
  EXPECT_EQ(plain.toolTip(), "Product Info");
}

// Unlike combo items, which keep their designed text when an id has none, sections and panels are
// blanked.
TEST_F(TranslateForm, HeaderSectionsAndStatusPanelsAreSetEvenWhenTheirTextIsEmpty) {
  QTreeWidget tree;
  tree.setHeaderLabels({"one", "two", "three", "four", "five"});
  QHeaderView* header = tree.header();
  header->setToolTip("designed");
  // Five sections use up 28052 to 28056, so the hint comes from 28057.
  SetComponentTag(header, kFirst + 2);  // 28052, 28053, 28054 (none), 28055, 28056 (none)
  EXPECT_EQ(TranslateComponent(header), 0);
  const QTreeWidgetItem* labels = tree.headerItem();
  EXPECT_EQ(labels->text(0), "Building:");
  EXPECT_EQ(labels->text(1), "Release:");
  EXPECT_EQ(labels->text(2), "");
  EXPECT_EQ(labels->text(3), "Environment");
  EXPECT_EQ(labels->text(4), "");
  EXPECT_EQ(header->toolTip(), "Credits");  // 28057

  QStatusBar status;
  auto* left = new QLabel("left");
  auto* right = new QLabel("right");
  status.addWidget(left);
  status.addWidget(right);
  SetComponentTag(&status, kFirst + 3);  // 28053, 28054 (none)
  EXPECT_EQ(TranslateComponent(&status), 0);
  EXPECT_EQ(left->text(), "Release:");
  EXPECT_EQ(right->text(), "");
  EXPECT_EQ(status.toolTip(), "");  // had none

  // The pass before left "Release:" here. A text that no id supplies shows that the refused call
  // wrote nothing.
  left->setText("kept");
  SetComponentTag(&status, kFirst + 6);  // 28056 has no entry: refused before anything changes
  // The id in the tag itself must have an entry. A gap further along the run, such as 28054 above,
  // only blanks its panel and still returns 0.
  EXPECT_EQ(TranslateComponent(&status), ERR_STRING_NOT_DEFINED);
  EXPECT_EQ(left->text(), "kept");
}

// One call on the dialog has to reach every kind of child, so each of them hangs below the dialog
// in the object tree.
TEST_F(TranslateForm, WindowsTabsMenusAndActionsTakeTheirCaptions) {
  QDialog dialog;
  SetComponentTag(&dialog, kFirst);
  auto* tabs = new QTabWidget(&dialog);
  auto* page = new QWidget;
  tabs->addTab(page, "page");
  tabs->setTabToolTip(0, "designed");
  // The tag sits on the page widget, but its text goes to the caption and the hint of the tab that
  // holds the page.
  SetComponentTag(page, kFirst + 5);  // 28055
  auto* menu = new QMenu("menu", &dialog);
  SetComponentTag(menu, kFirst + 1);
  // QAction makes up a tool tip from its text when none is set, so toolTip() is not empty here
  // although nobody designed a hint.
  QAction* plain = menu->addAction("&Open...");  // Qt's own hint only: counts as empty
  SetComponentTag(plain, kFirst + 2);
  QAction* hinted = menu->addAction("x");
  hinted->setToolTip("designed");
  SetComponentTag(hinted, kFirst + 3);

  EXPECT_EQ(TranslateComponentTree(&dialog), 0);
  EXPECT_EQ(dialog.windowTitle(), "Product Info");
  EXPECT_EQ(tabs->tabText(0), "Environment");
  EXPECT_EQ(tabs->tabToolTip(0), "Environment");
  EXPECT_EQ(menu->title(), "Version:");
  EXPECT_EQ(plain->text(), "Building:");
  EXPECT_EQ(plain->toolTip(), "Building:");  // Qt's default follows the text; none was set
  EXPECT_EQ(hinted->text(), "Release:");
  EXPECT_EQ(hinted->toolTip(), "Release:");
}

// The children are walked in the order they were created, which decides what is translated before
// the stop.
TEST_F(TranslateForm, TreeWalkLeavesLowIdsAloneAndStopsAtAnIdWithoutEntry) {
  QDialog dialog;
  dialog.setWindowTitle("designed");
  auto* untagged = new QPushButton("untagged", &dialog);
  auto* low = new QPushButton("low", &dialog);
  // An id this low is passed over without an error, while 28054 below ends the walk.
  SetComponentTag(low, 10000);
  auto* first = new QPushButton("first", &dialog);
  SetComponentTag(first, kFirst);
  auto* broken = new QPushButton("broken", &dialog);
  SetComponentTag(broken, kNoEntry);
  auto* after = new QPushButton("after", &dialog);
  // This id has a text, so a caption left as it was can only mean that the walk never got here.
  SetComponentTag(after, kFirst + 1);

  // The error comes back without undoing earlier work: the first button keeps its new caption.
  EXPECT_EQ(TranslateComponentTree(&dialog), ERR_STRING_NOT_DEFINED);
  EXPECT_EQ(untagged->text(), "untagged");
  EXPECT_EQ(low->text(), "low");
  EXPECT_EQ(first->text(), "Product Info");
  EXPECT_EQ(broken->text(), "broken");
  EXPECT_EQ(after->text(), "after");  // the walk ended before it
  // The dialog has no tag of its own, which keeps its title but does not keep the walk from its
  // children.
  EXPECT_EQ(dialog.windowTitle(), "designed");
}

}  // namespace
