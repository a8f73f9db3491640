// Message texts and boxes through the compiled string table and a scripted box.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfMessageBox.h"
#include "Platform/pfSystem.h"
#include "Support/msLatin1.h"
#include "Support/msMessageService.h"

namespace {

using namespace Messages;
using Platform::IDCANCEL;
using Platform::IDNO;
using Platform::IDOK;
using Platform::IDRETRY;
using Platform::IDYES;

// Checks how a message gets from its id or raw text to the box on the screen: the entry is loaded,
// its kind prefix and language alternative are split off, parameters are put in, and the kind
// decides the buttons and the result. Expected texts are written in UTF-8 and converted to
// Latin-1, the encoding the service returns. The fixture installs a scripted box and resets the
// language, the fallback and the parameters, because the service keeps them between calls.
std::string L1(const char* utf8) {
  return Utf8ToLatin1(utf8);
}

// Records every box and answers from a script (IDOK once the script is used up).
class TScriptedBox final : public Platform::IMessageBox {
 public:
  struct TShown {
    std::string text;
    std::string caption;
    uint32_t style;
  };

  int Show(const std::string& text, const std::string& caption, uint32_t style) override {
    shown.push_back({text, caption, style});
    if (next >= answers.size()) return IDOK;
    return answers[next++];
  }

  std::vector<int> answers;
  // Index of the next scripted answer; whoever replaces answers in mid-test has to set it back to
  // 0.
  size_t next = 0;
  std::vector<TShown> shown;
};

class MessageService : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageLanguage(0);
    SetMessageLanguageFallback(true);
    SetMessageParam(0, "");
    SetMessageParam(1, "");
    previous_ = Platform::InstallMessageBox(&box_);
  }
  // Puts the previous box back before box_ is destroyed, and restores the title that the box tests
  // compare with.
  void TearDown() override {
    Platform::InstallMessageBox(previous_);
    SetMessageLanguage(0);
    SetMessageLanguageFallback(true);
    SetApplicationTitle("K3VPlug");
  }

  // Drops the kind; language -1 stands for the current language.
  std::string Localize(const std::string& raw, int32_t language = -1) {
    int32_t kind = KIND_NONE;
    return LocalizeMessage(raw, kind, language);
  }

  TScriptedBox box_;
  Platform::IMessageBox* previous_ = nullptr;
};

// This text exists in one language, so with the fallback on it is also the answer in language 1.
const char* const kNotFound15407 =
    "Mensagem especificada não encontrada\nCódigo fornecido pela aplicação: 15407";

