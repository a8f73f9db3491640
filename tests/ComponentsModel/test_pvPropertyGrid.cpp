// The property grid without its widget: the row model (grouping, hiding, counting), navigation
// and scrolling, clicks and column sizing, the layout, and the three commit paths with their
// refusals, through a fake widget and a grid that records what it is asked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Components/Model/pvPropertyGrid.h"
#include "Support/msMessageService.h"
#include "gridFakes.h"

namespace {

using gridtest::TFakeView;

// The tests run the grid's logic against a fake view that records what is shown, placed and
// focused, and this subclass records the calls the grid makes back to its owner. Rows hold
// pointers to the fixture's variables, so a commit can be followed from the typed text, through
// the check, into the variable and on to the announcement. Most tests add rows, attach the view,
// select a field and then send keys, clicks or editor events. The allow flag gives the verdict on
// each commit, and onCheck lets a test change the grid in the middle of one.
class TTestGrid : public TPropertyGrid {
 public:
  // The verdict is set before onCheck runs, so the hook can rebuild the rows while the commit
  // still counts as allowed.
  void CheckCommit(int32_t fieldId, bool& ok) override {
    checks.push_back(fieldId);
    ok = allow;
    if (onCheck) onCheck();
  }
  void ValueCommitted(int32_t fieldId) override { committed.push_back(fieldId); }
  void RowButtonClicked(int32_t fieldId) override { buttons.push_back(fieldId); }
  // The code is stored as it is at the time of the call, so a 0 in the record means the key was
  // consumed before it got here.
  void RowKeyDown(TKeyCode& key, TShiftState) override { keys.push_back(key); }

  std::vector<int32_t> checks, committed, buttons;
  std::vector<TKeyCode> keys;
  bool allow = true;
  std::function<void()> onCheck;
};

// Field ids of the standard page.
enum : int32_t {
  HEADER = 10,  // group row
  ENABLE = 11,  // MAIN_GROUP list
  INFO = 12,    // GROUP_ITEM list
  STATUS = 13,  // GROUP_ITEM list
  SIZE = 14,    // integer 1 to 50
  MAC = 15,     // READ_ONLY string
  NAME = 16,    // text of at most 8
  SECRET = 17,  // password of at most 8
  LATER = 18,   // ROW_HIDDEN string
};

struct GridFixture : ::testing::Test {
  GridFixture() {
    // The fixture is built anew for each test, so captions taken from message texts do not depend
    // on a language set by an earlier test.
    Messages::SetMessageLanguage(1);
    yesNo.Add("No");
    yesNo.Add("Yes");
  }
  // Many expectations rest on this order. With the ENABLE group collapsed, the grid rows are
  // HEADER 1, ENABLE 2, SIZE 3, MAC 4, NAME 5 and SECRET 6; grid row 0 is the title.
  void AddStandardRows() {
    grid.AddGroupRow(HEADER, 0, "Header");
    grid.AddListRow(ENABLE, &yesNo, &enable, MAIN_GROUP, "Enable");
    grid.AddListRow(INFO, &yesNo, &info, GROUP_ITEM, "Info");
    grid.AddListRow(STATUS, &yesNo, &status, GROUP_ITEM, "Status");
    grid.AddIntegerRow(SIZE, 1, 50, &size, 0, "Size");
    grid.AddStringRow(MAC, &mac, READ_ONLY, "MAC");
    grid.AddTextRow(NAME, 8, name, 0, "Name");
    grid.AddTextRow(SECRET, 8, secret, PASSWORD, "Secret");
    grid.AddStringRow(LATER, &later, ROW_HIDDEN, "Later");
  }
  // The field ids of the shown rows, in grid order.
  std::vector<int32_t> Shown() const {
    std::vector<int32_t> ids;
    // Counting starts at 1, below the title, and stops at the first grid row without a row object.
    // RowCount would not do as a limit, since it stays at 2 even when no row is shown.
    for (int n = 1; const TPropEditorField* row = grid.RowAtGridRow(n); ++n) ids.push_back(row->fieldId);
    return ids;
  }
  // The current row is the one that holds the editor, which can be none even while a grid row is
  // selected; -1 stands for that.
  int32_t CurrentId() const { return grid.CurrentRow() != nullptr ? grid.CurrentRow()->fieldId : -1; }
  int GridRowOfField(int32_t id) const {
    int index = 0;
    return grid.GridRowOf(grid.FindRow(id, index));
  }
  // The y of the middle of grid row n.
  int RowY(int n) const { return grid.CellRect(1, n).top + grid.DefaultRowHeight() / 2; }
  int ValueX() const { return grid.ColWidth(0) + 20; }
  // Goes through the grid's handler for the edit's keys, so one call covers accepting, checking,
  // storing and moving on.
  void PressEnterInEdit() {
    char ch = '\r';
    grid.EditKeyPress(ch);
  }

