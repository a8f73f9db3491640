/*
 * Keeps one tab per shown item, each with a sheet widget and the editor on it. AddItemPage makes a
 * page with a hidden tab, ActivateItemPage reveals it and binds the item, and every removal ends
 * in RemovePageAt. m_changing is set while the code itself alters the tabs, so that currentChanged
 * leads to OnPageControlChange for the user's switches alone. The tab control and the sheets may
 * vanish with the parent, so QPointers hold them.
 */
#include "Components/pjPropertyPanel.h"

#include <QFont>
#include <QTabBar>
#include <QVBoxLayout>

#include "Components/peDynamicPView.h"
#include "Support/pjProjectPages.h"
#include "Support/suWindowMessages.h"
#include "Support/xiCustomXItem.h"
#include "Support/xiItemRegistry.h"
#include "Support/xiItemTypes.h"
#include "Support/xiPropertyXItem.h"

namespace {

// Marks a programmatic change of the pages for its scope.
class TChanging {
 public:
  // Saves the old value so that scopes can nest: an inner one puts true back and the outermost
  // restores false.
  explicit TChanging(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~TChanging() { m_flag = m_was; }
  TChanging(const TChanging&) = delete;
  TChanging& operator=(const TChanging&) = delete;

 private:
  bool& m_flag;
  const bool m_was;
};

}  // namespace

void FillParent(QWidget* parent, QWidget* widget) {
  if (parent == nullptr) return;
  QLayout* layout = parent->layout();
  if (layout == nullptr) {
    layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  layout->addWidget(widget);
}

TPropertyPanel::TPropertyPanel(Platform::HWND ownerWindow, QWidget* parent)
    : m_ownerWindow(ownerWindow), m_pageControl(new QTabWidget(parent)) {
  m_pageControl->setFont(QFont("Tahoma", 9));
  FillParent(parent, m_pageControl);
  // The connection goes with the tab control, or with the panel (its destructor cuts it).
  QObject::connect(m_pageControl, &QTabWidget::currentChanged, m_pageControl, [this](int) {
    if (!m_changing) OnPageControlChange();
  });
}

TPropertyPanel::~TPropertyPanel() {
  ClearPages();
  if (m_pageControl) {
    // The tab control lives on until deleteLater takes effect, and its handler captured this
    // panel, so the connection is cut here.
    QObject::disconnect(m_pageControl, nullptr, m_pageControl, nullptr);
    m_pageControl->hide();
    m_pageControl->deleteLater();
  }
}

int TPropertyPanel::AddItemPage(int32_t type, uint32_t itemId) {
  int index = -1;
  if (FindItemPage(type, index, itemId) != nullptr || !m_pageControl) return 0;
  const std::string caption = ItemPageCaption(type, itemId);
  auto* sheet = new QWidget;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  TDynamicPViewEditor* editor = OnCreateEditor ? OnCreateEditor(sheet, itemId) : nullptr;
  if (editor == nullptr) {
    delete sheet;
    return 0;
  }
  layout->addWidget(editor);
  // The first tab added to an empty control becomes current and emits currentChanged, which must
  // not pass for a user's choice.
  const TChanging changing(m_changing);
  const int tab = m_pageControl->addTab(
      sheet, QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
  m_pageControl->setTabVisible(tab, false);
  auto page = std::make_unique<PropertyPageStruct>();
  page->itemId = itemId;
  page->itemType = type;
  page->sheet = sheet;
  page->editor = editor;
  m_pages.push_back(std::move(page));
  return 0;
}

int TPropertyPanel::ShowItemPage(uint32_t itemId) {
  const TCustomXItem* item = FindItemById(itemId);
  if (item == nullptr || !ItemTypeHasPropertyPage(item->Type())) return -1;
  if (!HasTypePage(item->Type())) (void)AddItemPage(item->Type(), itemId);
  return ActivateItemPage(itemId);
}

int TPropertyPanel::ActivateItemPage(uint32_t itemId) {
  TCustomXItem* item = FindItemById(itemId);
  int index = -1;
  const PropertyPageStruct* page = item == nullptr ? nullptr : FindItemPage(item->Type(), index, itemId);
  if (page == nullptr || !m_pageControl || !page->sheet) return -1;
  // Keeps the switch silent, so a page shown for a tree selection is not reported back to the
  // tree.
  const TChanging changing(m_changing);
  const int tab = IndexOfSheet(*page);
  m_pageControl->setTabVisible(tab, true);
  m_pageControl->setCurrentIndex(tab);
  page->sheet->show();
  page->editor->BindItem(item);
  return 0;
}

bool TPropertyPanel::HasTypePage(int32_t type) const {
  int index = -1;
  return FindItemPage(type, index) != nullptr;
}

const PropertyPageStruct* TPropertyPanel::FindItemPage(int32_t type, int& index,
                                                       std::optional<uint32_t> itemId) const {
  // index counts in m_pages, not in tabs. With pages for items 7 and 9 of one type, no itemId
  // gives the first, index 0, and itemId 9 gives index 1.
  for (size_t i = 0; i < m_pages.size(); ++i) {
    const PropertyPageStruct& page = *m_pages[i];
    if (page.editor != nullptr && page.itemType == type && (!itemId || page.itemId == *itemId)) {
      index = static_cast<int>(i);
      return &page;
    }
  }
  index = -1;
  return nullptr;
}

TDynamicPViewEditor* TPropertyPanel::ActiveEditor() const {
  if (!m_pageControl) return nullptr;
  // Null when there is no tab; the test in the loop keeps that from matching a page whose sheet is
  // gone.
  const QWidget* current = m_pageControl->currentWidget();
  for (const auto& page : m_pages)
    if (current != nullptr && page->sheet == current) return page->editor;
  return nullptr;
}

int TPropertyPanel::RemovePage(int32_t type, std::optional<uint32_t> itemId) {
  int index = -1;
  if (FindItemPage(type, index, itemId) == nullptr) return -1;
  RemovePageAt(static_cast<size_t>(index));
  return 0;
}

void TPropertyPanel::ClearPages() {
  while (!m_pages.empty()) RemovePageAt(0);
}

void TPropertyPanel::RemoveItemPages(uint32_t itemId) {
  // Runs backwards because RemovePageAt shifts the later entries, which have been looked at by
  // then; an empty list ends the loop at once.
  for (size_t i = m_pages.size(); i-- > 0;) {
    if (m_pages[i]->itemId != itemId) continue;
    // The item is being destroyed: the editor forgets it before anything else can reach it.
    m_pages[i]->editor->BindItem(nullptr);
    RemovePageAt(i);
  }
}

void TPropertyPanel::RemovePageAt(size_t index) {
  // Taken off the list before OnRemovePage runs, so a lookup from the callback no longer finds the
  // page.
  const std::unique_ptr<PropertyPageStruct> page = std::move(m_pages[index]);
  m_pages.erase(m_pages.begin() + static_cast<ptrdiff_t>(index));
  if (OnRemovePage) OnRemovePage(page->editor, page->itemType);
  if (!page->sheet) return;  // gone with the tab control
  const TChanging changing(m_changing);
  // removeTab does not delete the sheet and may make another tab current, hence the deletion below
  // and the guard above.
  if (m_pageControl) m_pageControl->removeTab(m_pageControl->indexOf(page->sheet));
  page->sheet->hide();
  page->sheet->deleteLater();
}

int TPropertyPanel::IndexOfSheet(const PropertyPageStruct& page) const {
  return m_pageControl ? m_pageControl->indexOf(page.sheet) : -1;
}

void TPropertyPanel::OnPageControlChange() {
  TDynamicPViewEditor* editor = ActiveEditor();
  if (editor == nullptr) return;
  TCustomXItem* item = editor->Item();
  if (item == nullptr) return;
  // Read before the callback, so that the item pointer is not needed once other code has run.
  const uint32_t itemId = item->Id();
  if (OnPageChange) OnPageChange(editor, item);
  (void)Platform::PostMessage(m_ownerWindow, WindowMessages::WMS_ITEM_SELECTED, 0,
                              static_cast<Platform::LPARAM>(itemId));
}
