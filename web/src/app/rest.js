// The page at rest while the game runs. The launcher stays open beside the
// game, mapped behind it, and WebKit cannot tell that it is covered: its
// motion would go on painting a quarter of a core away from the game. So
// while `running` is true and the window does not have the keyboard focus,
// every animation of the page holds still on its current frame (the class
// `is-resting` on the root holds any that starts meanwhile), the night layer
// and the slide and banner rotations stop their timers, and nothing else
// changes: the running poll, the social refresh and the toasts go on. When
// the window gets the focus back, or the game ends, everything goes on at
// once from where it stood.
//
// The page learns the focus from the window's own focus and blur events:
// WebKit sends them when the window (the toplevel) gains or loses the
// keyboard focus, as it answers `document.hasFocus()`.
import { UiState } from "./state.js";
import { alignEndless } from "./step_clock.js";

const listeners = [];
let focused = true;
let resting = false;
let held = [];

export const isResting = () => resting;

// `listener(resting)` runs on every change between resting and moving.
export function onRestChange(listener) {
  listeners.push(listener);
}

// What the rest holds: every CSS animation and the landscapes' cross-fades.
// Other transitions (a toast coming in) run to their end.
function holds(animation) {
  if (typeof CSSTransition === "function" && animation instanceof CSSTransition) {
    return Boolean(animation.effect?.target?.closest?.("#slides"));
  }
  return true;
}

// Rests or moves as `running` and the focus say; called when either changes.
export function updateRest() {
  const rest = UiState.running && !UiState.launching && !focused;
  if (rest === resting) return;
  resting = rest;
  const root = document.documentElement;
  if (resting) {
    root.classList.add("is-resting");
    held = document.getAnimations().filter((a) => a.playState === "running" && holds(a));
    for (const animation of held) animation.pause();
  } else {
    root.classList.remove("is-resting");
    for (const animation of held) if (animation.playState === "paused") animation.play();
    held = [];
    // The held animations start again off the step grid; back onto it.
    alignEndless();
  }
  for (const listener of listeners) listener(resting);
}

export function wireRest() {
  focused = document.hasFocus();
  window.addEventListener("focus", () => {
    focused = true;
    updateRest();
  });
  window.addEventListener("blur", () => {
    focused = false;
    updateRest();
  });
}

// setInterval for motion that holds with the page: no tick while the page
// rests, and after the rest the next tick comes when what was left of the
// period at its start has passed. `restart()` begins a whole period anew.
export function restingInterval(tick, periodMs) {
  let timer = 0;
  let due = 0;
  let left = periodMs;
  const arm = (ms) => {
    clearTimeout(timer);
    due = performance.now() + ms;
    timer = setTimeout(() => {
      arm(periodMs);
      tick();
    }, ms);
  };
  const start = (ms) => {
    if (resting) left = ms;
    else arm(ms);
  };
  onRestChange((rest) => {
    if (rest) {
      clearTimeout(timer);
      left = Math.max(0, due - performance.now());
    } else {
      arm(left);
    }
  });
  start(periodMs);
  return { restart: () => start(periodMs) };
}