  TTestGrid grid;
  TFakeView view;
  TStringList yesNo;
  // The start values matter: size lies inside its range of 1 to 50, and enable and info are valid
  // line indexes of yesNo.
  int32_t enable = 1, info = 1, status = 0, size = 10;
  std::string mac = "00-11-22-33-44-55", later = "later";
  // Eight characters plus the terminating zero, matching the limit of 8 that the rows are added
  // with.
  char name[9] = "plug";
  char secret[9] = "s3cret";
};

// --- The row model.

TEST_F(GridFixture, GroupsStartCollapsedAndHiddenRowsAreNotCounted) {
  AddStandardRows();
  EXPECT_EQ((std::vector<int32_t>{HEADER, ENABLE, SIZE, MAC, NAME, SECRET}), Shown());
  // Of nine rows added, INFO and STATUS sit in a collapsed group and LATER is hidden, which leaves
  // six plus the title.
  EXPECT_EQ(7, grid.RowCount());

  grid.ToggleGroup(ENABLE, true);
  EXPECT_EQ((std::vector<int32_t>{HEADER, ENABLE, INFO, STATUS, SIZE, MAC, NAME, SECRET}), Shown());
  EXPECT_EQ(0, grid.SetFieldVisible(LATER, true));
  // The open group adds two rows and LATER one: nine shown rows plus the title.
  EXPECT_EQ(10, grid.RowCount());
  EXPECT_EQ(0, grid.SetFieldVisible(LATER, true));  // already shown: nothing changes
  EXPECT_EQ(10, grid.RowCount());
  grid.ToggleGroup(ENABLE, false);
  EXPECT_EQ((std::vector<int32_t>{HEADER, ENABLE, SIZE, MAC, NAME, SECRET, LATER}), Shown());

  EXPECT_EQ(PG_INVALID_FIELD, grid.SetFieldVisible(99, true));
  EXPECT_EQ(PG_INVALID_FIELD, grid.SetRowFlag(99, false, ROW_HIDDEN));
  grid.ToggleGroup(SIZE, true);  // no MAIN_GROUP: nothing changes
  EXPECT_EQ(8, grid.RowCount());
}

// A member belongs to the nearest MAIN_GROUP row above it and is shown while that group is open;
// with no group above it, it is simply shown. The hidden flag is a separate condition, so row 5
// needs both its flag cleared and its group opened.
TEST_F(GridFixture, GroupMembershipRules) {
  int32_t v = 0;
  grid.AddListRow(1, &yesNo, &v, GROUP_ITEM, "member before any group");
  grid.AddListRow(2, &yesNo, &v, MAIN_GROUP | GROUP_EXPANDED, "open group");
  grid.AddListRow(3, &yesNo, &v, GROUP_ITEM, "member of the open group");
  grid.AddListRow(4, &yesNo, &v, MAIN_GROUP, "closed group");
  grid.AddListRow(5, &yesNo, &v, GROUP_ITEM | ROW_HIDDEN, "hidden member of the closed group");
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), Shown());
  // Shown later, the member still respects its collapsed group; the group brings it out.
  EXPECT_EQ(0, grid.SetFieldVisible(5, true));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), Shown());
  grid.ToggleGroup(4, true);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), Shown());
}

// The row count does not fall below 2, so grid row 1 can exist with no row object behind it. Code
// that walks the grid rows must expect a null row there.
TEST_F(GridFixture, AGridOfHiddenRowsKeepsTheTitleAndOneRow) {
  grid.AddStringRow(1, &mac, ROW_HIDDEN, "a");
  grid.AddStringRow(2, &mac, ROW_HIDDEN, "b");
  EXPECT_EQ(2, grid.RowCount());
  EXPECT_EQ(0, grid.ShownRowCount());
  grid.AddStringRow(3, &mac, 0, "c");
  EXPECT_EQ(0, grid.SetFieldVisible(3, false));
  EXPECT_EQ(2, grid.RowCount());
  EXPECT_EQ(nullptr, grid.RowAtGridRow(1));
  grid.ClearRows();
  EXPECT_EQ(2, grid.RowCount());
  EXPECT_TRUE(grid.Rows().empty());
}

