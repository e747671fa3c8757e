// The night layer behind the page (canvas `atmosphere`): drawn one pixel per
// cell at most 30 times a second and scaled up by the page without smoothing.
// Other parts steer it through `paused`, `dimTarget` and `flareTarget` only.
import { UiState } from "../app/state.js";
import {
  CELL, MOTE_COUNT, lightToCells, makeColumns, renderDarkness, spawnMote, stepMotes,
} from "./night_render.js";

const FRAME_SECONDS = 1 / 30;
const MAX_STEP = 0.05;
const POINTER_LIGHT = { radius: 150, strength: 0.55, color: [150, 110, 255] };
const DEFAULT_LIGHT_COLOR = "79,227,193";

let night = null;

const reducedMotionQuery = typeof window.matchMedia === "function"
  ? window.matchMedia("(prefers-reduced-motion: reduce)")
  : null;

// Rendered and not inside a page section that is not showing.
function isShown(el) {
  if (el.getClientRects().length === 0) return false;
  const section = el.closest(".page");
  return !section || section.classList.contains("is-active");
}

export class Night {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas?.getContext("2d") ?? null;
    this.paused = false;
    this.dim = 0.9;
    this.dimTarget = 0.9;
    this.flare = 0;
    this.flareTarget = 0;
    this.mouse = { x: -9999, y: -9999, tx: -9999, ty: -9999, seen: false };
    this.t = 0;
    this.acc = 0;
    this.resize();
    this.motes = Array.from({ length: MOTE_COUNT }, () => spawnMote(this.cw, this.ch, true));
    window.addEventListener("resize", () => this.resize());
    window.addEventListener("pointermove", (event) => this.onPointer(event));
    document.addEventListener("pointerleave", () => { this.mouse.seen = false; });
    // A hidden page draws nothing: the loop stops and starts again when the
    // page shows, without a jump in time.
    document.addEventListener("visibilitychange", () => this.schedule());
    this.last = performance.now();
    this.pending = 0;
    this.schedule();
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

  schedule() {
    if (this.pending || document.hidden) return;
    this.pending = requestAnimationFrame((now) => {
      this.pending = 0;
      this.frame(now);
      this.schedule();
    });
  }

  lights() {
    const out = [];
    if (!this.frozen && this.mouse.seen) {
      out.push({ x: this.mouse.x, y: this.mouse.y, ...POINTER_LIGHT });
    }
    for (const el of document.querySelectorAll("[data-light]")) {
      if (!isShown(el)) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0) continue;
      let radius = Number(el.dataset.light) || 160;
      let strength = 0.85;
      if (el.id === "play-btn") {
        if (el.disabled && this.flare < 0.05) strength *= 0.4;
        radius *= 1 + 5 * this.flare;
        strength += 0.4 * this.flare;
      }
      const color = (el.dataset.lightColor || DEFAULT_LIGHT_COLOR).split(",").map(Number);
      out.push({ x: box.left + box.width / 2, y: box.top + box.height / 2, radius, strength, color });
    }
    return out;
  }

  frame(now) {
    const step = Math.min(MAX_STEP, (now - this.last) / 1000);
    this.last = now;
    this.acc += step;
    if (this.acc < FRAME_SECONDS) return;
    const i = this.acc;
    this.acc = 0;
    const frozen = this.frozen;
    if (!frozen) this.t += i;
    const m = this.mouse;
    m.x += (m.tx - m.x) * Math.min(1, 7 * i);
    m.y += (m.ty - m.y) * Math.min(1, 7 * i);
    this.dim += (this.dimTarget - this.dim) * Math.min(1, 2.2 * i);
    this.flare += (this.flareTarget - this.flare) * Math.min(1, 1.6 * i);
    if (!this.image) return;
    const data = this.image.data;
    renderDarkness(data, this.cw, this.ch, this.columns, this.t, this.dim, this.lights().map(lightToCells));
    stepMotes(data, this.cw, this.ch, this.motes, this.t, i, frozen);
    this.ctx.putImageData(this.image, 0, 0);
  }
}

export const getNight = () => night;
export function setNight(effect) {
  night = effect;
}

export function updateNightTarget() {
  if (!night) return;
  if (UiState.page !== "home") night.dimTarget = 0.72;
  else night.dimTarget = UiState.running ? 0.66 : 0.46;
}
