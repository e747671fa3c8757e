import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { pixelGlyphs, umlautBases } from "../../src/pixel/glyphs.js";
import { litPixels, pixelCase, pixelTextWidth } from "../../src/pixel/layout.js";

describe("pixel font", () => {
  test("the table holds 54 glyphs of five rows of three cells", () => {
    const keys = Object.keys(pixelGlyphs);
    assert.equal(keys.length, 54);
    for (const ch of "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:-+/>%!?&@_*·'()") assert.ok(keys.includes(ch), ch);
    for (const rows of Object.values(pixelGlyphs)) {
      assert.equal(rows.length, 5);
      for (const row of rows) assert.match(row, /^[X.]{3}$/);
    }
  });

  for (const [text, drawn, width] of [
    ["", "", 0],
    ["A", "A", 3],
    ["Spielen", "SPIELEN", 27],
    ["Spiel läuft", "SPIEL LÄUFT", 43],
    ["Straße", "STRASSE", 27],
    ["—", "—", 3],
    ["Vellumbrook", "VELLUMBROOK", 43],
  ]) {
    test(`"${text}" is drawn as "${drawn}", ${width} font pixels wide`, () => {
      assert.equal(pixelCase(text), drawn);
      assert.equal(pixelTextWidth(text), width);
    });
  }

  const asGrid = (lit, width) => {
    const rows = Array.from({ length: 7 }, () => Array(width).fill("."));
    for (const [x, y] of lit) rows[y][x] = "X";
    return rows.map((r) => r.join(""));
  };

  test("a glyph is drawn at rows 2 to 6 of its cell, as the table says", () => {
    assert.deepEqual(asGrid(litPixels("K"), 3), ["...", "...", "X.X", "X.X", "XX.", "X.X", "X.X"]);
  });

  test("umlauts are their base letter with dots over the outer columns in row 0", () => {
    for (const [umlaut, base] of Object.entries(umlautBases)) {
      const grid = asGrid(litPixels(umlaut), 3);
      assert.equal(grid[0], "X.X");
      assert.equal(grid[1], "...");
      assert.deepEqual(grid.slice(2), pixelGlyphs[base]);
    }
  });

  test("characters without a glyph leave a blank cell and the pen moves on", () => {
    const grid = asGrid(litPixels("I É-"), 15);
    // "I", blank, "É" (no glyph), "-": only the I and the dash light up.
    assert.equal(grid[2], "XXX............");
    assert.equal(grid[4], ".X..........XXX");
  });
});