TEST_F(GridFixture, RowsAndGridRowsAndFieldIds) {
  AddStandardRows();
  int index = 0;
  EXPECT_EQ(3, GridRowOfField(SIZE));
  EXPECT_EQ(nullptr, grid.FindRow(99, index));
  // A failed search also sets the index to -1, so the 0 from the declaration does not pass for a
  // hit on the first row.
  EXPECT_EQ(-1, index);
  TPropEditorField stranger;
  EXPECT_EQ(-1, grid.GridRowOf(&stranger));
  // A row added with field id 0 is known by its index instead: the nine standard rows take 0 to 8,
  // so this one is 9.
  grid.AddStringRow(0, &mac, 0, "no id");
  EXPECT_EQ(9, grid.FieldIdOf(grid.Rows().back().get()));  // its index in rows
  EXPECT_EQ(SIZE, grid.FieldIdOf(grid.FindRow(SIZE, index)));
  EXPECT_EQ("MAC", grid.FindRow(MAC, index)->caption);
  grid.AddStringRow(4711, &mac, 0, nullptr);  // no caption: the field id's message text
  EXPECT_EQ(Messages::GetMessageTextCurrent(4711), grid.Rows().back()->caption);
}

// --- Navigation.

TEST_F(GridFixture, DownAndUpSkipReadOnlyAndGroupRowsAndStopAtTheEnds) {
  AddStandardRows();
  view.Attach(grid);
  ASSERT_TRUE(grid.SelectField(ENABLE));
  bool moved = false;
  // INFO and STATUS are passed over as well, because their group is collapsed. The last entry
  // repeats SECRET: at the end the selection stays and moved comes back false.
  const int32_t down[] = {SIZE, NAME, SECRET, SECRET};  // MAC is read-only; SECRET is the last
  for (int32_t expected : down) {
    grid.SelectNextRow(moved);
    EXPECT_EQ(expected, CurrentId());
  }
  EXPECT_FALSE(moved);
  const int32_t up[] = {NAME, SIZE, ENABLE, ENABLE};  // HEADER is a group row
  for (int32_t expected : up) {
    grid.SelectPreviousRow(moved);
    EXPECT_EQ(expected, CurrentId());
  }
  EXPECT_FALSE(moved);
}

TEST_F(GridFixture, MovingPastTheVisibleRowsScrollsThem) {
  std::vector<int32_t> values(30, 0);
  // Both bounds are 0, which means no range; other tests store a 7 in rows added this way.
  for (int i = 0; i < 30; ++i) grid.AddIntegerRow(100 + i, 0, 0, &values[static_cast<size_t>(i)], 0, "row");
  // The title takes 21 pixels and each row 22, so this height of 131 holds exactly five rows.
  view.Attach(grid, 300, 21 + 5 * 22);  // five rows fit
  EXPECT_EQ(5, grid.VisibleRowCount());
  // With 30 rows and 5 visible, the last page starts at 30 - 5 + 1 = 26.
  EXPECT_EQ(26, grid.MaxTopRow());
  // Field 104 is grid row 5, the last visible one, so the next step down has to scroll.
  ASSERT_TRUE(grid.SelectField(104));
  bool moved = false;
  grid.SelectNextRow(moved);
  EXPECT_EQ(6, grid.SelectedRow());
  // The grid scrolls just far enough: rows 2 to 6 are now visible, and the edit must sit on the
  // new position of row 6.
  EXPECT_EQ(2, grid.TopRow());
  EXPECT_EQ(grid.CellRect(1, 6).top, view.rects[static_cast<int>(TInPlaceEditor::EDIT)].top);
  // Four steps up go from row 6 to row 2, still inside the visible rows, so the top stays. The
  // step after it reaches row 1 and scrolls.
  for (int i = 0; i < 4; ++i) grid.SelectPreviousRow(moved);
  EXPECT_EQ(2, grid.SelectedRow());
  EXPECT_EQ(2, grid.TopRow());
  grid.SelectPreviousRow(moved);
  EXPECT_EQ(1, grid.TopRow());

  // Page keys of the grid move a page at a time.
  TKeyCode key = VirtualKey::NEXT;
  // A page is the five visible rows, so row 1 leads to row 6, and the top again moves only as far
  // as needed.
  grid.KeyDown(key, 0);
  EXPECT_EQ(6, grid.SelectedRow());
  EXPECT_EQ(2, grid.TopRow());
  key = VirtualKey::END;
  grid.KeyDown(key, SS_CTRL);
  EXPECT_EQ(30, grid.SelectedRow());
  EXPECT_EQ(26, grid.TopRow());
}

