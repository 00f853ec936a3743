#pragma once
// The Up and Down buttons of the txt lists: which neighbour the highlighted entry changes
// places with, or the message that refuses the move.
#include <QString>

namespace qelda {

struct ListMove {
  int to = -1;      // the row to change places with
  QString refusal;  // shown instead when not empty
};

// `row` is the highlighted row (-1 for none), `count` the number of entries.
inline ListMove moveUpStep(int row) {
  if (row == 0) return {-1, QStringLiteral("无法向上移动")};
  if (row < 0) return {-1, QStringLiteral("请先选择，再向上移动")};
  return {row - 1, {}};
}

inline ListMove moveDownStep(int row, int count) {
  if (row + 1 == count) return {-1, QStringLiteral("无法向下移动")};  // the last row, or an empty list
  if (row < 0) return {-1, QStringLiteral("请先选择，再向下移动")};
  return {row + 1, {}};
}

}  // namespace qelda
