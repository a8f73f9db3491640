// TfmColorSelection: the modal colour selection form. A palette of 208 swatches, the chosen colour
// beside the one the form was opened with, the colour's code typed as three decimal channels (RGB)
// or six hexadecimal digits (HTML), and Qt's colour dialog for anything else. What it shows follows
// TColorSelectionState (Components/Model/fmColorPalette.h). Its texts are fixed, as laid out.
//
// Main thread only. Made by its caller for one choice and destroyed afterwards.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "Components/Model/fmColorPalette.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;
class TColorShape;

class TfmColorSelection : public QDialog, public TColorSelectionView {
  Q_OBJECT

 public:
  // A non-empty caption becomes the window title.
  TfmColorSelection(QWidget* owner, const QString& caption);

  // Runs the form modally: true with color set to the choice when the user confirmed; false, color
  // untouched, otherwise.
  bool SelectColorModal(TColor& color);

  // The steps of SelectColorModal without the modal run (tests drive the form in between).
  void Prepare(TColor color) { m_state.Start(color); }
  [[nodiscard]] TColorSelectionState& State() noexcept { return m_state; }
  [[nodiscard]] QLineEdit* CodeEdit(int channel) const { return m_edits[channel]; }
  [[nodiscard]] TColorShape* Swatch(int index) const { return m_swatches.at(static_cast<size_t>(index)); }
  [[nodiscard]] TColorShape* SelectedShape() const noexcept { return m_selectedShape; }
  [[nodiscard]] QRadioButton* ModeButton(int mode) const { return m_modes[mode]; }
  [[nodiscard]] QPushButton* ConfirmButton() const noexcept { return m_confirm; }
  [[nodiscard]] QPushButton* CancelButton() const noexcept { return m_cancel; }

  // --- TColorSelectionView.
  void ShowSelected(TColor color, const std::string& hint) override;
  void ShowOriginal(TColor color, const std::string& hint) override;
  void HighlightSwatch(int previous, int index) override;
  void SetSwatchHint(int index, const std::string& hint) override;
  void ShowCodeMode(int32_t mode) override;
  void SetCodeEdits(const std::string& red, const std::string& green, const std::string& blue) override;

 private:
  void Advanced();

  TColorSelectionState m_state{*this};
  std::vector<TColorShape*> m_swatches;  // children of the form
  TColorShape* m_selectedShape = nullptr;
  TColorShape* m_originalShape = nullptr;
  QLineEdit* m_edits[3] = {};
  QLabel* m_dots[2] = {};
  QRadioButton* m_modes[2] = {};
  QPushButton* m_confirm = nullptr;
  QPushButton* m_cancel = nullptr;
};

// A filled rectangle with an optional one-pixel frame drawn inside it: a swatch or a colour field.
class TColorShape : public QWidget {
  Q_OBJECT

 public:
  TColorShape(QWidget* parent, const QRect& geometry, bool filled);
  void SetColor(TColor color);
  [[nodiscard]] TColor Color() const noexcept { return m_color; }
  void SetFramed(bool framed);
  [[nodiscard]] bool Framed() const noexcept { return m_framed; }

 signals:
  void pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TColor m_color = 0;
  bool m_filled;
  bool m_framed = false;
};
