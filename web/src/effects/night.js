// The night layer behind the page. Its drawing comes with the effect's own
// work; the frame steers it only through paused, dimTarget and flareTarget.
import { UiState } from "../app/state.js";

let night = null;

export class Night {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas?.getContext("2d") ?? null;
    this.paused = false;
    this.dim = 0.9;
    this.dimTarget = 0.9;
    this.flare = 0;
    this.flareTarget = 0;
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
