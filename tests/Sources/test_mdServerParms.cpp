// The server-parameters dialog's core on a fake form with real server links, a real transport
// manager and transports: what the server page stores and what validation says of it, adding,
// removing (never a link a transport uses), closing without writing and writing back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/DLLInterface/Sources/csServerTransport.h"
#include "ComClass/DLLInterface/Sources/csServerTransportManager.h"
#include "Sources/cfServerLinks.h"
#include "Sources/mdServerParms.h"
#include "Support/suScramble.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemId.h"
#include "configTestKit.h"

namespace {

using cftest::ConfigTest;
using cftest::TMainWindowRecorder;
using cftest::TPosted;

class TFakeForm final : public IServerParmsForm {
 public:
  void SetListPageVisible(bool visible) override { listPageVisible = visible; }
  void SetGridRows(const std::vector<TServerGridRow>& newRows, int32_t row) override {
    rows = newRows;
    selected = row;
  }
  int32_t SelectedGridRow() const override { return selected; }
  // Overwrites whatever was typed. That is how the tests see a refused value replaced by the kept
  // one: they write to fields, call a handler and read fields again.
  void ShowServerPage(const std::string& newCaption, const TServerLinkFields& newFields) override {
    serverPage = true;
    caption = newCaption;
    fields = newFields;
  }
  void HideServerPage() override { serverPage = false; }
  TServerLinkFields ServerFields() const override { return fields; }
  void ShowValidationPanel(const std::vector<std::string>& lines) override {
    panel = lines;
    panelShown = true;
  }
  // Only the flag changes; panel keeps its last lines, so a test must look at panelShown to know
  // whether they are still on view.
  void HideValidationPanel() override { panelShown = false; }

  bool listPageVisible = true;
  std::vector<TServerGridRow> rows;
  // Stays -1 until the dialog first sends its rows, so a 0 read after opening was set by the
  // dialog.
  int32_t selected = -1;
  bool serverPage = false;
  std::string caption;
  TServerLinkFields fields;
  std::vector<std::string> panel;
  bool panelShown = false;
};

// Fills a fixed character array of a connection record. The strict comparison leaves room for the
// terminating zero, and the memset clears the tail, so a shorter text leaves nothing of a longer
// one behind. A failed ASSERT returns from this helper only; the calling test runs on with the
// field unchanged.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

// The flag picks the direction: true turns back what SetUp and the tests store with false. Checks
// on user names and passwords go through here because the record holds them scrambled, while the
// host name is plain text.
std::string Unscrambled(const char* field) {
  return XorBase64Text(field, true);
}

class ServerParmsTest : public ConfigTest {
 protected:
  // Server_1 gets its own host, user and password; Server_2 keeps the defaults of a new link,
  // which the grid shows as localhost and 2500. The modified mark is cleared last, so that a later
  // IsModified check speaks of the dialog's work and not of this preparation.
  void SetUp() override {
    ConfigTest::SetUp();
    list = std::make_unique<TServerLinks>("Servers", SERVER_LINKS_DEFAULT_GROUP);
    TServerLink& first = AddLink("Server_1");
    SetText(first.Connection().host_name, "gw.example.com");
    SetText(first.Connection().userName, XorBase64Text("alice", false));
    SetText(first.Connection().password, XorBase64Text("secret", false));
    AddLink("Server_2");
    list->SetModified(false);
  }
  // The dialog was built on a raw pointer to the list, so it is destroyed before the list, and
  // both before the base class is torn down.
  void TearDown() override {
    dialog.reset();
    list.reset();
    ConfigTest::TearDown();
  }

