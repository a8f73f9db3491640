// What a property item may ask of the property editor that shows it.
//
// The editor passes itself to the item's OnFieldChanged, OnFieldAction and OnFieldKey; the item
// may show or hide rows through it. Main thread only; the editor outlives the call.
#pragma once

#include <cstdint>

// Keyboard state handed to OnFieldKey: shift-state bits and a virtual-key code.
using TShiftState = uint32_t;
inline constexpr TShiftState SS_SHIFT = 0x1;
inline constexpr TShiftState SS_ALT = 0x2;
inline constexpr TShiftState SS_CTRL = 0x4;
using TKeyCode = uint16_t;

class IFieldEditor {
 public:
  virtual ~IFieldEditor() = default;
  // Shows or hides the row of the field: 0, or 15440 when the field has no row.
  virtual int SetFieldVisible(int32_t fieldId, bool visible) = 0;
};
