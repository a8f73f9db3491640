// The colour selection form without its widgets: the palette of 208 swatches (twelve hue columns of
// sixteen lightness steps and a grey column), the HSL colour formula, the colour codes shown as
// hints and typed into the code edits, and the form's state (initial and selected colour, the
// highlighted swatch, the code mode).
//
// TColorSelectionState reports what its widgets must show through TColorSelectionView; the dialog
// (Components/fmColorSelection.h) implements it over Qt widgets, tests over a fake.
//
// Pure functions: any thread. TColorSelectionState: main thread only, like its dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Components/Model/pvGridTypes.h"

struct TSwatch {
  int left = 0;
  int top = 0;
  TColor color = 0;
};

inline constexpr int SWATCH_SIZE = 20;
inline constexpr int SWATCH_PITCH = 19;  // neighbouring swatches overlap by one pixel

// Code modes: three decimal channels, or six hexadecimal digits RRGGBB.
enum TColorCodeMode : int32_t { CODE_RGB = 0, CODE_HTML = 1 };

// H, S and L from 0 to 1; each channel rounded as trunc(x * 255 + 0.5).
[[nodiscard]] TColor HslToColor(double lightness, double saturation, double hue);
[[nodiscard]] double HueToChannel(double t, double q, double p);
// The palette in creation order: column by column, each top to bottom.
[[nodiscard]] const std::vector<TSwatch>& ColorPalette();
// "(%d.%d.%d)" of red, green, blue in RGB mode, "(%02X%02X%02X)" in HTML mode, else empty.
[[nodiscard]] std::string ColorCodeText(TColor color, int32_t mode);
// The "%02X%02X%02X" code of the HTML edit.
[[nodiscard]] std::string HtmlCodeText(TColor color);
// A channel edit's text: a decimal integer (0 when it is not one), its low 8 bits.
[[nodiscard]] int ChannelFromText(const std::string& text);
// The HTML edit's text read as a hexadecimal number RRGGBB (its low 24 bits): the colour, or 0
// (black) when the text is not a hexadecimal number.
[[nodiscard]] TColor ColorFromHtmlText(const std::string& text);

class TColorSelectionView {
 public:
  virtual ~TColorSelectionView() = default;
  virtual void ShowSelected(TColor color, const std::string& hint) = 0;
  virtual void ShowOriginal(TColor color, const std::string& hint) = 0;
  // -1 for none; a swatch that loses the highlight returns to normal.
  virtual void HighlightSwatch(int previous, int index) = 0;
  virtual void SetSwatchHint(int index, const std::string& hint) = 0;
  // RGB: three channel edits and the dots between them; HTML: the red edit alone, twice as wide.
  virtual void ShowCodeMode(int32_t mode) = 0;
  // What the code edits show; green and blue are empty in HTML mode.
  virtual void SetCodeEdits(const std::string& red, const std::string& green, const std::string& blue) = 0;
};

class TColorSelectionState {
 public:
  enum TChannel { RED = 0, GREEN = 1, BLUE = 2 };

  explicit TColorSelectionState(TColorSelectionView& view) : m_view(view) {}

  // The colour the form opens with: selected and original.
  void Start(TColor color);
  // The current choice: the selected field, the first swatch of exactly that colour highlighted
  // (none when no swatch has it), and with refresh the code edits rewritten.
  void SelectColor(TColor color, bool refresh);
  // The code mode (the radio group): edits, every hint and the code edits follow.
  void SetMode(int32_t mode);
  // A swatch was pressed (any button).
  void SwatchPressed(int index);
  // A code edit's text changed; ignored while the form fills the edits itself. The edit being
  // typed in is not rewritten.
  void CodeEdited(TChannel channel, const std::string& text);

  [[nodiscard]] TColor Initial() const noexcept { return m_initial; }
  [[nodiscard]] TColor Selected() const noexcept { return m_selected; }
  [[nodiscard]] int Highlighted() const noexcept { return m_highlighted; }
  [[nodiscard]] int32_t Mode() const noexcept { return m_mode; }

 private:
  void ShowOriginal();
  void SetSwatchHints();

  TColorSelectionView& m_view;
  TColor m_initial = 0;
  TColor m_selected = 0;
  int m_highlighted = -1;
  bool m_busy = false;
  int32_t m_mode = CODE_RGB;
};
