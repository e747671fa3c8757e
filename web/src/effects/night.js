// The night layer behind the page (canvas `atmosphere`): drawn one pixel per
// cell and scaled up by the page without smoothing. Other parts steer it
// through `paused`, `dimTarget` and `flareTarget` only.
//
// What it costs: the view paints on the CPU, and a new frame of the night
// repaints the whole window with everything above it (its changed cells lie
// all over the window). So it draws at most 30 frames a second only while
// something eases (the pointer light following the pointer, the darkness or
// the flare moving towards their targets). At rest, when only the wave and
// the motes move (at most about three cells a second, so a mote moves one
// cell per step, rarely two), it draws once per step of the page's step
// clock (0.4 s), on the moments when the landscapes' drift takes its steps:
// the drift repaints the whole window then anyway, so the night's frame
// costs little more than its own arithmetic. A frame whose pixels did not
// change is not put onto the canvas at all. Between two frames at rest the
// loop sleeps on a timer instead of asking for every animation frame: each
// animation frame makes the view run its rendering update, which costs
// several percent of a core at 60 a second even when nothing is painted. A
// pointer move, a resize or a new target wakes it at once. While the page
// is hidden or rests (rest.js) the loop stops on its current frame.
import { isResting, onRestChange } from "../app/rest.js";
import { UiState } from "../app/state.js";
import { STEP_MS, stepOf } from "../app/step_clock.js";
import { isBusy } from "../app/press.js";
import {
  CELL, MOTE_COUNT, lightToCells, makeColumns, renderDarkness, spawnMote, stepMotes,
} from "./night_render.js";

const FRAME_SECONDS = 1 / 30;
const MAX_STEP = 0.05;
const POINTER_LIGHT = { radius: 150, strength: 0.55, color: [150, 110, 255] };
const DEFAULT_LIGHT_COLOR = "79,227,193";
// Closer than this to their targets, the eased values no longer show.
const SETTLED_PX = 0.5;
const SETTLED_LEVEL = 0.002;
// A rest ends this long before the next step of the step clock, so that the
// loop is asking for frames when the step comes: the view then paints the
// night's frame in the same update as the CSS motion stepping with it.
const WAKE_EARLY_MS = 25;

let night = null;

const reducedMotionQuery = typeof window.matchMedia === "function"
  ? window.matchMedia("(prefers-reduced-motion: reduce)")
  : null;

// Rendered and not inside a page section that is not showing.
// The page is asked first: the layout of a page that is not shown is
// skipped, and asking for its boxes would make the view lay it out.
function isShown(el) {
  const section = el.closest(".page");
  if (section && !section.classList.contains("is-active")) return false;
  return el.getClientRects().length > 0;
}

function samePixels(a, b) {
  for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
}

export class Night {
  // `flareLight` is the element whose light the flare widens (the play
  // button); `homePage` the page on which the night is least dark.
  constructor(canvas, { flareLight, homePage }) {
    this.canvas = canvas;
    this.flareLight = flareLight;
    this.homePage = homePage;
    this.ctx = canvas?.getContext("2d") ?? null;
    this.state = {}; // behind the setters of the fields the page writes
    this.pending = 0;
    this.restTimer = 0;
    this.allowance = 0;
    this.wokeAt = 0;
    this.paused = false;
    this.dim = 0.9;
    this.dimTarget = 0.9;
    this.flare = 0;
    this.flareTarget = 0;
    this.mouse = { x: -9999, y: -9999, tx: -9999, ty: -9999, seen: false };
    this.t = 0;
    this.acc = 0;
    this.resting = false;
    this.drawnLit = false;
    this.resize();
    this.motes = Array.from({ length: MOTE_COUNT }, () => spawnMote(this.cw, this.ch, true));
    window.addEventListener("resize", () => { this.resize(); this.wake(); });
    window.addEventListener("pointermove", (event) => { this.onPointer(event); this.wake(); });
    document.addEventListener("pointerleave", () => { this.mouse.seen = false; this.wake(); });
    // A hidden page draws nothing: the loop stops and starts again when the
    // page shows, without a jump in time.
    document.addEventListener("visibilitychange", () => this.schedule());
    onRestChange(() => this.schedule());
    this.last = performance.now();
    this.schedule();
  }

  // The three fields the page writes; a change wakes a resting loop.
  get paused() { return this.state.paused; }
  set paused(value) { this.setState("paused", value); }
  get dimTarget() { return this.state.dimTarget; }
  set dimTarget(value) { this.setState("dimTarget", value); }
  get flareTarget() { return this.state.flareTarget; }
  set flareTarget(value) { this.setState("flareTarget", value); }

  setState(name, value) {
    this.state[name] = value;
    this.wake();
  }

  get frozen() {
    return this.paused || reducedMotionQuery?.matches === true;
  }

  resize() {
    this.w = Math.max(1, window.innerWidth);
    this.h = Math.max(1, window.innerHeight);
    this.cw = Math.ceil(this.w / CELL);
    this.ch = Math.ceil(this.h / CELL);
    this.columns = makeColumns(this.cw);
    if (this.canvas) {
      this.canvas.width = this.cw;
      this.canvas.height = this.ch;
    }
    this.image = this.ctx ? this.ctx.createImageData(this.cw, this.ch) : null;
    // The pixels last put onto the canvas, to skip a frame that changed none.
    this.shown = this.image ? new Uint32Array(this.cw * this.ch) : null;
    this.tick = null;
  }

