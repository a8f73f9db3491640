// Translation of forms: every object whose string id (the dynamic property "k3vTag", an int) is
// above 10000 takes its caption, hint and list items from the string table in the current language.
//
// The first text of an object is the text of its id; objects with several texts take the following
// ids, in the order below. A hint (tool tip) is replaced only when it was not empty before, and an
// empty text never overwrites anything (header sections and status-bar panels excepted, see below).
// The first of these classes that the object belongs to decides:
//
//   QLabel                       text := T, hint := T
//   QMenu                        title := T, hint := T
//   QLineEdit, QTextEdit, QPlainTextEdit   text := T, hint := T
//   QAbstractButton              text := T, hint := T
//   a page of a QTabWidget       the tab's text := T, the tab's hint := T
//   QAbstractItemView            hint := T (a grid: no caption)
//   QAction                      text := T, hint := T (a hint counts as empty while it is Qt's
//                                default one, the text without its accelerator)
//   QComboBox with n items       item i := text of id + i (0 <= i < n), hint := text of id + n
//   radio group: a QGroupBox with the property "k3vRadioGroup" true; its QRadioButton children in
//                order are its items: title := T, item i := text of id + 1 + i, hint := id + 1 + n
//   QHeaderView with n sections  when T is not empty, section i := text of id + i, set even when
//                                empty; hint := text of id + n when not empty
//   QStatusBar with n panels (its QLabel children in order): as the header sections
//   QGroupBox                    title := T, hint := T
//   a window (QWidget::isWindow) window title := T, hint := T (any widget may be a window, so the
//                                classes above decide first)
//   QFrame (a panel)             hint := T
//   anything else                nothing
//
// Main thread only (Qt objects). Texts are the string table's Latin-1 texts.
#pragma once

#include <cstdint>

class QObject;

inline constexpr const char* K3V_TAG_PROPERTY = "k3vTag";
inline constexpr const char* K3V_RADIO_GROUP_PROPERTY = "k3vRadioGroup";

// Ids of 10000 and below mark an object that is not translated.
inline constexpr int32_t FIRST_TRANSLATED_TAG = 10001;
// "String not defined in resource file"
inline constexpr int32_t ERR_STRING_NOT_DEFINED = 15425;

// The object's string id (0 without the property).
[[nodiscard]] int32_t ComponentTag(const QObject* object);
void SetComponentTag(QObject* object, int32_t tag);

// 0, or ERR_STRING_NOT_DEFINED (nothing changed) when the id has no entry in the string table.
[[nodiscard]] int32_t TranslateComponent(QObject* component);
// Translates the component, then depth first each of its children in order; the first failure ends
// the walk and is returned (the objects after it stay as they were).
[[nodiscard]] int32_t TranslateComponentTree(QObject* component);
