// Draws short texts in the pixel font onto small canvases. An element opts in
// with data-px (the scale); its text is kept in data-px-text for redraws.
import { CELL_HEIGHT, litPixels, pixelCase, pixelTextWidth } from "./layout.js";

const DEFAULT_COLOR = "#f1e6ff";
const DEFAULT_BACKING = "rgba(8,3,18,.85)";

function deviceFactor() {
  const ratio = Number(window.devicePixelRatio);
  if (!Number.isFinite(ratio) || ratio <= 0) return 1;
  return Math.max(1, Math.floor(ratio + 0.5));
}

export function drawPixelText(canvas, text, options = {}) {
  const scale = options.scale ?? 2;
  const color = options.color ?? DEFAULT_COLOR;
  const backing = options.backing ?? DEFAULT_BACKING;
  const glow = options.glow ?? "";
  const drawn = pixelCase(text);
  const b = backing ? 1 : 0;
  const width = (pixelTextWidth(drawn) + 2 * b) * scale;
  const height = (CELL_HEIGHT + 2 * b) * scale;
  const d = deviceFactor();

  canvas.width = Math.max(1, Math.round(width * d));
  canvas.height = Math.max(1, Math.round(height * d));
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const ctx = canvas.getContext("2d");
  ctx.setTransform(d * scale, 0, 0, d * scale, 0, 0);
  ctx.clearRect(0, 0, width, height);

  const lit = litPixels(drawn);
  if (b) {
    ctx.fillStyle = backing;
    for (const [x, y] of lit) ctx.fillRect(x, y, 3, 3);
  }
  if (glow) {
    ctx.shadowColor = glow;
    ctx.shadowBlur = 3;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = 0;
  }
  ctx.fillStyle = color;
  for (const [x, y] of lit) ctx.fillRect(x + b, y + b, 1, 1);
  ctx.shadowColor = "transparent";
  ctx.shadowBlur = 0;

  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", String(text));
  canvas.title = "";
}

export function setPixelText(el, text) {
  if (!el) return;
  const value = text ?? el.dataset.pxText ?? el.textContent.trim();
  el.dataset.pxText = value;
  let canvas = el.querySelector(":scope > canvas.px");
  if (!canvas) {
    el.textContent = "";
    canvas = document.createElement("canvas");
    canvas.className = "px";
    el.append(canvas);
  }
  const scale = Number(el.dataset.px) || 2;
  const shadow = el.dataset.pxShadow;
  drawPixelText(canvas, value, {
    scale,
    color: el.dataset.pxColor || getComputedStyle(el).color || DEFAULT_COLOR,
    backing: shadow === "none" ? "" : shadow || DEFAULT_BACKING,
    glow: el.dataset.pxGlow || "",
  });
}

export function renderPixelTexts(root = document) {
  for (const el of root.querySelectorAll("[data-px]")) setPixelText(el);
}
