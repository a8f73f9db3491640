// How the property grid is drawn: the grid lines, then every visible cell as gradients, fills,
// frames, lines and texts that the widget runs in order.
#include <algorithm>
#include <cstdio>

#include "Components/Model/pvPropertyGrid.h"
#include "Support/msMessageService.h"

namespace {

// Turns the grid's state into a flat list of paint steps, which the widget runs in order, so later
// steps cover earlier ones. Paint lays a white ground and the grid lines, then appends what
// DrawCell returns for the title row and for the rows from m_topRow on. CellRect supplies the
// positions, and a cell with no height is skipped. DrawCell puts down a background first, then
// swatch or tree lines, then the text.
constexpr TColor kTitleBottomColor = 0xC0C0C0;
constexpr TColor kGridLineColor = 0xC0C0C0;
constexpr int kMaxSampleSize = 12;

TPaintOp Gradient(const TGridRect& rect, TColor top, TColor bottom) {
  TPaintOp op;
  op.kind = TPaintOp::GRADIENT;
  op.rect = rect;
  op.color = top;
  op.color2 = bottom;
  return op;
}

TPaintOp Fill(const TGridRect& rect, TColor color) {
  TPaintOp op;
  op.kind = TPaintOp::FILL;
  op.rect = rect;
  op.color = color;
  return op;
}

TPaintOp Frame(const TGridRect& rect, TColor pen) {
  TPaintOp op;
  op.kind = TPaintOp::FRAME;
  op.rect = rect;
  op.color = pen;
  return op;
}

TPaintOp Line(int x1, int y1, int x2, int y2, TColor pen) {
  TPaintOp op;
  op.kind = TPaintOp::LINE;
  op.x1 = x1;
  op.y1 = y1;
  op.x2 = x2;
  op.y2 = y2;
  op.color = pen;
  return op;
}

// Text is drawn only when there is some; the rectangle's top moves down to centre one line.
void AddText(std::vector<TPaintOp>& ops, TGridRect rect, int cellHeight, int textHeight, std::string text,
             TColor color, bool centred) {
  if (text.empty()) return;
  // A 21 pixel cell and 13 pixel text move the top down by 4. The cell height is passed separately
  // because callers have already trimmed the rectangle's bottom.
  rect.top += (cellHeight - textHeight) / 2;
  TPaintOp op;
  op.kind = TPaintOp::TEXT;
  op.rect = rect;
  op.text = std::move(text);
  op.color = color;
  op.centred = centred;
  ops.push_back(std::move(op));
}

}  // namespace

std::vector<TPaintOp> TPropertyGrid::Paint(int textHeight) {
  RevalidateRows();
  std::vector<TPaintOp> ops;
  ops.push_back(Fill({0, 0, m_clientWidth, m_clientHeight}, COLOR_WHITE));
  // With 10 shown rows, top row 1 and 5 fully visible rows this is min(10, 6) = 6, the sixth being
  // the row cut off by the lower edge.
  const int lastRow = std::min(RowCount() - 1, m_topRow + VisibleRowCount());  // one partly shown row
  const TGridRect lastCell = CellRect(1, lastRow);
  // When the last cell is not visible, the vertical lines stop below the title row. The extra
  // pixel takes in the horizontal line at the cell's bottom.
  const int bottom = std::min(m_clientHeight, (lastCell.Height() > 0 ? lastCell.bottom : m_rowHeight) + 1);
  // Widths of 80 and 64 give 146, with the vertical lines at x 80 and 145.
  const int right = m_colWidths[0] + m_colWidths[1] + 2 * GRID_LINE_WIDTH;
  ops.push_back(Line(m_colWidths[0], 0, m_colWidths[0], bottom, kGridLineColor));
  ops.push_back(Line(right - 1, 0, right - 1, bottom, kGridLineColor));
  // After the title row the loop jumps to the top row: with top row 4 it visits 0, 4, 5 and so on,
  // passing over the rows scrolled away.
  for (int row = 0; row <= lastRow; row = row == 0 ? m_topRow : row + 1) {
    const TGridRect cell = CellRect(0, row);
    if (cell.Height() == 0) continue;
    ops.push_back(Line(0, cell.bottom, right, cell.bottom, kGridLineColor));
  }
  for (int row = 0; row <= lastRow; row = row == 0 ? m_topRow : row + 1) {
    // Column 0 has to come first, because the value cell of a group row and the empty band paint
    // leftwards over it.
    for (int column = 0; column < 2; ++column) {
      const TGridRect cell = CellRect(column, row);
      if (cell.Height() == 0) continue;
      std::vector<TPaintOp> cellOps = DrawCell(column, row, cell, textHeight);
      ops.insert(ops.end(), std::make_move_iterator(cellOps.begin()), std::make_move_iterator(cellOps.end()));
    }
  }
  return ops;
}

