// The page at rest while the game runs. The launcher stays open beside the
// game, mapped behind it, and WebKit cannot tell that it is covered: its
// motion would go on painting a quarter of a core away from the game. So
// while `running` is true and the window does not have the keyboard focus,
// nothing of the page moves: the endless motion (and the landscapes' and
// banner's slow drift, whose rotations stop their timers too) holds still on
// its current frame, and the night layer stops. Nothing else changes: the
// running poll, the social refresh and the toasts go on. When the window
// gets the focus back, or the game ends, the held motion goes on at once
// from where it stood.
//
// What enters meanwhile (a row, a notice, a page's sheets, the picker, the
// notes' body, the toast) is still seen by a player who looks at the window
// on a second screen, so it shows at once at its end state: an entrance
// already under way when the rest begins ends there, one that starts during
// the rest is held past its end (motion.css moves its start far back while
// the page rests), and transitions take no time. When the rest ends, those are
// ended for good, so none plays again.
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

// Motion of the landscapes and the news banner belongs to their rotations,
// which stop at rest: it holds where it stands, finite or not.
const ROTATING = "#slides, .news-banner";

const isCssAnimation = (animation) => typeof animation.animationName === "string";
const isTransition = (animation) => typeof animation.transitionProperty === "string";
const endless = (animation) => animation.effect?.getComputedTiming().iterations === Infinity;

// What the rest holds where it stands: the endless animations and the
// rotations' motion (the landscapes' drift and cross-fades, the banner's
// zoom). Anything else under way is an entrance or a transition (a toast
// coming in) and ends at once.
function holds(animation) {
  const inRotation = Boolean(animation.effect?.target?.closest?.(ROTATING));
  return inRotation || (!isTransition(animation) && endless(animation));
}

// The rest moves the start of every animation that starts meanwhile far
// back, past its end (motion.css), but not on the elements whose motion it
// holds: marked `data-held`, they keep their frames. (A delay set from script
// does not stand against the style in every engine.)
const HELD = "data-held";

function beginRest(root) {
  const animations = document.getAnimations();
  held = animations.filter((a) => a.playState === "running" && holds(a));
  for (const animation of animations) {
    if (animation.playState === "running" && !held.includes(animation)) animation.finish();
  }
  for (const animation of held) {
    animation.effect?.target?.setAttribute(HELD, "");
    // Held on the frame shown now, not on the one of the next update.
    const shown = animation.currentTime;
    animation.pause();
    if (shown !== null) animation.currentTime = shown;
  }
  root.classList.add("is-resting");
}

function endRest(root) {
  root.classList.remove("is-resting");
  for (const element of document.querySelectorAll(`[${HELD}]`)) element.removeAttribute(HELD);
  // Back at its own delay an entrance that started during the rest would
  // play from its first frame: it ends at once instead, before anything is
  // drawn; an endless one goes on. It is looked for only now: held past its
  // end, one whose fill is not forwards (an unrolling sheet) had no effect
  // and was missing from the document's animations. Asking for them brings
  // the style up to date first. Everything else under way at the rest's
  // start was ended or held then.
  for (const animation of document.getAnimations()) {
    if (isCssAnimation(animation) && !held.includes(animation) && !endless(animation)) animation.finish();
  }
  // Each held animation goes on from the frame it held: a start in the past
  // (play() would leave it waiting for a start that the step grid then
  // sets to now, from its first frame).
  const now = document.timeline.currentTime;
  for (const animation of held) {
    if (animation.playState !== "paused") continue;
    if (animation.currentTime === null || now === null) animation.play();
    else animation.startTime = now - animation.currentTime / animation.playbackRate;
  }
  held = [];
  // The held animations start again off the step grid; back onto it.
  alignEndless();
}

// Rests or moves as `running` and the focus say; called when either changes.
export function updateRest() {
  const rest = UiState.running && !UiState.launching && !focused;
  if (rest === resting) return;
  resting = rest;
  const root = document.documentElement;
  if (resting) beginRest(root);
  else endRest(root);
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