TEST_F(GridFixture, KeysOfTheGridMoveOnceAndReachRowKeyDown) {
  AddStandardRows();
  view.Attach(grid);
  std::vector<TKeyCode> onKey;
  grid.OnKey = [&](TKeyCode& key, TShiftState) { onKey.push_back(key); };
  ASSERT_TRUE(grid.SelectField(SIZE));
  // Return moves on like Down: from SIZE it passes the read-only MAC and lands on NAME.
  TKeyCode key = VirtualKey::RETURN;
  grid.KeyDown(key, 0);
  EXPECT_EQ(NAME, CurrentId());
  key = VirtualKey::UP;
  grid.KeyDown(key, 0);
  EXPECT_EQ(SIZE, CurrentId());
  key = 'Q';
  grid.KeyDown(key, 0);
  EXPECT_EQ((std::vector<TKeyCode>{0, 0, 'Q'}), grid.keys);  // moving keys arrive consumed
  EXPECT_EQ(grid.keys, onKey);
  // An editor's keys reach RowKeyDown and OnKey first, unconsumed.
  key = VirtualKey::DOWN;
  grid.EditKeyDown(key, 0);
  EXPECT_EQ(VirtualKey::DOWN, grid.keys.back());
  EXPECT_EQ(NAME, CurrentId());
}

TEST_F(GridFixture, CollapsingAGroupMovesTheEditorOffItsMembers) {
  const struct {
    int32_t groupFlags;  // of the MAIN_GROUP row
    bool previousOnly;   // no editable row after the group
    int32_t expected;
  } cases[] = {
      {MAIN_GROUP | GROUP_EXPANDED, false, ENABLE},            // the group row takes it
      {MAIN_GROUP | GROUP_EXPANDED | READ_ONLY, false, SIZE},  // else the next editable row
      {MAIN_GROUP | GROUP_EXPANDED | READ_ONLY, true, NAME},   // else the previous one
  };
  for (const auto& c : cases) {
    // The three cases share one grid, so the rows are rebuilt for each; the field ids repeat but
    // the row objects are new.
    grid.ClearRows();
    if (c.previousOnly) grid.AddTextRow(NAME, 8, name, 0, "Name");
    grid.AddListRow(ENABLE, &yesNo, &enable, c.groupFlags, "Enable");
    grid.AddListRow(INFO, &yesNo, &info, GROUP_ITEM, "Info");
    if (!c.previousOnly) grid.AddIntegerRow(SIZE, 1, 50, &size, 0, "Size");
    view.Attach(grid);
    ASSERT_TRUE(grid.SelectField(INFO));
    grid.ToggleGroup(ENABLE, false);
    EXPECT_EQ(c.expected, CurrentId());
    // The selected grid row must be worked out again after the collapse: in the second case SIZE
    // moves up from grid row 3 to 2 once INFO is gone.
    EXPECT_EQ(GridRowOfField(c.expected), grid.SelectedRow());
  }
}

// --- Clicks, sizing and layout.

TEST_F(GridFixture, ClicksSelectValueCellsAndToggleExpanders) {
  AddStandardRows();
  view.Attach(grid);
  grid.MouseDown(ValueX(), RowY(GridRowOfField(SIZE)));
  EXPECT_EQ(SIZE, CurrentId());
  EXPECT_TRUE(view.Shown(TInPlaceEditor::EDIT));
  EXPECT_EQ(static_cast<int>(TInPlaceEditor::EDIT), view.focus);
  EXPECT_EQ("10", view.edit.text);

  // Refused: read-only, group and caption cells leave the selection and the editor where they were.
  for (int32_t id : {MAC, HEADER, NAME}) {
    // The caption cell is hit at x 30, inside column 0. It is refused because of its column,
    // although NAME itself is editable.
    grid.MouseDown(id == NAME ? 30 : ValueX(), RowY(GridRowOfField(id)));
    EXPECT_EQ(SIZE, CurrentId()) << id;
    EXPECT_EQ(GridRowOfField(SIZE), grid.SelectedRow()) << id;
    EXPECT_TRUE(view.Shown(TInPlaceEditor::EDIT)) << id;
  }

  // The expander box of the MAIN_GROUP row, and just beside it.
  const int n = GridRowOfField(ENABLE);
  // The y of the box follows from the row number: ENABLE is grid row 2, so with rows of 21 pixels
  // and a line of 1 it is 22 * 2 + 6 = 50.
  const int boxTop = (grid.DefaultRowHeight() + 1) * n + 6;
  // The four clicks mark out the box: x 15 and y 13 below its top miss, while x 8 and the corner
  // at x 2 hit. A hit opens the group from 7 to 9 grid rows or closes it again.
  grid.MouseDown(15, boxTop + 6);
  EXPECT_EQ(7, grid.RowCount());
  grid.MouseDown(8, boxTop + 6);
  EXPECT_EQ(9, grid.RowCount());
  grid.MouseDown(8, boxTop + 13);
  EXPECT_EQ(9, grid.RowCount());
  grid.MouseDown(2, boxTop);
  EXPECT_EQ(7, grid.RowCount());
  grid.MouseDown(ValueX(), grid.CellRect(1, grid.RowCount() - 1).bottom + 10);  // below the rows
  EXPECT_EQ(SIZE, CurrentId());
}

