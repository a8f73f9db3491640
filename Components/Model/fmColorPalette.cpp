/*
 * Builds a fixed palette of colour swatches, converts colours to and from text, and keeps a colour
 * form's selection in step with its view. The palette is computed once from HSL columns, and a
 * swatch is known everywhere by its index in it. A pressed swatch, an edited code and a mode
 * change all end in SelectColor, which updates the view; a busy flag stops the edits it fills from
 * coming back as user input.
 */
#include "Components/Model/fmColorPalette.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

struct TPaletteColumn {
  int hue;         // degrees
  int saturation;  // percent
  int lightness;   // percent, the first step
};

constexpr TPaletteColumn kColumns[] = {
    {0, 100, 15},   {30, 100, 15},  {60, 100, 15},  {90, 100, 15},  {120, 100, 15}, {160, 100, 15},
    {180, 100, 15}, {210, 100, 15}, {240, 100, 15}, {270, 100, 15}, {300, 100, 15}, {330, 100, 15},
};

constexpr int kFirstLeft = 10;
constexpr int kColumnPitch = 20;
constexpr int kTop = 10;
constexpr int kGreyLeft = 255;

int Channel(double x) {
  // Rounds to the nearest step of 0 to 255: 0.5 gives 128 and 1.0 gives 255. The cast alone would
  // cut 127.5 down to 127.
  return static_cast<int>(x * 255 + 0.5);
}

// The swatches from start up to maximum lightness in steps (double arithmetic, as the form counts
// them), then one more at the maximum itself.
void AddSwatchColumn(std::vector<TSwatch>& swatches, int left, int top, double maximum, double step,
                     double start, double saturation, double hue) {
  for (double lightness = start; lightness <= maximum; lightness += step) {
    swatches.push_back({left, top, HslToColor(lightness, saturation, hue)});
    top += SWATCH_PITCH;
  }
  // The running sum is inexact and may step over the maximum, so the end swatch is added by
  // itself. The grey column takes 15 steps from 0 to 0.9352, and this line adds white as its 16th.
  swatches.push_back({left, top, HslToColor(maximum, saturation, hue)});
}

std::vector<TSwatch> BuildPalette() {
  std::vector<TSwatch> swatches;
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    const TPaletteColumn& column = kColumns[i];
    AddSwatchColumn(swatches, kFirstLeft + kColumnPitch * i, kTop, 0.9, 0.05, column.lightness / 100.0,
                    column.saturation / 100.0, column.hue / 360.0);
  }
  // With saturation 0 the hue is ignored and the column runs from black to white.
  AddSwatchColumn(swatches, kGreyLeft, kTop, 1.0, 0.0668, 0.0, 0.0, 0.0);
  return swatches;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Gives one channel from its hue position t, a fraction of the colour circle: rising from p to q
// in the first sixth, q up to one half, falling back to p by two thirds. A single wrap is enough,
// since callers shift a hue of 0 to 1 by one third at most.
double HueToChannel(double t, double q, double p) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// All three arguments are fractions of 1, and red lands in the lowest byte. Lightness 0.5,
// saturation 1 and hue 0 give q = 1 and p = 0, so red is 255, green and blue are 0, and the result
// is 0x0000FF.
TColor HslToColor(double lightness, double saturation, double hue) {
  double red = lightness;
  double green = lightness;
  double blue = lightness;
  if (saturation != 0) {
    const double q =
        lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    red = HueToChannel(hue + 1.0 / 3, q, p);
    green = HueToChannel(hue, q, p);
    blue = HueToChannel(hue - 1.0 / 3, q, p);
  }
  return Channel(red) + Channel(green) * 256 + Channel(blue) * 65536;
}

// Built on the first call and never changed after, so indices and the reference stay valid between
// calls.
const std::vector<TSwatch>& ColorPalette() {
  static const std::vector<TSwatch> palette = BuildPalette();
  return palette;
}

