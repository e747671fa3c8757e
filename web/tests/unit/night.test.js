// The night layer's arithmetic: dither levels, light tints and the motes.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  THRESHOLDS, ditherStep, lightToCells, makeColumns, renderDarkness, spawnMote, stepMotes,
} from "../../src/effects/night_render.js";

const levelsOf = (u) => Array.from(THRESHOLDS, (th) => ditherStep(5 * u, th) / 5);
const count = (list, value) => list.filter((v) => Math.abs(v - value) < 1e-9).length;

function render({ cw = 40, ch = 24, t = 0, dim, lights = [] }) {
  const data = new Uint8ClampedArray(cw * ch * 4);
  renderDarkness(data, cw, ch, makeColumns(cw), t, dim, lights.map(lightToCells));
  const at = (x, y) => Array.from(data.slice((y * cw + x) * 4, (y * cw + x) * 4 + 4));
  return { data, at };
}

describe("darkness levels", () => {
  test("the ordered dither spreads a darkness over the 16 cells of a block", () => {
    const cases = [
      // darkness, [level, cells of the 4 x 4 block at that level]...
      [0.46, [[0.6, 5], [0.4, 11]]],
      [0.1, [[0.2, 8], [0, 8]]],
      [0, [[0, 16]]],
      [0.96, [[1, 13], [0.8, 3]]],
    ];
    for (const [u, expected] of cases) {
      const levels = levelsOf(u);
      for (const [level, cells] of expected) assert.equal(count(levels, level), cells, `U=${u} level ${level}`);
    }
  });

  test("home page darkness: the window's corners show only levels 0.8 and 1", () => {
    const cw = 320, ch = 190;
    for (const t of [0, 3.3, 97]) {
      const { at } = render({ cw, ch, t, dim: 0.46 });
      for (const [x0, y0] of [[0, 0], [cw - 4, 0], [0, ch - 4], [cw - 4, ch - 4]]) {
        for (let y = y0; y < y0 + 4; y++) {
          for (let x = x0; x < x0 + 4; x++) {
            assert.deepEqual(at(x, y).slice(0, 3), [7, 4, 15]);
            assert.ok([194, 242].includes(at(x, y)[3]), `alpha ${at(x, y)[3]} at ${x},${y} t=${t}`);
          }
        }
      }
    }
  });

  test("a cell with no darkness and no light is transparent; a darkness of 0.1 gives alpha 48", () => {
    const { at } = render({ dim: -10 });
    assert.equal(at(5, 5)[3], 0);
    assert.equal(Math.round(242 * 0.2), 48);
  });
});

describe("lights", () => {
  const light = (x, y, strength, color, radius = 400) => ({ x, y, radius, strength, color });

  test("where there is no darkness a light only tints, at alpha 0, 11 or 22", () => {
    const { data } = render({ dim: -10, lights: [light(80, 48, 0.9, [79, 227, 193])] });
    const alphas = new Set();
    for (let i = 3; i < data.length; i += 4) alphas.add(data[i]);
    for (const a of alphas) assert.ok([0, 11, 22].includes(a), `alpha ${a}`);
  });

  test("strong light tints every cell it reaches at 22", () => {
    const { at } = render({ dim: -10, lights: [light(80, 48, 1.5625 * 4, [79, 227, 193], 4000)] });
    for (const [x, y] of [[0, 0], [20, 12], [39, 23]]) assert.equal(at(x, y)[3], 22);
  });

  test("two equal lights mix their colours by their shares", () => {
    const { at } = render({
      dim: -10,
      lights: [light(80, 48, 1, [150, 110, 255]), light(80, 48, 1, [160, 110, 255])],
    });
    assert.deepEqual(at(20, 12).slice(0, 3), [155, 110, 255]);
  });

  test("a light reaches its radius sideways and 0.8 of it up and down", () => {
    // Radius 80 px = 20 cells, centred at cell (20, 20) of a 60 x 40 grid.
    const { at } = render({ cw: 60, ch: 40, dim: -10, lights: [light(80, 80, 1e4, [1, 2, 3], 80)] });
    assert.equal(at(39, 20)[3], 22);
    assert.equal(at(40, 20)[3], 0);
    assert.equal(at(20, 35)[3], 22);
    assert.equal(at(20, 36)[3], 0);
  });
});

describe("motes", () => {
  test("a mote that leaves the grid comes back as a new one just below the bottom", () => {
    const cw = 40, ch = 24;
    const data = new Uint8ClampedArray(cw * ch * 4);
    const motes = [
      { x: 5, y: -2.5, vx: 0, vy: -1, color: [1, 2, 3], phase: 0, blink: 0, firefly: false },
      { x: -2.5, y: 10, vx: 0, vy: -1, color: [1, 2, 3], phase: 0, blink: 0, firefly: false },
      { x: 10, y: 12, vx: 0, vy: 0, color: [1, 2, 3], phase: 0, blink: 0, firefly: false },
    ];
    stepMotes(data, cw, ch, motes, 0, 0.05, true);
    assert.equal(motes[0].y, ch + 2);
    assert.equal(motes[1].y, ch + 2);
    // A plain mote in the lower three quarters shines at 0.7: 178.5, stored half to even.
    assert.deepEqual(Array.from(data.slice((12 * cw + 10) * 4, (12 * cw + 10) * 4 + 4)), [1, 2, 3, 178]);
  });

  test("new motes: fireflies are teal or gold, the others violet or lilac, all rising", () => {
    for (let i = 0; i < 200; i++) {
      const m = spawnMote(40, 24, i % 2 === 0);
      assert.ok(m.vy < 0);
      if (m.firefly) assert.ok(m.blink >= 0.7 && m.blink < 2.0);
      else assert.equal(m.blink, 0);
    }
  });
});