TEST_F(GridFixture, ColumnZeroIsSizedInTheTitleRowAndNeverNarrowerThan80) {
  AddStandardRows();
  view.Attach(grid, 400, 300);
  grid.SetNameColumnWidth(210);
  EXPECT_EQ(210, grid.ColWidth(0));
  // The value column takes the client width that is left, less two pixels: 400 - 210 - 2 = 188.
  EXPECT_EQ(400 - 210 - 2, grid.ColWidth(1));
  EXPECT_FALSE(grid.IsColumnSizingSpot(210, RowY(1)));  // not below the title row
  // The spot lies one pixel right of the column width, and dragging keeps that offset: the pointer
  // at 151 gives a width of 150.
  ASSERT_TRUE(grid.IsColumnSizingSpot(211, 5));
  grid.MouseDown(211, 5);
  grid.MouseMove(151, 5);
  EXPECT_EQ(150, grid.ColWidth(0));
  // The release still counts as a move. It would give a width of 30, which is raised to 80, and
  // sizing ends with it.
  grid.MouseUp(31, 5);
  EXPECT_EQ(80, grid.ColWidth(0));
  EXPECT_FALSE(grid.IsSizingColumn());
  grid.SetNameColumnWidth(10);
  EXPECT_EQ(80, grid.ColWidth(0));
}

TEST_F(GridFixture, TheLayoutFollowsTheValueColumn) {
  AddStandardRows();
  view.Attach(grid, 400, 300);
  ASSERT_TRUE(grid.SelectField(SIZE));
  grid.SetClientSize(500, 300);
  const TGridRect cell = grid.CellRect(1, grid.SelectedRow());
  // No width was set here, so column 0 has its 80 pixels and the value column gets 500 - 80 - 2 =
  // 418.
  EXPECT_EQ(500 - 80 - 2, grid.ColWidth(1));
  EXPECT_EQ(cell.left, view.rects[static_cast<int>(TInPlaceEditor::EDIT)].left);
  EXPECT_EQ(cell.right, view.rects[static_cast<int>(TInPlaceEditor::EDIT)].right);
  // The button is placed along with the others although a SIZE row shows the edit, so its position
  // is right before it is needed.
  EXPECT_EQ(cell.right - TPropertyGrid::BUTTON_WIDTH,
            view.rects[static_cast<int>(TInPlaceEditor::BUTTON)].left);
}

// --- Placing editors.

