// The property panel's view of an item's editor (the item property view, TDynamicPViewEditor):
// how it is made on a page, which widget it is, and the item bound to it.
//
// Main (GUI) thread only.
#pragma once

class QWidget;
class TCustomXItem;
class TDynamicPViewEditor;

// A new editor on the page widget (its parent, which owns it).
[[nodiscard]] TDynamicPViewEditor* NewItemEditor(QWidget* page);
[[nodiscard]] QWidget* EditorWidget(TDynamicPViewEditor* editor);
// Shows the item in the editor; null empties it.
void BindEditorItem(TDynamicPViewEditor* editor, TCustomXItem* item);
// The item bound to the editor, null when none or when it is gone.
[[nodiscard]] TCustomXItem* EditorItem(TDynamicPViewEditor* editor);
