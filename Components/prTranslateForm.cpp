/*
 * Gives Qt objects their texts from the string table, going by the string id they carry as a
 * dynamic property. The tree walk hands over one object at a time; its id is looked up, and
 * widgets then pass through a chain of class tests while actions are handled on the spot. The
 * class found decides which setter takes the text and whether further ids are read. Nothing is
 * cached, so running the walk again after a language change fetches the texts anew.
 */
#include "Components/prTranslateForm.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>
#include <string>

#include "Support/msMessageService.h"
#include "Support/msStringTable.h"

namespace {

// The text of an id in the current language; empty for an id without entry (the message service
// would give a warning text naming it).
QString Text(int32_t id) {
  if (Messages::FindStringEntry(id) == nullptr) return {};
  return QString::fromLatin1(Messages::GetMessageText(id));
}

// Sets a hint from an id's text: only over a hint that is not empty, and never with an empty text.
template <typename Setter>
void ReplaceHint(const QString& before, const QString& text, Setter set) {
  if (!before.isEmpty() && !text.isEmpty()) set(text);
}

void ReplaceWidgetHint(QWidget* widget, const QString& text) {
  ReplaceHint(widget->toolTip(), text, [widget](const QString& t) { widget->setToolTip(t); });
}

// Qt answers an action's text, without accelerator marks and ellipsis, for a hint never set.
QString DefaultActionHint(QString text) {
  text.remove(QStringLiteral("..."));
  // The index moves on after a removal, so the character behind a removed mark is skipped. That
  // turns a doubled mark into one: "Save && Exit..." becomes "Save & Exit".
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text.at(i) == u'&') text.remove(i, 1);
  return text.trimmed();
}