std::string ColorCodeText(TColor color, int32_t mode) {
  char text[32];
  if (mode == CODE_RGB) {
    std::snprintf(text, sizeof text, "(%d.%d.%d)", ColorRed(color), ColorGreen(color), ColorBlue(color));
  } else if (mode == CODE_HTML) {
    std::snprintf(text, sizeof text, "(%02X%02X%02X)", ColorRed(color), ColorGreen(color), ColorBlue(color));
  } else {
    return {};
  }
  return text;
}

std::string HtmlCodeText(TColor color) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X", ColorRed(color), ColorGreen(color), ColorBlue(color));
  return text;
}

int ChannelFromText(const std::string& text) {
  std::string_view digits = Trim(text);
  // std::from_chars takes a minus sign but no plus, so a plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // The whole text must be a number: empty text, "12a" or a value beyond 32 bits gives 0.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  // Larger values wrap instead of being capped: 300 gives 44, and -1 gives 255.
  return value & 0xFF;
}

TColor ColorFromHtmlText(const std::string& text) {
  const std::string_view digits = Trim(text);
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  // The text has red first: "FF8000" becomes red 255, green 128, blue 0. Digits above the lowest
  // six are dropped.
  return MakeColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                   static_cast<int>(value & 0xFF));
}

// --- The form's state.

void TColorSelectionState::Start(TColor color) {
  m_initial = color;
  SelectColor(color, true);
  ShowOriginal();
}

void TColorSelectionState::SelectColor(TColor color, bool refresh) {
  m_selected = color;
  m_view.ShowSelected(color, ColorCodeText(color, m_mode));
  const std::vector<TSwatch>& palette = ColorPalette();
  // -1 stands for a colour outside the palette; of equal swatches the first one wins.
  int found = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    if (palette[i].color == color) {
      found = static_cast<int>(i);
      break;
    }
  }
  // The view gets the old index along with the new one, so m_highlighted may change only after
  // this call.
  m_view.HighlightSwatch(m_highlighted, found);
  m_highlighted = found;
  // CodeEdited passes false, so that the text being typed is not rewritten under the user.
  if (!refresh) return;
  // Filling the edits can call CodeEdited again; while m_busy is set, it returns at once.
  m_busy = true;
  if (m_mode == CODE_RGB) {
    m_view.SetCodeEdits(std::to_string(ColorRed(color)), std::to_string(ColorGreen(color)),
                        std::to_string(ColorBlue(color)));
  } else {
    m_view.SetCodeEdits(HtmlCodeText(color), std::string(), std::string());
  }
  m_busy = false;
}

void TColorSelectionState::ShowOriginal() {
  m_view.ShowOriginal(m_initial, ColorCodeText(m_initial, m_mode));
}

void TColorSelectionState::SetSwatchHints() {
  const std::vector<TSwatch>& palette = ColorPalette();
  for (size_t i = 0; i < palette.size(); ++i)
    m_view.SetSwatchHint(static_cast<int>(i), ColorCodeText(palette[i].color, m_mode));
}

void TColorSelectionState::SetMode(int32_t mode) {
  // Set before the calls below, because each text they produce is formatted by m_mode.
  m_mode = mode;
  m_view.ShowCodeMode(mode);
  ShowOriginal();
  SetSwatchHints();
  SelectColor(m_selected, true);
}

void TColorSelectionState::SwatchPressed(int index) {
  const std::vector<TSwatch>& palette = ColorPalette();
  if (index < 0 || index >= static_cast<int>(palette.size())) return;
  SelectColor(palette[static_cast<size_t>(index)].color, true);
}

void TColorSelectionState::CodeEdited(TChannel channel, const std::string& text) {
  if (m_busy) return;
  TColor color = m_selected;
  if (m_mode == CODE_RGB) {
    // Replaces one byte and keeps the others: with shift 8, text "300" turns 0x0000FF into
    // 0x002CFF.
    const int shift = 8 * static_cast<int>(channel);
    color = (color & ~(0xFF << shift)) | (ChannelFromText(text) << shift);
  } else if (channel == RED) {
    // Outside CODE_RGB the first edit holds the whole code, so changes in the other two are
    // ignored.
    color = ColorFromHtmlText(text);
  } else {
    return;
  }
  SelectColor(color, false);
}