  onPointer(event) {
    const m = this.mouse;
    m.tx = event.clientX;
    m.ty = event.clientY;
    if (!m.seen) {
      m.x = m.tx;
      m.y = m.ty;
      m.seen = true;
    }
  }

  // Whether the pointer light is drawn.
  get pointerLit() {
    return this.mouse.seen && !this.frozen;
  }

  // Nothing eases any more: the pointer light is where the last frame drew
  // it (or was not drawn and still is not) and has reached the pointer, the
  // darkness and the flare have reached their targets.
  settled() {
    const m = this.mouse;
    const lit = this.pointerLit;
    if (lit !== this.drawnLit) return false;
    const pointerStill = !lit || (Math.abs(m.tx - m.x) < SETTLED_PX && Math.abs(m.ty - m.y) < SETTLED_PX);
    return pointerStill && Math.abs(this.dimTarget - this.dim) < SETTLED_LEVEL
      && Math.abs(this.flareTarget - this.flare) < SETTLED_LEVEL;
  }

  // Asks for the next animation frame, or, when the frame asks to rest,
  // sleeps until the next step of the step clock first.
  schedule() {
    if (this.pending || this.restTimer) return;
    if (document.hidden || isResting()) {
      this.allowance = 0;
      return;
    }
    this.pending = requestAnimationFrame((now) => {
      this.pending = 0;
      const restMs = this.frame(now);
      if (restMs > 0) {
        this.allowance = restMs / 1000;
        this.restTimer = setTimeout(() => {
          this.restTimer = 0;
          this.schedule();
        }, restMs);
      } else {
        this.schedule();
      }
    });
  }

  // Ends a rest at once (something to ease or show has changed).
  wake() {
    if (!this.restTimer) return;
    clearTimeout(this.restTimer);
    this.restTimer = 0;
    this.wokeAt = performance.now();
    this.schedule();
  }

  lights() {
    const out = [];
    if (this.pointerLit) {
      out.push({ x: this.mouse.x, y: this.mouse.y, ...POINTER_LIGHT });
    }
    for (const el of document.querySelectorAll("[data-light]")) {
      if (!isShown(el)) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0) continue;
      let radius = Number(el.dataset.light) || 160;
      let strength = 0.85;
      if (el === this.flareLight) {
        if ((el.disabled || isBusy(el)) && this.flare < 0.05) strength *= 0.4;
        radius *= 1 + 5 * this.flare;
        strength += 0.4 * this.flare;
      }
      const color = (el.dataset.lightColor || DEFAULT_LIGHT_COLOR).split(",").map(Number);
      out.push({ x: box.left + box.width / 2, y: box.top + box.height / 2, radius, strength, color });
    }
    return out;
  }

  // One animation callback; answers how long the loop may rest before the
  // next one (milliseconds), 0 for the next animation frame. A rest the loop
  // chose counts in full towards the time step; any other gap (a hidden
  // page) counts at most MAX_STEP.
  frame(now) {
    const step = Math.min(MAX_STEP + this.allowance, (now - this.last) / 1000);
    this.allowance = 0;
    this.last = now;
    this.acc += step;
    if (this.acc < FRAME_SECONDS) return 0;
    const settled = this.settled();
    const tick = stepOf(now);
    const restFor = Math.max(0, (tick + 1) * STEP_MS - now - WAKE_EARLY_MS);
    if (settled && tick === this.tick) {
      this.resting = true;
      return restFor;
    }
    this.tick = tick;
    const i = this.acc;
    this.acc = 0;
    // After a rest, the targets moved only since the loop woke: the easing
    // covers that time, not the whole rest.
    const e = this.resting && !settled ? Math.min(MAX_STEP, (now - this.wokeAt) / 1000) : i;
    this.resting = false;
    const frozen = this.frozen;
    if (!frozen) this.t += i;
    const m = this.mouse;
    m.x += (m.tx - m.x) * Math.min(1, 7 * e);
    m.y += (m.ty - m.y) * Math.min(1, 7 * e);
    this.dim += (this.dimTarget - this.dim) * Math.min(1, 2.2 * e);
    this.flare += (this.flareTarget - this.flare) * Math.min(1, 1.6 * e);
    this.drawnLit = this.pointerLit;
    const rest = settled ? restFor : 0;
    this.resting = settled;
    if (!this.image) return rest;
    const data = this.image.data;
    renderDarkness(data, this.cw, this.ch, this.columns, this.t, this.dim, this.lights().map(lightToCells));
    stepMotes(data, this.cw, this.ch, this.motes, this.t, i, frozen);
    const pixels = new Uint32Array(data.buffer, data.byteOffset, this.shown.length);
    if (!samePixels(pixels, this.shown)) {
      this.shown.set(pixels);
      this.ctx.putImageData(this.image, 0, 0);
    }
    return rest;
  }
}

export const getNight = () => night;
export function setNight(effect) {
  night = effect;
}

export function updateNightTarget() {
  if (!night) return;
  if (UiState.page !== night.homePage) night.dimTarget = 0.72;
  else night.dimTarget = UiState.running ? 0.66 : 0.46;
}