  // The new link is handed to the list as a raw pointer and not deleted here. The returned
  // reference is good only as long as the link stays in the list.
  TServerLink& AddLink(const std::string& name) {
    auto* link = new TServerLink(name, SERVER_LINKS_DEFAULT_GROUP);
    list->AddChild(link);
    return *link;
  }
  // The index counts the links in the list at the moment of the call, so after a deletion the same
  // index means another link. It must name an existing child, since the result of the cast is
  // dereferenced unchecked.
  TServerLink& Link(int index) const { return *dynamic_cast<TServerLink*>(list->ChildAt(index)); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < list->ChildCount(); ++i) names.push_back(list->ChildAt(i)->Name());
    return names;
  }

  // Opening again replaces the dialog: the new one is built, and fills the form, before the old
  // one is destroyed. The form itself is not reset, so a test that opens repeatedly also checks
  // that nothing shown earlier lingers. Without a manager the dialog has no transports to ask
  // about.
  void Open(const TServerTransportManager* manager = nullptr) {
    dialog = std::make_unique<TfmServerParms>(form, list.get(), manager);
  }
  // Selection first, then the handler, as with a real grid: the dialog reads the row back from the
  // form. The row may lie outside the grid, which is how the clamping is tested.
  void Click(int32_t row) {
    form.selected = row;
    dialog->sgServersListClick();
  }
  // The messages posted to the main window of one kind.
  static std::vector<TPosted> Only(const std::vector<TPosted>& posted, uint32_t msg) {
    std::vector<TPosted> kept;
    for (const TPosted& p : posted)
      if (p.msg == msg) kept.push_back(p);
    return kept;
  }

  TMainWindowRecorder window;
  std::unique_ptr<TServerLinks> list;
  TFakeForm form;
  std::unique_ptr<TfmServerParms> dialog;
};

// Joined without a separator, exactly as the dialog puts a link's name before a message when it
// checks the whole list.
std::string Message(const std::string& prefix, const char* text) {
  return prefix + text;
}

TEST_F(ServerParmsTest, OpensOnTheListWithTheFirstLinkShown) {
  Open();
  EXPECT_TRUE(form.listPageVisible);
  EXPECT_EQ(form.rows, (std::vector<TServerGridRow>{{"Server_1", "Sim", "gw.example.com", "2500"},
                                                    {"Server_2", "Sim", "localhost", "2500"}}));
  EXPECT_EQ(form.selected, 0);
  ASSERT_TRUE(form.serverPage);
  EXPECT_EQ(form.caption, "Server_1");
  EXPECT_EQ(form.fields.serverName, "Server_1");
  EXPECT_EQ(form.fields.host, "gw.example.com");
  EXPECT_EQ(form.fields.port, "2500");
  EXPECT_EQ(form.fields.reopen, "15000");
  EXPECT_EQ(form.fields.timeout, "10000");
  EXPECT_EQ(form.fields.user, "alice");
  EXPECT_EQ(form.fields.password, "") << "the stored password is never shown";
  EXPECT_TRUE(form.fields.enabled);
  EXPECT_TRUE(form.fields.savePassword);

  // The link is changed directly and the dialog opened anew, so that the new dialog reads the
  // value from the list.
  Link(1).Connection().enable = 0;
  Open();
  Click(1);
  // The grid text is in a single-byte code page, where e3 is the a with tilde. The escape ends at
  // the o because that is no hexadecimal digit; a letter from a to f there would be swallowed into
  // the number.
  EXPECT_EQ(form.rows[1].active, "N\xe3o");
  EXPECT_EQ(form.caption, "Server_2");
  Click(7);  // beyond the last row: the grid keeps to its rows
  EXPECT_EQ(form.selected, 1);
}