std::vector<TPaintOp> TPropertyGrid::DrawCell(int column, int row, const TGridRect& cell,
                                              int textHeight) const {
  std::vector<TPaintOp> ops;
  const int height = cell.Height();
  if (row == 0) {
    ops.push_back(Gradient(cell, COLOR_WHITE, kTitleBottomColor));
    AddText(ops, cell, height, textHeight, m_titles[column == 0 ? 0 : 1], COLOR_BLACK, true);
    return ops;
  }
  const TPropEditorField* r = RowAtGridRow(row);
  if (r == nullptr) {
    // The band drawn for column 1 covers this cell too.
    if (column == 0) return ops;
    // One band across both columns.
    TGridRect band = cell;
    band.left -= m_colWidths[0];
    ops.push_back(Gradient(band, groupTopColor, groupBottomColor));
    AddText(ops, {band.left, band.top, band.right - 2, band.bottom - 3}, height, textHeight,
            Messages::GetMessageTextCurrent(MSG_NO_ATTRIBUTES), COLOR_WHITE, true);
    return ops;
  }
  const bool group = r->rowType == FT_GROUP;
  TGridRect rect = cell;
  TColor textColor = COLOR_BLACK;
  if (group) {
    // The band starts left of its own cell: with column 0 at 80 pixels it moves 58 to the left,
    // over the name column but clear of the expander box.
    if (column == 1) rect.left = rect.left + 22 - m_colWidths[0];
    ops.push_back(Gradient(rect, groupTopColor, groupBottomColor));
    textColor = COLOR_WHITE;
  } else if (column == 0) {
    ops.push_back(Gradient(rect, COLOR_WHITE, kTitleBottomColor));
  } else {
    ops.push_back(Fill(rect, valueCellColor));
    if ((r->flags & READ_ONLY) != 0) textColor = COLOR_RED;
  }
  TGridRect text{rect.left, rect.top, rect.right - 2, rect.bottom - 3};
  const int l = cell.left;
  const int t = cell.top;
  if (column == 1) {
    text.left += 2;
    std::string value;
    std::optional<TFontSpec> font;
    switch (r->rowType) {
      case FT_COLOR: {
        const TColor c = r->GetInt();
        ops.push_back(Fill({l + 2, t + 1, l + 22, t + 21}, c));
        ops.push_back(Frame({l + 2, t + 1, l + 22, t + 21}, COLOR_BLACK));
        // Together with the 2 pixels above, the text starts at l + 24, just right of the swatch
        // that ends at l + 22.
        text.left += 22;
        char code[48];
        // Components 255, 0 and 128 give "(255,0,128)". Even three 32-bit numbers of 11 characters
        // need only 38 bytes with punctuation and terminator.
        std::snprintf(code, sizeof code, "(%d,%d,%d)", ColorRed(c), ColorGreen(c), ColorBlue(c));
        value = code;
        break;
      }
      case FT_PASSWORD:
        // The mask is the same for any password row, so it gives away neither the content nor the
        // length.
        value = PASSWORD_MASK_TEXT;
        break;
      case FT_FONT: {
        value = "Fonte";
        TFontSpec sample;
        if (FontFromText(sample, r->GetText()) == 0) {
          // The cap keeps the sample within a row: size 20 is drawn as 12, while 9 stays 9.
          sample.size = std::min(sample.size, kMaxSampleSize);
          font = sample;
        }
        break;
      }
      default:
        value = r->ValueText();
        break;
    }
    const size_t before = ops.size();
    AddText(ops, text, height, textHeight, std::move(value), font ? font->color : textColor, group);
    // AddText adds nothing for an empty text; without the size check the font would be attached to
    // the background or another earlier step.
    if (ops.size() > before) ops.back().font = font;
    return ops;
  }
  const TColor pen = group ? COLOR_WHITE : COLOR_BLUE;
  if ((r->flags & MAIN_GROUP) != 0) {
    ops.push_back(Frame({l + 2, t + 6, l + 15, t + 19}, pen));
    ops.push_back(Line(l + 4, t + 12, l + 13, t + 12, pen));
    // The vertical stroke turns the minus into a plus, so a collapsed group shows plus and an
    // expanded one minus.
    if ((r->flags & GROUP_EXPANDED) == 0) ops.push_back(Line(l + 8, t + 8, l + 8, t + 17, pen));
    text.left += 18;
  } else if ((r->flags & GROUP_ITEM) != 0) {
    ops.push_back(Line(l + 17, t + 9, l + 17, t + 18, pen));
    ops.push_back(Line(l + 8, t + 2, l + 8, t + 13, pen));
    ops.push_back(Line(l + 8, t + 13, l + 18, t + 13, pen));
    // Captions of group items start 4 pixels further right than the others, past the connector
    // that ends at l + 18.
    text.left += 22;
  } else {
    text.left += 18;
  }
  AddText(ops, text, height, textHeight, r->CaptionText(), textColor, group);
  return ops;
}