QTabWidget* TabWidgetOfPage(QWidget* page) {
  // A QTabWidget keeps its pages in a QStackedWidget of its own, so the tab widget is the
  // grandparent of a page. The indexOf test rejects other widgets inside that stack.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  if (stack == nullptr) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  return tabs != nullptr && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// Items of a radio group: its radio buttons in child order.
QList<QRadioButton*> RadioItems(QGroupBox* box) {
  return box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

// Header sections and status-bar panels: texts from tag + i, set even when empty, when T is not empty;
// the hint from tag + n.
template <typename SetItem>
void TranslateSections(QWidget* widget, int32_t tag, const QString& first, int count, SetItem setItem) {
  // With id 12000 and three sections the texts are 12000 to 12002 and the hint is 12003. An empty
  // first text leaves the whole widget alone.
  if (first.isEmpty()) return;
  for (int i = 0; i < count; ++i) setItem(i, Text(tag + i));
  ReplaceWidgetHint(widget, Text(tag + count));
}

// The order of the tests is part of the result, because Qt's classes overlap: QLabel, QTextEdit
// and the item views are QFrames too, and a QHeaderView is a QAbstractItemView. Testing a base
// class ahead of its derived class would give the derived one the wrong texts.
void TranslateWidget(QWidget* widget, int32_t tag, const QString& text) {
  auto caption = [&text](auto set) {
    if (!text.isEmpty()) set(text);
  };
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    caption([label](const QString& t) { label->setText(t); });
    ReplaceWidgetHint(widget, text);
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {  // a popup, so a window too
    caption([menu](const QString& t) { menu->setTitle(t); });
    ReplaceWidgetHint(widget, text);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    caption([line](const QString& t) { line->setText(t); });
    ReplaceWidgetHint(widget, text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    caption([rich](const QString& t) { rich->setPlainText(t); });
    ReplaceWidgetHint(widget, text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    caption([plain](const QString& t) { plain->setPlainText(t); });
    ReplaceWidgetHint(widget, text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    caption([button](const QString& t) { button->setText(t); });
    ReplaceWidgetHint(widget, text);
  } else if (QTabWidget* tabs = TabWidgetOfPage(widget)) {
    const int index = tabs->indexOf(widget);
    caption([tabs, index](const QString& t) { tabs->setTabText(index, t); });
    ReplaceHint(tabs->tabToolTip(index), text,
                [tabs, index](const QString& t) { tabs->setTabToolTip(index, t); });
  } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
    QAbstractItemModel* model = header->model();
    TranslateSections(widget, tag, text, model != nullptr ? header->count() : 0,
                      [header, model](int i, const QString& t) {
                        // Ids follow the sections as they stand on screen; logicalIndex finds the
                        // model's column or row for that place, which differs once sections have
                        // been moved.
                        model->setHeaderData(header->logicalIndex(i), header->orientation(), t);
                      });
  } else if (qobject_cast<QAbstractItemView*>(widget) != nullptr) {
    ReplaceWidgetHint(widget, text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    const int count = combo->count();
    // Item 0 shares the combo box's own id: with id 12000 and four items, 12004 is the hint.
    for (int i = 0; i < count; ++i) {
      const QString item = Text(tag + i);
      if (!item.isEmpty()) combo->setItemText(i, item);
    }
    ReplaceWidgetHint(widget, Text(tag + count));
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    caption([box](const QString& t) { box->setTitle(t); });
    // A missing property reads as false. In a radio group the title has the first id, so the items
    // start one later: id 12000 with two buttons gives 12001 and 12002, and 12003 for the hint.
    if (box->property(K3V_RADIO_GROUP_PROPERTY).toBool()) {
      const QList<QRadioButton*> items = RadioItems(box);
      for (qsizetype i = 0; i < items.size(); ++i) {
        const QString item = Text(tag + 1 + static_cast<int32_t>(i));
        if (!item.isEmpty()) items[i]->setText(item);
      }
      ReplaceWidgetHint(widget, Text(tag + 1 + static_cast<int32_t>(items.size())));
    } else {
      ReplaceWidgetHint(widget, text);
    }
  } else if (auto* status = qobject_cast<QStatusBar*>(widget)) {
    const QList<QLabel*> panels = status->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    TranslateSections(widget, tag, text, static_cast<int>(panels.size()),
                      [&panels](int i, const QString& t) { panels[i]->setText(t); });
  } else if (widget->isWindow()) {  // a form; after the classes above, since any widget can be one
    caption([widget](const QString& t) { widget->setWindowTitle(t); });
    ReplaceWidgetHint(widget, text);
  } else if (qobject_cast<QFrame*>(widget) != nullptr) {
    ReplaceWidgetHint(widget, text);
  }
}

}  // namespace

int32_t ComponentTag(const QObject* object) {
  const QVariant tag = object->property(K3V_TAG_PROPERTY);
  bool ok = false;
  // A missing property, or a value that is no number, leaves ok false and gives 0, which is below
  // FIRST_TRANSLATED_TAG.
  const int value = tag.toInt(&ok);
  return ok ? value : 0;
}

void SetComponentTag(QObject* object, int32_t tag) {
  object->setProperty(K3V_TAG_PROPERTY, tag);
}

int32_t TranslateComponent(QObject* component) {
  const int32_t tag = ComponentTag(component);
  if (tag < FIRST_TRANSLATED_TAG) return 0;
  // The first id alone is checked. A missing entry for a later item or hint comes back from Text
  // as an empty string and is no error.
  if (Messages::FindStringEntry(tag) == nullptr) return ERR_STRING_NOT_DEFINED;
  const QString text = Text(tag);
  if (auto* widget = qobject_cast<QWidget*>(component)) {
    TranslateWidget(widget, tag, text);
  } else if (auto* action = qobject_cast<QAction*>(component)) {
    // Read before setText, since a default hint follows the action's text. Treating it as empty
    // keeps ReplaceHint from fixing it with setToolTip, so it goes on following the text.
    const QString hintBefore =
        action->toolTip() == DefaultActionHint(action->text()) ? QString() : action->toolTip();
    if (!text.isEmpty()) action->setText(text);
    ReplaceHint(hintBefore, text, [action](const QString& t) { action->setToolTip(t); });
  }
  return 0;
}

int32_t TranslateComponentTree(QObject* component) {
  // Parents go first, so a radio button or status panel with an id of its own can replace the text
  // its parent has just given it.
  if (const int32_t code = TranslateComponent(component); code != 0) return code;
  for (QObject* child : component->children())
    if (const int32_t code = TranslateComponentTree(child); code != 0) return code;
  return 0;
}