TEST_F(ServerParmsTest, WithoutLinksOneEmptyRowAndNoServerPage) {
  list->ClearChildren();
  Open();
  // One row with all its columns empty, not a row holding the value 1.
  EXPECT_EQ(form.rows, std::vector<TServerGridRow>(1));
  EXPECT_FALSE(form.serverPage);
  EXPECT_EQ(dialog->SelectedLink(), -1);
  // With nothing selected, deleting does nothing and still returns 0; a non-zero result is kept
  // for a refusal.
  EXPECT_EQ(dialog->btServerDelClick(), 0);
  EXPECT_TRUE(dialog->PageControl1Changing(true));
  EXPECT_TRUE(dialog->FormCloseQuery(true));

  // A dialog with no list at all hides even the list page. That flag starts as true in the fake
  // form, so false here proves the dialog turned it off.
  TFakeForm noList;
  TfmServerParms without(noList, nullptr, nullptr);
  EXPECT_FALSE(noList.listPageVisible);
  EXPECT_FALSE(noList.serverPage);
}

// What the server page stores when the page is left, and what validation says of it. Every case
// starts from the first link as shown (host gw.example.com, port 2500, time-outs 10000 and 15000,
// user alice); what is refused keeps the link's value, which the page shows again.
TEST_F(ServerParmsTest, StoreAndValidationTable) {
  const std::string longLabel(63, 'a');
  const std::string host127 = std::string(127, 'h');
  struct Case {
    const char* what;
    std::function<void(TServerLinkFields&)> edit;
    std::function<void(TServerLinkFields&)> expect;  // on the fields as first shown
    std::vector<std::string> messages;
  };
  // Ports are trimmed and may carry a plus sign. "65536" fits an int32 and is kept as typed, then
  // reported; "99999999999" does not fit and becomes 0, like "25a" or an empty field. A host of
  // numbers and points must have four parts up to 255 and loses its leading zeros. Other names
  // with a point are checked label by label, at most 63 characters each, while a name without one,
  // even "my host", passes. Link names are compared with regard to case, so "server_2" may stand
  // beside "Server_2".
  const Case cases[] = {
      {"port", [](auto& f) { f.port = " 2600 "; }, [](auto& f) { f.port = "2600"; }, {}},
      {"port not a number",
       [](auto& f) { f.port = "25a"; },
       [](auto& f) { f.port = "0"; },
       {SL_MSG_BAD_PORT}},
      {"port empty", [](auto& f) { f.port = ""; }, [](auto& f) { f.port = "0"; }, {SL_MSG_BAD_PORT}},
      {"port too high",
       [](auto& f) { f.port = "65536"; },
       [](auto& f) { f.port = "65536"; },
       {SL_MSG_BAD_PORT}},
      {"port beyond int32",
       [](auto& f) { f.port = "99999999999"; },
       [](auto& f) { f.port = "0"; },
       {SL_MSG_BAD_PORT}},
      {"highest port", [](auto& f) { f.port = "+65535"; }, [](auto& f) { f.port = "65535"; }, {}},
      {"access time-out 2000",
       [](auto& f) { f.timeout = "2000"; },
       [](auto& f) { f.timeout = "2000"; },
       {SL_MSG_ACCESS_TIMEOUT}},
      {"access time-out 1500",
       [](auto& f) { f.timeout = "1500"; },
       [](auto& f) { f.timeout = "1500"; },
       {SL_MSG_ACCESS_TIMEOUT}},
      {"reopen below access",
       [](auto& f) { f.timeout = "20000"; },
       [](auto& f) { f.timeout = "20000"; },
       {SL_MSG_REOPEN}},
      {"everything wrong",
       [](auto& f) {
         f.port = "0";
         f.host = "";
         f.timeout = "2000";
         // Not a number, so it is stored as 0, which lies below the access time-out of 2000 and
         // brings the reopen message too. The messages come in the dialog's own order, port,
         // reopen, access, host, whatever the order of typing.
         f.reopen = "x";
       },
       [](auto& f) {
         f.port = "0";
         f.host = "";
         f.timeout = "2000";
         f.reopen = "0";
       },
       {SL_MSG_BAD_PORT, SL_MSG_REOPEN, SL_MSG_ACCESS_TIMEOUT, SL_MSG_NO_HOST}},
      {"dotted address",
       [](auto& f) { f.host = "010.001.000.099"; },
       [](auto& f) { f.host = "10.1.0.99"; },
       {}},
      {"address part above 255", [](auto& f) { f.host = "1.2.3.999"; }, [](auto&) {}, {}},
      {"three numbers", [](auto& f) { f.host = "1.2.3"; }, [](auto&) {}, {}},
      {"five numbers", [](auto& f) { f.host = "1.2.3.4.5"; }, [](auto&) {}, {}},
      {"empty address part", [](auto& f) { f.host = "1..3.4"; }, [](auto&) {}, {}},
      {"name without a point", [](auto& f) { f.host = "my host"; }, [](auto& f) { f.host = "my host"; }, {}},
      {"host name with points",
       [](auto& f) { f.host = "gw.eu.example.com"; },
       [](auto& f) { f.host = "gw.eu.example.com"; },
       {}},
      {"longest label",
       [&](auto& f) { f.host = longLabel + ".example"; },
       [&](auto& f) { f.host = longLabel + ".example"; },
       {}},
      {"label too long", [&](auto& f) { f.host = longLabel + "a.example"; }, [](auto&) {}, {}},
      {"underscore in a dotted name", [](auto& f) { f.host = "my_gw.example"; }, [](auto&) {}, {}},
      {"label starting with -", [](auto& f) { f.host = "-gw.example"; }, [](auto&) {}, {}},
      {"trailing point", [](auto& f) { f.host = "gw.example."; }, [](auto&) {}, {}},
      {"127 characters", [&](auto& f) { f.host = host127; }, [&](auto& f) { f.host = host127; }, {}},
      {"128 characters", [&](auto& f) { f.host = host127 + "h"; }, [](auto&) {}, {}},
      {"host emptied", [](auto& f) { f.host = ""; }, [](auto& f) { f.host = ""; }, {SL_MSG_NO_HOST}},
      {"rename",
       [](auto& f) { f.serverName = "Main-gw_1"; },
       [](auto& f) { f.serverName = "Main-gw_1"; },
       {}},
      {"name of the other link", [](auto& f) { f.serverName = "Server_2"; }, [](auto&) {}, {}},
      {"name differing in case",
       [](auto& f) { f.serverName = "server_2"; },
       [](auto& f) { f.serverName = "server_2"; },
       {}},
      {"name with a blank", [](auto& f) { f.serverName = "Server 1"; }, [](auto&) {}, {}},
      {"empty name", [](auto& f) { f.serverName = ""; }, [](auto&) {}, {}},
      {"user of 32",
       [](auto& f) { f.user = std::string(32, 'u'); },
       [](auto& f) { f.user = std::string(32, 'u'); },
       {}},
      {"user of 33", [](auto& f) { f.user = std::string(33, 'u'); }, [](auto&) {}, {}},
      {"user emptied", [](auto& f) { f.user = ""; }, [](auto& f) { f.user = ""; }, {}},
      {"disabled", [](auto& f) { f.enabled = false; }, [](auto& f) { f.enabled = false; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new dialog over the same list. This works only because leaving the page
    // writes nothing to the list; the checks at the end of the loop guard that.
    Open();
    // Copied before the edit, so that each field the case does not name must come back unchanged.
    TServerLinkFields expected = form.fields;
    c.edit(form.fields);
    c.expect(expected);
    // One call does both jobs: it stores the page and answers whether the page may be left, which
    // is true only when the stored link has no errors.
    EXPECT_EQ(dialog->PageControl1Changing(true), c.messages.empty());
    EXPECT_EQ(form.panelShown, !c.messages.empty());
    if (!c.messages.empty()) {
      EXPECT_EQ(form.panel, c.messages) << "one link's page needs no name";
    }
    EXPECT_EQ(dialog->ValidationData().errorCount, static_cast<int32_t>(c.messages.size()));
    EXPECT_EQ(form.fields.serverName, expected.serverName);
    EXPECT_EQ(form.caption, expected.serverName);
    EXPECT_EQ(form.rows[0].name, expected.serverName) << "the grid follows the store";
    EXPECT_EQ(form.fields.host, expected.host);
    EXPECT_EQ(form.rows[0].host, expected.host);
    EXPECT_EQ(form.fields.port, expected.port);
    EXPECT_EQ(form.fields.reopen, expected.reopen);
    EXPECT_EQ(form.fields.timeout, expected.timeout);
    EXPECT_EQ(form.fields.user, expected.user);
    EXPECT_EQ(form.fields.enabled, expected.enabled);
    EXPECT_EQ(form.fields.password, "");
    // Nothing reaches the list before the dialog closes with its close button.
    EXPECT_EQ(Link(0).Name(), "Server_1");
    EXPECT_STREQ(Link(0).Connection().host_name, "gw.example.com");
    EXPECT_EQ(Link(0).Connection().portNumber, 2500);
    EXPECT_FALSE(list->IsModified());
  }
}

TEST_F(ServerParmsTest, PasswordsAreStoredScrambledOnlyWhenTyped) {
  struct Case {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"", "secret"},  // an empty field keeps the password
      {"n3w-Secret", "n3w-Secret"},
      {std::string(24, 'p'), std::string(24, 'p')},
      {std::string(25, 'p'), "secret"},  // longer than its field holds: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Open();
    form.fields.password = c.typed;
    // A refused password does not block the close: the 25 characters are dropped, the old password
    // stays and the query still says yes.
    ASSERT_TRUE(dialog->FormCloseQuery(true));
    EXPECT_EQ(Unscrambled(Link(0).Connection().password), c.stored);
    EXPECT_EQ(Unscrambled(Link(0).Connection().userName), "alice");
    // Neither an empty nor a refused password may mark the link as changed, so the mark must
    // follow the stored text.
    EXPECT_EQ(Link(0).IsModified(), c.stored != "secret");
    EXPECT_EQ(form.fields.password, "");
    // This close really wrote to the list. Without putting the password back, the case after
    // "n3w-Secret" would start from that text and its expectation of "secret" would fail.
    SetText(Link(0).Connection().password, XorBase64Text("secret", false));
    list->SetModified(false);
  }
}

TEST_F(ServerParmsTest, ChangingPagesAndClosingWaitForValidLinks) {
  Open();
  form.fields.timeout = "1500";
  dialog->tbServerParmsExit();
  EXPECT_TRUE(form.panelShown);
  EXPECT_EQ(form.panel, std::vector<std::string>{SL_MSG_ACCESS_TIMEOUT});
  // Leaving the panel only hides it. The time-out of 1500 is still wrong, as the refused page
  // change further down shows.
  dialog->meValidatePanelExit();
  EXPECT_FALSE(form.panelShown);

  EXPECT_TRUE(dialog->PageControl1Changing(false)) << "the list page is always left";
  EXPECT_FALSE(dialog->PageControl1Changing(true));
  // Another row can be chosen while Server_1 is still invalid; only leaving the server page and
  // closing are held back.
  Click(1);
  form.fields.port = "0";
  // The close checks all links, not just the one shown, so the error left behind in Server_1 turns
  // up again beside the new one in Server_2.
  EXPECT_FALSE(dialog->FormCloseQuery(true));
  EXPECT_EQ(form.panel, (std::vector<std::string>{Message("Server_1", SL_MSG_ACCESS_TIMEOUT),
                                                  Message("Server_2", SL_MSG_BAD_PORT)}))
      << "the list's messages name their links";
  // A refused close writes nothing at all, not even the fields that are in order.
  EXPECT_EQ(Link(0).Connection().access_timeout, 10000);
  EXPECT_EQ(Link(1).Connection().portNumber, 2500);

  form.fields.port = "2501";
  // Passes although Server_1 still has its time-out of 1500: leaving the page checks the shown
  // link alone.
  ASSERT_TRUE(dialog->PageControl1Changing(true));
  Click(0);
  // Valid on both counts: high enough for an access time-out and below the reopen time of 15000.
  form.fields.timeout = "9000";
  EXPECT_TRUE(dialog->PageControl1Changing(true));
  EXPECT_FALSE(form.panelShown);
  EXPECT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_EQ(Link(0).Connection().access_timeout, 9000);
  EXPECT_EQ(Link(1).Connection().portNumber, 2501);
}

TEST_F(ServerParmsTest, ClosingWithoutTheCloseButtonLeavesTheListAsItWas) {
  Open();
  form.fields.serverName = "Renamed";
  form.fields.port = "2600";
  form.fields.password = "other";
  form.fields.user = "bob";
  // Stores the edits in the dialog, so the test covers stored changes being thrown away and not
  // just unread typing.
  ASSERT_TRUE(dialog->PageControl1Changing(true));
  dialog->btServerAddClick();
  Click(1);
  ASSERT_EQ(dialog->btServerDelClick(), 0);
  // Two links, one added and one removed; the list itself still has its original two.
  EXPECT_EQ(dialog->LinkCount(), 2);
  form.fields.timeout = "1";  // an invalid link does not keep a cancel from closing
  EXPECT_TRUE(dialog->FormCloseQuery(false));
  // Destroyed before the checks, so that anything written or posted on destruction would be caught
  // as well.
  dialog.reset();

  EXPECT_EQ(Names(), (std::vector<std::string>{"Server_1", "Server_2"}));
  EXPECT_EQ(Link(0).Connection().portNumber, 2500);
  EXPECT_EQ(Unscrambled(Link(0).Connection().password), "secret");
  EXPECT_EQ(Unscrambled(Link(0).Connection().userName), "alice");
  EXPECT_FALSE(list->IsModified());
  const std::vector<TPosted> posted = window.Take();
  EXPECT_TRUE(posted.empty()) << posted.size() << " messages";
}

TEST_F(ServerParmsTest, AddTakesTheFirstFreeNameUpToThirtyTwoLinks) {
  list->ClearChildren();
  AddLink("Server_0");
  // Differs only in case from the name the dialog would build, yet counts as taken here: the new
  // links become Server_1 and then Server_3. Renaming by hand is less strict and does tell case
  // apart.
  AddLink("server_2");
  Open();
  dialog->btServerAddClick();
  EXPECT_EQ(dialog->LinkCount(), 3);
  EXPECT_EQ(form.rows[2], (TServerGridRow{"Server_1", "Sim", "localhost", "2500"}));
  dialog->btServerAddClick();
  EXPECT_EQ(form.rows[3].name, "Server_3");
  EXPECT_TRUE(window.Take().empty()) << "nothing is created before the close";

  ASSERT_TRUE(dialog->FormCloseQuery(true));
  // Added links are appended behind the existing ones, in the order they were added.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Server_0", "server_2", "Server_1", "Server_3"}));
  const std::vector<TPosted> created = Only(window.Take(), WindowMessages::WMS_ITEM_CREATED);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].wParam, 0u);
  // The message carries the identifier of the real link, which exists only once the close has
  // created it.
  EXPECT_EQ(created[0].lParam, ItemIdToLParam(list->ChildAt(2)->Id()));
  EXPECT_EQ(created[1].lParam, ItemIdToLParam(list->ChildAt(3)->Id()));
  EXPECT_EQ(Link(2).Connection().portNumber, 2500);
  EXPECT_STREQ(Link(2).Connection().host_name, "localhost");
  EXPECT_TRUE(list->IsModified());

  // The list holds four links by now, so counting from 4 fills it exactly to the limit, and the
  // click that follows must change nothing.
  for (int i = 4; i < SERVER_PARMS_MAX_LINKS; ++i) AddLink("Link_" + std::to_string(i));
  Open();
  dialog->btServerAddClick();
  EXPECT_EQ(dialog->LinkCount(), SERVER_PARMS_MAX_LINKS);
}