TEST_F(MessageService, TextsByIdAndLanguage) {
  struct TCase {
    int32_t id;
    int32_t language;
    // With the fallback on, a missing alternative is replaced by one that exists: 15401 in
    // language 2 gives the Portuguese text. With it off, the fixed "not found for the language"
    // text comes back, even for an unknown id such as 15407.
    bool fallback;
    const char* expected;  // UTF-8
  } const cases[] = {
      {15401, 1, true, "Message not processed"},
      {15401, 0, true, "Mensagem não processada"},
      {15401, 2, true, "Mensagem não processada"},  // two alternatives asked in language 2
      {15412, 1, true, "Fifo undeflow"},
      {15412, 1, false, "Texto não encontrado para o idioma selecionado"},
      {15407, 0, true, kNotFound15407},
      {15407, 1, true, kNotFound15407},
      {15407, 1, false, "Texto não encontrado para o idioma selecionado"},
      {7, 0, true, "Mensagem especificada não encontrada\nCódigo fornecido pela aplicação: 0007"},
      {-1, 0, true, "Falha não específica detectada pela aplicação"},
      {-1, 1, true, "Falha não específica detectada pela aplicação"},
      {28004, 1, true, "Current project was modified. Save it ?"},
      {22000, 0, true, ""},  // empty Portuguese part: the form keeps its caption
      {22000, 1, true, "Servers access parameters"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    SetMessageLanguageFallback(c.fallback);
    EXPECT_EQ(GetMessageText(c.id, c.language), L1(c.expected));
  }
  SetMessageLanguage(1);
  EXPECT_EQ(GetMessageTextCurrent(15401), "Message not processed");
  // Without a language argument the lookup follows the language set just before.
  EXPECT_EQ(GetMessageText(15401), "Message not processed");
}

TEST_F(MessageService, RawTexts) {
  EXPECT_EQ(MessageKindIndex(LoadRawMessage(-1, 0, 0)), KIND_WAW);
  EXPECT_EQ(LoadRawMessage(15407, 0, 0),
            L1("WAW:Mensagem especificada não encontrada\nCódigo fornecido pela aplicação: 15407"));
  // Asked for language 1, the single text is placed after an empty first alternative, so that
  // picking alternative 1 later finds it.
  EXPECT_EQ(LoadRawMessage(15407, 0, 1),
            L1("WAW:||Mensagem especificada não encontrada\nCódigo fornecido pela aplicação: 15407"));
  // An OS error replaces the entry; a negative id is the system's text of its code, without a kind.
  const std::string os = Utf8ToLatin1(Platform::SystemErrorText(2));
  // The second argument is an operating system error code. It replaces the entry's own text and
  // also its kind: 15401 is a WAW message, but comes back as ERW.
  EXPECT_EQ(LoadRawMessage(15401, 2, 1), "ERW:||OS Info\n\n" + os);
  // As a signed number this id is negative, and its code is 2, so the text equals the one for
  // error 2.
  EXPECT_EQ(LoadRawMessage(static_cast<int32_t>(0x80000002u), 0, 0), os);
  // The code within a negative id wins over the error argument, 13 here.
  EXPECT_EQ(LoadRawMessage(static_cast<int32_t>(0x80000002u), 13, 0), os);
  SetMessageLanguage(1);
  // Language -1 takes the current language, 1, hence the empty first alternative.
  EXPECT_EQ(LoadRawMessage(15401, 2, -1), "ERW:||OS Info\n\n" + os);
}

TEST_F(MessageService, KindsAndAlternatives) {
  struct TCase {
    const char* raw;
    int32_t kind;
  } const cases[] = {
      {"INW:a", KIND_INW}, {"erw:falha", KIND_ERW},  {"Yc3:x", KIND_YC3},
      {"RC2:x", KIND_RC2}, {"ERR:falha", KIND_NONE}, {"ERW:", KIND_NONE},
      {"ERW", KIND_NONE},  {"ERW-falha", KIND_NONE}, {"", KIND_NONE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string text = c.raw;
    EXPECT_EQ(MessageKindIndex(text), c.kind);
    EXPECT_EQ(StripMessageKind(text), c.kind);
    // A recognised kind takes four characters, three letters in either case and a colon, and needs
    // text after it: a bare "ERW:" is no kind and stays whole.
    EXPECT_EQ(text, c.kind == KIND_NONE ? std::string(c.raw) : std::string(c.raw).substr(4));
  }

  int32_t kind = KIND_NONE;
  const std::string raw = "WAW:a||b|||c";
  EXPECT_EQ(PickLanguageAlternative(raw, 0, kind), "a");
  EXPECT_EQ(kind, KIND_WAW);
  EXPECT_EQ(PickLanguageAlternative(raw, 1, kind), "b");
  // Separators are matched from the left, so of the three bars the first two separate and the
  // third belongs to the text. An index past the last alternative gives an empty string.
  EXPECT_EQ(PickLanguageAlternative(raw, 2, kind), "|c");
  EXPECT_EQ(PickLanguageAlternative(raw, 3, kind), "");
  EXPECT_EQ(Localize("ERR:abc"), "ERR:abc");

  for (int32_t language = 0; language < 4; ++language) {
    // Includes KIND_NONE, so text composed without a prefix has to survive the round trip as well.
    for (int32_t k = 0; k <= KIND_NONE; ++k) {
      const std::string composed = ComposeKindText("texto", k, language);
      EXPECT_EQ(PickLanguageAlternative(composed, language, kind), "texto");
      EXPECT_EQ(kind, k);
    }
  }
}

TEST_F(MessageService, ParametersAreConsumedByTheTextThatHoldsParameterZero) {
  SetMessageParam(0, "one");
  SetMessageParam(1, "two");
  SetMessageParam(2, "ignored");
  EXPECT_EQ(Localize("only @1@"), "only @1@");  // no "@0@": kept, and the parameters stay set
  // A text holding "@0@" replaces every placeholder and then clears the parameters, which is why
  // the next call yields only the dash.
  EXPECT_EQ(Localize("INW:@0@ and @1@, @0@"), "one and two, one");
  EXPECT_EQ(Localize("@0@-@1@"), "-");  // consumed by the text before

  // A parameter's own text is put in as it is.
  SetMessageParam(0, "file @1@.txt");
  SetMessageParam(1, "x");
  // Parameter 0 contains "@1@" itself. It must not be scanned again, otherwise the result would be
  // "file x.txt x".
  EXPECT_EQ(Localize("@0@ @1@"), "file @1@.txt x");

  SetMessageParam(0, "/tmp/x.so");
  EXPECT_EQ(GetMessageText(20150, 1), "DLL /tmp/x.so not found");
  // The first lookup used up the parameter, so the second leaves two spaces where the name was.
  EXPECT_EQ(GetMessageText(20150, 1), "DLL  not found");
}

TEST_F(MessageService, ParametersBelongToTheirThread) {
  SetMessageParam(0, "main");
  std::string worker;
  std::string untouched;
  // Joined at once, so the order is fixed: the worker must not see "main", and using up its own
  // parameter must leave the main thread's in place.
  std::thread([&] {
    untouched = Localize("[@0@]");
    SetMessageParam(0, "worker");
    worker = Localize("[@0@]");
  }).join();
  EXPECT_EQ(untouched, "[]");
  EXPECT_EQ(worker, "[worker]");
  EXPECT_EQ(Localize("[@0@]"), "[main]");
}

TEST_F(MessageService, BoxesFollowTheKind) {
  constexpr uint32_t kModal = Platform::MB_TASKMODAL;
  struct TCase {
    const char* raw;  // UTF-8
    int answer;
    // The kind supplies the buttons, the icon and the default button: YC3 is Yes/No/Cancel with a
    // question icon, 0x23, plus 0x200 for the third button as default. Text without a valid kind
    // gets 0x40, the information icon with OK.
    uint32_t style;
    int32_t result;
    const char* text;
  } const cases[] = {
      {"WAW:Aviso||Warning", IDOK, 0x30 | kModal, BOX_OK, "Aviso"},
      {"ERR:abc", IDOK, 0x40 | kModal, BOX_OK, "ERR:abc"},
      {"erw:falha", IDOK, 0x10 | kModal, BOX_OK, "falha"},
      {"ERW:", IDOK, 0x40 | kModal, BOX_OK, "ERW:"},
      {"YC3:q", IDYES, 0x23 | 0x200 | kModal, BOX_OK, "q"},
      {"YC3:q", IDNO, 0x23 | 0x200 | kModal, BOX_NO, "q"},
      {"YC3:q", IDCANCEL, 0x23 | 0x200 | kModal, BOX_CANCEL, "q"},
      {"OC1:q", IDOK, 0x21 | kModal, BOX_OK, "q"},
      {"YN2:q", IDNO, 0x24 | 0x100 | kModal, BOX_NO, "q"},
      {"RC2:q", IDRETRY, 0x25 | 0x100 | kModal, BOX_RETRY, "q"},
      {"RC1:q", 3, 0x25 | kModal, 3, "q"},  // another answer passes unchanged
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.raw);
    box_.shown.clear();
    box_.answers = {c.answer};
    // With next left at 1 and one answer per row, the second row would run off the script and get
    // IDOK.
    box_.next = 0;
    EXPECT_EQ(ShowKindMessage(L1(c.raw)), c.result);
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0].style, c.style);
    EXPECT_EQ(box_.shown[0].text, L1(c.text));
    EXPECT_EQ(box_.shown[0].caption, "K3VPlug");
  }
}

