// The in-place edit and drop-down list: what the edit accepts in each mode and what a refusal
// brings back, and which keys each editor takes and where they lead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Components/Model/pvGridTypes.h"
#include "Components/Model/pvInPlaceEditors.h"
#include "gridFakes.h"

namespace {

using gridtest::TFakeEdit;
using gridtest::TFakeList;

// The tests drive TPropInPlaceEdit and TPropInPlaceCBox through fake controls, so they call the
// key and focus entry points directly and need no window. The fixture wires the edit's next, prev,
// help and key handlers to one log, which lets a test compare both which handlers ran and in what
// order. OnAccept stays unset here; a test that needs a verdict or a count installs its own. The
// edit gets a pointer to the fake control, so the control is declared before it and outlives it.
struct EditFixture : ::testing::Test {
  EditFixture() {
    edit.OnNext = [this](bool&) { log.push_back("next"); };
    edit.OnPrev = [this](bool&) { log.push_back("prev"); };
    edit.OnHelp = [this] { log.push_back("help"); };
    edit.OnKey = [this](TKeyCode& key, TShiftState) { log.push_back("key " + std::to_string(key)); };
  }
  TFakeEdit control;
  TPropInPlaceEdit edit{&control};
  std::vector<std::string> log;
};

// The mode decides how the text is read: hex stops at the first foreign character, so "12zz" gives
// 1*16+2 = 18 while the text stays as typed. The largest 32-bit value is refused in both integer
// modes, although ParseDecimalText and ParseHexText read it. An empty text is fine in text mode
// but is no number.
TEST_F(EditFixture, AcceptReadsTheTextForItsModeAndRestoresTheLastTextWhenItDoesNotRead) {
  enum Mode { TEXT, DECIMAL, HEX, REAL };
  const struct {
    Mode mode;
    const char* typed;
    bool ok;
    int32_t integer;  // the parsed value when ok
  } cases[] = {
      {HEX, "12zz", true, 18},
      {HEX, "7FFFFFFF", false, 0},
      {HEX, "", false, 0},
      {DECIMAL, "2600", true, 2600},
      {DECIMAL, "", false, 0},
      {DECIMAL, "abc", false, 0},
      {DECIMAL, "2147483647", false, 0},
      {REAL, "0.5", true, 0},
      {REAL, "half", false, 0},
      {TEXT, "", true, 0},
      {TEXT, "  any  ", true, 0},
  };
  for (const auto& c : cases) {
    switch (c.mode) {
      case TEXT:
        edit.SetTextMode("before");
        break;
      case DECIMAL:
        edit.SetIntegerMode(7);
        break;
      case HEX:
        edit.SetHexMode(7);
        break;
      case REAL:
        edit.SetRealMode(7);
        break;
    }
    // Taken before typing, this is the text the mode itself put in the edit, such as "7" in
    // decimal mode, and so what a refusal has to bring back.
    const std::string before = control.text;
    control.Type(c.typed);
    // Starting from the opposite of the expected result proves that Accept sets the flag in both
    // directions.
    bool ok = !c.ok;
    edit.Accept(ok);
    EXPECT_EQ(c.ok, ok) << c.typed;
    EXPECT_EQ(c.ok ? std::string(c.typed) : before, control.text) << c.typed;
    EXPECT_EQ(c.ok ? std::string(c.typed) : before, edit.LastText()) << c.typed;
    // The modified mark is gone after a refusal as well as after an accept, so losing the focus
    // next does not accept a second time.
    EXPECT_FALSE(control.modified);
    if (c.ok && (c.mode == DECIMAL || c.mode == HEX)) {
      EXPECT_EQ(c.integer, edit.IntegerValue()) << c.typed;
    }
  }
  // The real value is checked apart from the table, whose value column is an integer. 0.5 has an
  // exact binary form, so plain equality holds.
  edit.SetRealMode(0);
  control.Type("0.5");
  bool ok = false;
  edit.Accept(ok);
  EXPECT_EQ(0.5, edit.RealValue());
}

// One control serves every mode in turn, so a mode that follows the password mode has to lift the
// mask again; otherwise the -3 would stay masked.
TEST_F(EditFixture, ModesShowTheirValueAndMaskOnlyPasswords) {
  edit.SetHexMode(255);
  EXPECT_EQ("FF", control.text);
  EXPECT_FALSE(control.password);
  edit.SetPasswordMode("");
  EXPECT_TRUE(control.password);
  EXPECT_EQ(TPropInPlaceEdit::MODE_PASSWORD, edit.Mode());
  edit.SetIntegerMode(-3);
  EXPECT_EQ("-3", control.text);
  EXPECT_FALSE(control.password);
}

TEST_F(EditFixture, TheAcceptHandlerDecidesAndARefusalBringsTheLastTextBack) {
  bool allow = false;
  // The handler captures allow by reference, so changing the variable later turns the same handler
  // from refusing to accepting.
  edit.OnAccept = [&](bool& ok) { ok = allow; };
  edit.SetTextMode("old");
  control.Type("new");
  bool ok = true;
  edit.Accept(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ("old", control.text);
  allow = true;
  control.Type("new");
  edit.Accept(ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ("new", edit.LastText());
}

// OnKey sees a key first; then a modified text is accepted, and the move comes last. A refusal
// drops the move but still consumes the key, so the control does not act on it either. F1 asks for
// help without a shift key and is left unconsumed.
TEST_F(EditFixture, KeysOfTheEdit) {
  bool allow = true;
  edit.OnAccept = [&](bool& ok) {
    log.push_back("accept");
    ok = allow;
  };
  const struct {
    TKeyCode key;
    TShiftState shift;
    bool modified;
    bool allow;
    std::vector<std::string> expected;
    bool consumed;
  } cases[] = {
      {VirtualKey::DOWN, 0, false, true, {"key 40", "next"}, true},
      {VirtualKey::UP, 0, false, true, {"key 38", "prev"}, true},
      {VirtualKey::DOWN, 0, true, true, {"key 40", "accept", "next"}, true},
      {VirtualKey::DOWN, 0, true, false, {"key 40", "accept"}, true},  // refused: stays
      {VirtualKey::F1, 0, false, true, {"key 112", "help"}, false},
      {VirtualKey::F1, SS_CTRL, false, true, {"key 112"}, false},
      {'A', 0, false, true, {"key 65"}, false},
  };
  for (const auto& c : cases) {
    edit.SetTextMode("t");
    if (c.modified) control.Type("typed");
    allow = c.allow;
    // Cleared after the text is set up, so the log holds what KeyDown alone caused.
    log.clear();
    TKeyCode key = c.key;
    edit.KeyDown(key, c.shift);
    EXPECT_EQ(c.expected, log) << c.key;
    EXPECT_EQ(c.consumed, key == 0) << c.key;
  }
}

TEST_F(EditFixture, ACodeClearedByOnKeyGoesNoFurther) {
  // This replaces the logging handler, so an empty log means that neither a move nor help
  // followed.
  edit.OnKey = [](TKeyCode& key, TShiftState) { key = 0; };
  TKeyCode key = VirtualKey::DOWN;
  edit.KeyDown(key, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(EditFixture, EnterMovesOnAlsoUnmodifiedAndEscBringsTheLastTextBack) {
  edit.OnAccept = [&](bool& ok) {
    log.push_back("accept");
    ok = true;
  };
  edit.SetTextMode("last");
  char ch = '\r';
  edit.KeyPress(ch);
  EXPECT_EQ((std::vector<std::string>{"next"}), log);
  EXPECT_EQ(0, ch);
  log.clear();
  control.Type("typed");
  ch = '\r';
  edit.KeyPress(ch);
  EXPECT_EQ((std::vector<std::string>{"accept", "next"}), log);

  // The accept above made "typed" the last text. Without setting "last" again, Esc would bring
  // back the same text and the check would show nothing.
  edit.SetTextMode("last");
  control.Type("typed");
  ch = '\x1b';
  edit.KeyPress(ch);
  EXPECT_EQ("last", control.text);
  EXPECT_TRUE(control.selectedAll);
  EXPECT_EQ(0, ch);
  ch = 'x';
  edit.KeyPress(ch);
  EXPECT_EQ('x', ch);
}

TEST_F(EditFixture, LeavingTheEditAcceptsOnlyAModifiedText) {
  int accepts = 0;
  edit.OnAccept = [&](bool& ok) {
    ++accepts;
    ok = true;
  };
  edit.SetTextMode("t");
  edit.FocusLost();
  EXPECT_EQ(0, accepts);
  control.Type("u");
  edit.FocusLost();
  EXPECT_EQ(1, accepts);
}

// Up and Down move between rows while the list is closed and are left to the list while it is
// open. Left and Right open it and are consumed.
TEST(ListEditor, KeysOfTheList) {
  TFakeList control;
  TPropInPlaceCBox box(&control);
  std::vector<std::string> log;
  box.OnNext = [&](bool&) { log.push_back("next"); };
  box.OnPrev = [&](bool&) { log.push_back("prev"); };
  box.OnHelp = [&] { log.push_back("help"); };
  const struct {
    TKeyCode key;
    TShiftState shift;
    bool dropped;
    std::vector<std::string> expected;
    bool consumed;
    bool opens;
  } cases[] = {
      {VirtualKey::RETURN, 0, false, {"next"}, true, false},
      {VirtualKey::DOWN, 0, false, {"next"}, true, false},
      {VirtualKey::UP, 0, false, {"prev"}, true, false},
      {VirtualKey::DOWN, 0, true, {}, false, false},  // the open list takes it
      {VirtualKey::UP, 0, true, {}, false, false},
      {VirtualKey::LEFT, 0, false, {}, true, true},
      {VirtualKey::RIGHT, 0, false, {}, true, true},
      {VirtualKey::F1, 0, false, {"help"}, false, false},
      {VirtualKey::F1, SS_ALT, false, {}, false, false},
  };
  for (const auto& c : cases) {
    // Set anew for each case because the Left case leaves the list open, which would change what
    // the later keys do.
    control.dropped = c.dropped;
    log.clear();
    TKeyCode key = c.key;
    box.KeyDown(key, c.shift);
    EXPECT_EQ(c.expected, log) << c.key;
    EXPECT_EQ(c.consumed, key == 0) << c.key;
    if (c.opens) {
      EXPECT_TRUE(control.dropped) << c.key;
    }
  }
  control.SetLines({"No", "Yes"});
  box.ShowIndex(1);
  EXPECT_EQ(1, box.TakeIndex());
  // Two lines have the indexes 0 and 1, so showing 2 leaves no line chosen and reads back as -1.
  box.ShowIndex(2);
  EXPECT_EQ(-1, box.TakeIndex());
}

}  // namespace