TEST_F(ServerParmsTest, AnAddedLinkIsEditedBeforeItIsCreated) {
  Open();
  dialog->btServerAddClick();
  Click(2);
  // Server_1 and Server_2 are taken, so the search for a free name, which starts at 0, stops at
  // once.
  EXPECT_EQ(form.caption, "Server_0");
  form.fields.serverName = "Backup";
  form.fields.host = "10.0.0.7";
  form.fields.user = "carol";
  form.fields.password = "pw";
  // No page change came before this, so the close itself has to store what is still in the page's
  // fields.
  ASSERT_TRUE(dialog->FormCloseQuery(true));
  ASSERT_EQ(Names(), (std::vector<std::string>{"Server_1", "Server_2", "Backup"}));
  EXPECT_STREQ(Link(2).Connection().host_name, "10.0.0.7");
  EXPECT_EQ(Unscrambled(Link(2).Connection().userName), "carol");
  EXPECT_EQ(Unscrambled(Link(2).Connection().password), "pw");
}

TEST_F(ServerParmsTest, RemovingPostsAroundTheDeleteAtTheClose) {
  // Noted beforehand, because the link no longer exists when the messages are compared.
  const uint32_t id = Link(0).Id();
  Open();
  ASSERT_EQ(dialog->btServerDelClick(), 0);
  EXPECT_EQ(form.rows, (std::vector<TServerGridRow>{{"Server_2", "Sim", "localhost", "2500"}}));
  // After a removal the next link moves up into the selected row and is shown, so the second
  // delete needs no click.
  EXPECT_EQ(form.caption, "Server_2");
  EXPECT_EQ(Names().size(), 2u) << "the link stays until the close";
  ASSERT_EQ(dialog->btServerDelClick(), 0);
  EXPECT_FALSE(form.serverPage);
  ASSERT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_TRUE(Names().empty());
  std::vector<TPosted> posted = window.Take();
  // Two messages for each of the two links, deleting and then deleted, and no others.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].msg, WindowMessages::WMS_ITEM_DELETING);
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(posted[0].lParam, ItemIdToLParam(id));
  EXPECT_EQ(posted[1].msg, WindowMessages::WMS_ITEM_DELETED);
  // The deleted message names the item's type here, where the deleting message has 0; both carry
  // the same identifier.
  EXPECT_EQ(posted[1].wParam, static_cast<Platform::WPARAM>(ITEM_TYPE_SERVER_LINK));
  EXPECT_EQ(posted[1].lParam, ItemIdToLParam(id));
}

