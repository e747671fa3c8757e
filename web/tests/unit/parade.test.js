// The launch parade's walk: where the leader starts, which cells are drawn
// where, and the wrap at the right edge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { advance, paradeCells, startX } from "../../src/effects/parade.js";

describe("launch parade", () => {
  test("on the 560-pixel canvas the walkers stand at 252, 218, 184, 150 and the companion at 298", () => {
    assert.equal(startX(560), 252);
    const cells = paradeCells(252, 62, 0);
    assert.deepEqual(cells.slice(0, 4).map((c) => [c.row, c.left, c.top]), [[0, 220, 1], [1, 186, 1], [2, 152, 1], [3, 118, 1]]);
    assert.deepEqual([cells[4].row, cells[4].left + 32, cells[4].top + 32], [4, 298, 10]);
  });

  test("the start is at least 140, and 180 on a canvas without width", () => {
    assert.deepEqual([startX(200), startX(0)], [140, 180]);
  });

  for (const [x, frame] of [[10, 2], [-4, 5], [27.6, 0]]) {
    test(`with the leader at ${x} walker 0 shows frame ${frame}`, () => assert.equal(paradeCells(x, 62, 0)[0].col, frame));
  }

  test("one pass from -40 wraps after about 22.7 s, when every walker is past the edge", () => {
    let x = -40;
    let seconds = 0;
    while (x !== -40 || seconds === 0) {
      const before = x;
      x = advance(x, 0.05, 560);
      seconds += 0.05;
      if (x === -40) assert.ok(paradeCells(before, 62, 0).slice(0, 4).every((c) => c.left >= 560));
    }
    assert.ok(Math.abs(seconds - 22.7) < 0.06, String(seconds));
    assert.equal(paradeCells(-40, 62, 0)[4].left + 32, 6);
  });

  test("the companion flaps its second cycle while sin(0.9 s) is above 0.3", () => {
    const col = (s) => paradeCells(0, 62, s)[4].col;
    assert.equal(col(0), 0); // sin(0) = 0: first cycle, floor(8.2 * 0) = 0
    assert.equal(col(0.5), 10); // sin(0.45) = 0.43: second cycle, 8 + floor(2)
    assert.equal(col(3.6), 5); // sin(3.24) < 0: first cycle, floor(29.52) mod 8
  });
});
