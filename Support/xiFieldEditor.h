// What a property item may ask of the property editor that shows it.
//
// The editor passes itself to the item's OnFieldChanged, OnFieldAction and OnFieldKey; the item
// may show or hide rows through it. Main thread only; the editor outlives the call.
#pragma once

#include <cstdint>

// Keyboard state handed to OnFieldKey and to the tree's commands: shift-state bits and a
// virtual-key code (letters and digits are their upper-case ASCII codes).
using TShiftState = uint32_t;
inline constexpr TShiftState SS_SHIFT = 0x1;
inline constexpr TShiftState SS_ALT = 0x2;
inline constexpr TShiftState SS_CTRL = 0x4;
using TKeyCode = uint16_t;

// Virtual-key codes (the numbering that items see in OnFieldKey).
namespace VirtualKey {
inline constexpr TKeyCode NONE = 0;
inline constexpr TKeyCode TAB = 9;
inline constexpr TKeyCode RETURN = 13;
inline constexpr TKeyCode ESCAPE = 27;
inline constexpr TKeyCode PRIOR = 33;  // page up
inline constexpr TKeyCode NEXT = 34;   // page down
inline constexpr TKeyCode END = 35;
inline constexpr TKeyCode HOME = 36;
inline constexpr TKeyCode LEFT = 37;
inline constexpr TKeyCode UP = 38;
inline constexpr TKeyCode RIGHT = 39;
inline constexpr TKeyCode DOWN = 40;
inline constexpr TKeyCode INSERT = 45;
inline constexpr TKeyCode DELETE_KEY = 46;
inline constexpr TKeyCode F1 = 112;
inline constexpr TKeyCode F2 = 113;
}  // namespace VirtualKey

class IFieldEditor {
 public:
  virtual ~IFieldEditor() = default;
  // Shows or hides the row of the field: 0, or 15440 when the field has no row.
  virtual int SetFieldVisible(int32_t fieldId, bool visible) = 0;
};