TEST_F(ServerParmsTest, ALinkATransportUsesIsNeverDeleted) {
  TServerTransportManager manager;
  TServerTransport transport(&manager, Platform::NULL_HWND, "T");
  (void)transport.ConnectServerLink(&Link(1));  // no library: the link is taken all the same
  TServerTransport idle(&manager, Platform::NULL_HWND, "Idle");
  Open(&manager);
  Click(1);
  // The refusal is reported by this code, and the dialog's own rows stay as they were. The idle
  // transport in the same manager must not matter.
  EXPECT_EQ(dialog->btServerDelClick(), 15447);
  EXPECT_EQ(dialog->LinkCount(), 2);
  EXPECT_EQ(form.caption, "Server_2");

  // A link taken while the dialog is open stays too.
  Click(0);
  // Allowed, since no transport has this link yet. The idle one takes it only afterwards, so the
  // close has to ask again before it deletes.
  ASSERT_EQ(dialog->btServerDelClick(), 0);
  (void)idle.ConnectServerLink(&Link(0));
  // The close succeeds all the same: the link in use is passed over, not reported as an error.
  ASSERT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Server_1", "Server_2"}));
  EXPECT_TRUE(Only(window.Take(), WindowMessages::WMS_ITEM_DELETING).empty());
}

TEST_F(ServerParmsTest, WritingBackKeepsWhatTheProgramChangedMeanwhile) {
  Open();
  form.fields.port = "2600";
  ASSERT_TRUE(dialog->PageControl1Changing(true));
  // A tunnel borrows the link while the dialog is open.
  SetText(Link(0).Connection().host_name, "partner.example");
  Link(0).Connection().portNumber = 3000;
  Link(1).Connection().portNumber = 3001;
  // Cleared after the direct changes, so that the marks checked below come from the close.
  list->SetModified(false);
  ASSERT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_STREQ(Link(0).Connection().host_name, "partner.example") << "the user did not change it";
  // Only fields the user changed are written. The port went from 2500 to 2600 in the dialog and so
  // replaces the 3000 set meanwhile; the host was left alone in the dialog and keeps its new
  // value.
  EXPECT_EQ(Link(0).Connection().portNumber, 2600);
  EXPECT_EQ(Link(1).Connection().portNumber, 3001);
  EXPECT_TRUE(Link(0).IsModified());
  EXPECT_FALSE(Link(1).IsModified());
}