TEST_F(GridFixture, EachRowTypeGetsItsEditor) {
  double real = 0.5;
  int32_t flag = 7, color = 0xFF;
  std::string action = "click";
  grid.AddTextRow(1, 8, name, 0, "text");
  grid.AddIntegerRow(2, 0, 0, &size, HEX_VIEW, "hex");
  grid.AddRealRow(3, &real, 0, 0, 0, "real");
  grid.AddBooleanRow(4, "No", "Yes", &flag, 0, "bool");
  grid.AddColorRow(5, &color, 0, "colour");
  grid.AddActionRow(6, &action, 0, "action");
  grid.AddListRow(7, nullptr, &enable, 0, "list without lines");
  view.Attach(grid);
  const struct {
    int32_t id;
    TInPlaceEditor editor;
    std::string text;
    int maxLength;
  } cases[] = {
      {1, TInPlaceEditor::EDIT, "plug", 8}, {2, TInPlaceEditor::EDIT, "A", 0},
      {3, TInPlaceEditor::EDIT, "0.5", 0},  {4, TInPlaceEditor::LIST, "", 0},
      {5, TInPlaceEditor::BUTTON, "", 0},   {6, TInPlaceEditor::BUTTON, "", 0},
      {7, TInPlaceEditor::LIST, "", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(grid.SelectField(c.id)) << c.id;
    // Checks all three editors, so an editor left over from the row selected before would fail the
    // case.
    for (TInPlaceEditor e : {TInPlaceEditor::LIST, TInPlaceEditor::EDIT, TInPlaceEditor::BUTTON})
      EXPECT_EQ(e == c.editor, view.Shown(e)) << c.id;
    if (c.editor == TInPlaceEditor::EDIT) {
      EXPECT_EQ(c.text, view.edit.text) << c.id;
      EXPECT_EQ(c.maxLength, view.edit.maxLength) << c.id;
    }
  }
  ASSERT_TRUE(grid.SelectField(4));
  EXPECT_EQ((std::vector<std::string>{"No", "Yes"}), view.list.lines);
  EXPECT_EQ(1, view.list.index);  // 7 is true
  ASSERT_TRUE(grid.SelectField(7));
  // The list control still held "No" and "Yes" from row 4. A row without lines must empty it, or
  // choices of another row would be offered.
  EXPECT_TRUE(view.list.lines.empty());
  EXPECT_EQ(-1, view.list.index);
  const TGridRect cell = grid.CellRect(1, 5);
  ASSERT_TRUE(grid.SelectField(5));
  // The button sits at the right end of the cell, 30 pixels wide and 19 high, inside the cell's
  // edges.
  EXPECT_EQ((TGridRect{cell.right - 31, cell.top + 1, cell.right - 1, cell.top + 20}),
            view.rects[static_cast<int>(TInPlaceEditor::BUTTON)]);
  EXPECT_TRUE(view.buttonEnabled);
  grid.FocusActiveEditor();
  EXPECT_EQ(TFakeView::FOCUS_GRID, view.focus);  // the button takes no focus
}

// The edit starts empty instead of showing the stored secret. An empty, unmodified edit must then
// mean no change; otherwise passing through the row with Enter would wipe the password.
TEST_F(GridFixture, APasswordRowNeverLoadsItsValueIntoTheEdit) {
  AddStandardRows();
  view.Attach(grid);
  ASSERT_TRUE(grid.SelectField(SECRET));
  EXPECT_EQ("", view.edit.text);
  EXPECT_TRUE(view.edit.password);
  EXPECT_EQ(8, view.edit.maxLength);
  PressEnterInEdit();  // nothing typed: nothing stored
  EXPECT_STREQ("s3cret", secret);
  EXPECT_TRUE(grid.checks.empty());

  ASSERT_TRUE(grid.SelectField(SECRET));
  grid.allow = false;
  view.edit.Type("guess");
  PressEnterInEdit();
  EXPECT_STREQ("s3cret", secret);
  EXPECT_EQ("", view.edit.text);  // still masked and empty
  EXPECT_TRUE(view.edit.password);
  grid.allow = true;
  view.edit.Type("new");
  PressEnterInEdit();
  EXPECT_STREQ("new", secret);
  EXPECT_TRUE(grid.editedText.empty());  // the typed secret is not kept
}

TEST_F(GridFixture, WithoutAParentWindowNothingIsPlaced) {
  AddStandardRows();
  view.Attach(grid);
  view.parented = false;
  // True here does not mean that an editor is on the screen. CurrentRow tells that, and it stays
  // null until there is a parent window.
  EXPECT_TRUE(grid.PlaceEditor(GridRowOfField(SIZE)));
  EXPECT_FALSE(grid.FocusEditor(GridRowOfField(SIZE)));
  EXPECT_EQ(nullptr, grid.CurrentRow());
  EXPECT_FALSE(view.Shown(TInPlaceEditor::EDIT));
}

// --- Commits.

TEST_F(GridFixture, EditCommitsAskStoreAndAnnounceTheRowThatHoldsTheEditor) {
  AddStandardRows();
  view.Attach(grid);
  const struct {
    int32_t id;
    const char* typed;
    bool allow;
    bool checked;  // CheckCommit was asked
    bool stored;
  } cases[] = {
      {SIZE, "42", true, true, true},
      {SIZE, "51", true, false, false},  // out of range: not even asked
      {SIZE, "0", true, false, false},
      {SIZE, "x", true, false, false},   // no number
      {SIZE, "33", false, true, false},  // refused
      {NAME, "  spaced  ", true, true, true},
      {NAME, "other", false, true, false},
  };
  for (const auto& c : cases) {
    // The stored values are put back for each case, since an earlier one may have written 42 or
    // "spaced".
    size = 10;
    std::strcpy(name, "plug");
    grid.checks.clear();
    grid.committed.clear();
    grid.allow = c.allow;
    // Selecting again is needed because a successful Enter has moved the editor to the next row.
    // It also loads the stored value into the edit.
    ASSERT_TRUE(grid.SelectField(c.id));
    const std::string before = view.edit.text;
    view.edit.Type(c.typed);
    PressEnterInEdit();
    EXPECT_EQ(c.checked ? std::vector<int32_t>{c.id} : std::vector<int32_t>{}, grid.checks) << c.typed;
    EXPECT_EQ(c.stored ? std::vector<int32_t>{c.id} : std::vector<int32_t>{}, grid.committed) << c.typed;
    if (c.id == SIZE) {
      EXPECT_EQ(c.stored ? std::stoi(c.typed) : 10, size) << c.typed;
    }
    if (c.id == NAME) {
      EXPECT_STREQ(c.stored ? "spaced" : "plug", name) << c.typed;  // trimmed
    }
    if (!c.stored) {
      EXPECT_EQ(before, view.edit.text) << c.typed;  // the stored value again
      EXPECT_EQ(c.id, CurrentId()) << c.typed;       // and no move on
    }
  }
  grid.allow = true;
  // The row shares its buffer with NAME; the flag alone makes the difference between " a " and a
  // trimmed "a".
  grid.AddTextRow(20, 8, name, KEEP_BLANKS, "blanks kept");
  ASSERT_TRUE(grid.SelectField(20));
  view.edit.Type(" a ");
  PressEnterInEdit();
  EXPECT_STREQ(" a ", name);
}

// The editor cannot stay on a row out of sight, so it goes to the last visible one, and the
// selection has to go with it. If the selection stayed on grid row 10, the 7 typed into row 5
// would end up in values[9].
TEST_F(GridFixture, AnEditorThatTheVisibleRowsClampTakesTheSelectionWithIt) {
  std::vector<int32_t> values(20, 0);
  for (int i = 0; i < 20; ++i) grid.AddIntegerRow(100 + i, 0, 0, &values[static_cast<size_t>(i)], 0, "row");
  view.Attach(grid, 300, 21 + 10 * 22);
  ASSERT_TRUE(grid.SelectField(109));    // grid row 10, the last visible one
  grid.SetClientSize(300, 21 + 5 * 22);  // now row 10 is below the fold
  grid.RefreshEditors();
  EXPECT_EQ(5, grid.SelectedRow());
  EXPECT_EQ(104, CurrentId());
  view.edit.Type("7");
  PressEnterInEdit();
  EXPECT_EQ((std::vector<int32_t>{104}), grid.checks);
  EXPECT_EQ((std::vector<int32_t>{104}), grid.committed);
  EXPECT_EQ(7, values[4]);
  EXPECT_EQ(0, values[9]);
}

// A refused click does not take the focus from the edit on NAME. The commit follows the row that
// holds the editor and not the cell clicked last, which keeps the read-only MAC unchanged.
TEST_F(GridFixture, AnEditLeftLiveByARefusedClickStillWritesOnlyItsOwnRow) {
  AddStandardRows();
  view.Attach(grid);
  ASSERT_TRUE(grid.SelectField(NAME));
  grid.MouseDown(ValueX(), RowY(GridRowOfField(MAC)));  // read-only: refused
  view.edit.Type("typed");
  PressEnterInEdit();
  EXPECT_EQ("00-11-22-33-44-55", mac);
  EXPECT_STREQ("typed", name);
  EXPECT_EQ((std::vector<int32_t>{NAME}), grid.checks);
}

TEST_F(GridFixture, AScrollThatLeavesTheEditorOverAnotherRowHidesIt) {
  std::vector<int32_t> values(20, 0);
  for (int i = 0; i < 20; ++i)
    grid.AddIntegerRow(100 + i, 0, 0, &values[static_cast<size_t>(i)], i == 5 ? READ_ONLY : 0, "row");
  view.Attach(grid, 300, 21 + 5 * 22);
  ASSERT_TRUE(grid.SelectField(100));
  // Field 105, the one with i = 5, is grid row 6. Rows 6 to 10 are visible now, so the selection
  // from row 1 is pulled to the nearest of them.
  grid.SetTopRow(6);  // the selection is clamped onto grid row 6, which is read-only
  EXPECT_EQ(6, grid.SelectedRow());
  EXPECT_EQ(nullptr, grid.CurrentRow());
  EXPECT_FALSE(view.Shown(TInPlaceEditor::EDIT));
  view.edit.Type("9");
  // The hidden edit still holds a modified text when the focus leaves it. With no current row
  // there is nothing to commit to, so the text goes nowhere.
  grid.EditFocusLost();
  EXPECT_TRUE(grid.checks.empty());
  EXPECT_EQ(0, values[5]);
  grid.SetTopRow(7);  // an editable row at the top takes the editor again
  EXPECT_EQ(106, CurrentId());
  EXPECT_TRUE(view.Shown(TInPlaceEditor::EDIT));
}

// The check may call code that clears and refills the grid, which ends the life of the row being
// committed. The new SIZE row has the same id and points at the same variable, yet the commit is
// dropped: the row object counts, not its id.
TEST_F(GridFixture, RowsRebuiltDuringTheCheckAreNotWritten) {
  AddStandardRows();
  view.Attach(grid);
  ASSERT_TRUE(grid.SelectField(SIZE));
  grid.onCheck = [&] {
    grid.ClearRows();
    AddStandardRows();
  };
  view.edit.Type("20");
  PressEnterInEdit();
  EXPECT_EQ(1u, grid.checks.size());
  EXPECT_TRUE(grid.committed.empty());
  EXPECT_EQ(10, size);
}

TEST_F(GridFixture, ListCommits) {
  AddStandardRows();
  int32_t objectValue = 0;
  TStringList modes;
  modes.Add("Client", 40);
  modes.Add("Server", 50);
  grid.AddObjectListRow(30, &modes, &objectValue, 0, "objects");
  view.Attach(grid);
  ASSERT_TRUE(grid.SelectField(ENABLE));
  EXPECT_EQ(1, view.list.index);
  // Sets the line the way a user's choice would and then reports the change; the grid reads the
  // index back from the control.
  view.list.index = 0;
  grid.ListChanged();
  EXPECT_EQ(0, enable);
  // editedInt holds the value to be stored: the line index for a plain list, here 0, and the
  // line's object for an object list, 50 further down.
  EXPECT_EQ(0, grid.editedInt);
  EXPECT_EQ((std::vector<int32_t>{ENABLE}), grid.committed);

  grid.allow = false;
  view.list.index = 1;
  grid.ListChanged();
  EXPECT_EQ(0, enable);
  EXPECT_EQ(0, view.list.index);  // the stored line again
  EXPECT_TRUE(view.Shown(TInPlaceEditor::LIST));

  grid.allow = true;
  ASSERT_TRUE(grid.SelectField(30));
  EXPECT_EQ(-1, view.list.index);  // 0 is no line's object
  view.list.index = 1;
  grid.ListChanged();
  EXPECT_EQ(50, grid.editedInt);
  EXPECT_EQ(50, objectValue);
}

TEST_F(GridFixture, ButtonCommits) {
  int32_t color = 0x0000FF;
  std::string font = "F:0,0,0,0,0,9,Tahoma";
  std::string action = "click to open";
  grid.AddColorRow(1, &color, 0, "colour");
  grid.AddFontRow(2, &font, FONT_NO_EFFECTS, "font");
  grid.AddActionRow(3, &action, 0, "action");
  view.Attach(grid);

  ASSERT_TRUE(grid.SelectField(1));
  // A cancelled chooser ends the commit before CheckCommit is asked.
  view.confirmChooser = false;
  grid.ButtonClicked();
  EXPECT_TRUE(grid.checks.empty());
  view.confirmChooser = true;
  view.chosenColor = 0x00FF00;
  grid.ButtonClicked();
  EXPECT_EQ(0x00FF00, color);
  EXPECT_EQ(0x00FF00, grid.editedInt);
  EXPECT_EQ((std::vector<int32_t>{1}), grid.committed);
  // The button takes no focus itself, so after the chooser the focus goes back to the grid and its
  // keys keep working.
  EXPECT_EQ(TFakeView::FOCUS_GRID, view.focus);

  ASSERT_TRUE(grid.SelectField(2));
  view.chosenFont = {false, false, false, false, 0, 9, "Tahoma"};  // the same font: nothing to store
  grid.ButtonClicked();
  EXPECT_FALSE(view.lastWithEffects);
  // The count is still 1 from the colour row: a chosen font equal to the stored one is not even
  // checked.
  EXPECT_EQ(1u, grid.checks.size());
  view.chosenFont.bold = true;
  grid.allow = false;
  grid.ButtonClicked();
  EXPECT_EQ("F:0,0,0,0,0,9,Tahoma", font);
  grid.allow = true;
  // The same choice goes through once it is allowed. The first switch of the text turns from 0 to
  // 1 for bold, and the rest stays as it was.
  grid.ButtonClicked();
  EXPECT_EQ("F:1,0,0,0,0,9,Tahoma", font);

  ASSERT_TRUE(grid.SelectField(3));
  grid.ButtonClicked();
  // The colour and font clicks above are not in this record; only the action row hands its click
  // on to RowButtonClicked.
  EXPECT_EQ((std::vector<int32_t>{3}), grid.buttons);
}

}  // namespace