TEST_F(MessageService, BoxesById) {
  SetApplicationTitle("K3V Plug");
  // Used in the order of the four calls below; the last one cancels the question of message 28004.
  box_.answers = {IDOK, IDOK, IDOK, IDCANCEL};
  EXPECT_EQ(ShowMessageById(15401), BOX_OK);
  SetMessageLanguage(1);
  EXPECT_EQ(ShowMessageById(15407), BOX_OK);
  // Error code 2 turns the warning into an error box, so the style checked below is 0x10 instead
  // of 0x30.
  EXPECT_EQ(ShowMessageById(15401, 2), BOX_OK);
  EXPECT_EQ(ShowMessageById(28004), BOX_CANCEL);
  ASSERT_EQ(box_.shown.size(), 4u);
  EXPECT_EQ(box_.shown[0].text, L1("Mensagem não processada"));
  EXPECT_EQ(box_.shown[0].style, 0x30u | Platform::MB_TASKMODAL);
  EXPECT_EQ(box_.shown[0].caption, "K3V Plug");
  EXPECT_EQ(box_.shown[1].text, L1(kNotFound15407));
  EXPECT_EQ(box_.shown[1].style, 0x30u | Platform::MB_TASKMODAL);
  EXPECT_EQ(box_.shown[2].text, "OS Info\n\n" + Utf8ToLatin1(Platform::SystemErrorText(2)));
  EXPECT_EQ(box_.shown[2].style, 0x10u | Platform::MB_TASKMODAL);
  EXPECT_EQ(box_.shown[3].text, "Current project was modified. Save it ?");
  EXPECT_EQ(box_.shown[3].style, 0x23u | Platform::MB_DEFBUTTON3 | Platform::MB_TASKMODAL);
}

TEST(HeadlessMessageBox, LogsOneLineAndAnswersTheDefaultButton) {
  struct TCase {
    uint32_t style;
    int answer;
  } const cases[] = {
      {0x40, IDOK},
      {0x21, IDOK},
      {0x21 | 0x100, IDCANCEL},
      {0x24 | 0x100, IDNO},
      {0x23 | 0x200, IDCANCEL},
      {0x25, IDRETRY},
      {0x24 | 0x200, IDYES},
  };
  // The default button bits choose the answer: 0x21 is OK/Cancel, and adding 0x100 moves the
  // default to Cancel. Yes/No with 0x200 asks for a third button that doesn't exist and falls back
  // to the first, Yes.
  for (const TCase& c : cases) EXPECT_EQ(Platform::DefaultAnswer(c.style), c.answer) << c.style;

  Platform::THeadlessMessageBox box;
  ::testing::internal::CaptureStderr();
  // The icon 0x30 becomes the "warning" label, the line break a space, and the Latin-1 text is
  // written as UTF-8; the caption is not printed.
  const int answer = box.Show(L1("Não salvo\nlinha 2"), "K3VPlug", 0x30);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: Não salvo linha 2\n");
  EXPECT_EQ(answer, IDOK);
}

}  // namespace