TEST_F(ServerParmsTest, RenamesThatTradeNamesKeepEachRecordWithItsLink) {
  AddLink("Server_3");
  Link(0).Connection().portNumber = 1001;
  Link(1).Connection().portNumber = 1002;
  Link(2).Connection().portNumber = 1003;
  // Identifiers and distinct ports tell the links apart once their names have moved about.
  const uint32_t ids[] = {Link(0).Id(), Link(1).Id(), Link(2).Id()};
  Open();
  // Each rename is stored on its own, so the new name must be free at that moment. The ASSERTs
  // leave only this lambda, not the test.
  const auto rename = [&](int32_t row, const char* name) {
    Click(row);
    form.fields.serverName = name;
    ASSERT_TRUE(dialog->PageControl1Changing(true));
    ASSERT_EQ(form.rows[row].name, name);
  };
  // 1 and 2 trade names through a third; 3 takes 1's old name.
  rename(0, "Spare");
  // The names run from Spare, Server_2, Server_3 to Spare, Server_1, Server_3, then Server_2,
  // Server_1, Server_3 and last Server_2, Server_1, Server_0. At the close the first link must
  // become Server_2 while the list's second link still bears that name, so records have to be
  // matched by link and not by name.
  rename(1, "Server_1");
  rename(0, "Server_2");
  rename(2, "Server_0");
  ASSERT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Server_2", "Server_1", "Server_0"}));
  EXPECT_EQ(Link(0).Id(), ids[0]);
  EXPECT_EQ(Link(0).Connection().portNumber, 1001);
  EXPECT_EQ(Link(1).Id(), ids[1]);
  EXPECT_EQ(Link(1).Connection().portNumber, 1002);
  EXPECT_EQ(Link(2).Connection().portNumber, 1003);
}

TEST_F(ServerParmsTest, LinksGoneWhileOpenAreSkipped) {
  Open();
  form.fields.port = "2600";
  ASSERT_TRUE(dialog->PageControl1Changing(true));
  Click(1);
  form.fields.port = "2601";
  // Removes the link whose new port the dialog has already stored. The other link's 2601 is still
  // only typed, and the close must write it although the link has moved to index 0.
  ASSERT_EQ(list->DeleteChild(&Link(0)), 0);
  EXPECT_TRUE(dialog->FormCloseQuery(true));
  ASSERT_EQ(Names(), std::vector<std::string>{"Server_2"});
  EXPECT_EQ(Link(0).Connection().portNumber, 2601);

  Open();
  dialog->btServerAddClick();
  // The dialog still has an added link waiting. With no list left to take it, the close goes
  // through and posts no created message.
  list.reset();  // the whole list
  EXPECT_TRUE(dialog->FormCloseQuery(true));
  EXPECT_TRUE(Only(window.Take(), WindowMessages::WMS_ITEM_CREATED).empty());
}

}  // namespace
