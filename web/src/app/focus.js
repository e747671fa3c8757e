// The keyboard's focus when the control that holds it goes away: hidden,
// removed, or left behind on a page that is no longer shown. The next Tab
// would start from a place the player cannot see and walk on from there, so
// one watcher over the document moves the focus to the nearest control still
// shown: the next one in the closest shown container that has any (the
// dock's next button, the sign-in card's first field once the profile card
// goes, the new page's first control once the old page goes). The pages not
// shown are `inert` (nav.js), so Tab never enters them, and Tab goes round at
// the window's ends instead of leaving the page.
//
// Rows of a list drawn by key are different: there the nearest control is
// another row's button, which does the same to someone else, and a second
// Enter would act on an item the player never chose. A row carries its key
// (`data-item`) and each of its controls its action (`data-action`). A row
// drawn anew for the same key takes the focus back on the same action (or as
// a whole, when it no longer offers it); a row that is gone leaves the focus
// where it stood: on the row that took its place, else the one before it,
// else the list's heading. Such an element is focused as a whole, which no
// key acts on, and Tab goes on from it to its buttons.
//
// Only a loss after the keyboard moves the focus: after a click the player
// goes on with the pointer, and the page keeps the look it had. A control
// that a redraw only moved keeps the focus either way.

import { moveFocus } from "./press.js";

const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";
const HEADINGS = "h1, h2, h3, h4, h5, h6, [role=heading]";

// Shown to the player: in the document, not inside an inert page, and drawn
// (a box, visibility, no content-visibility: hidden above it).
export const isShown = (el) => el.isConnected && !el.closest("[inert]")
  && el.checkVisibility({ visibilityProperty: true });

// The controls in `scope` that Tab stops on and the player can see, in
// document order.
const isStop = (el) => el.tabIndex >= 0 && !el.disabled && isShown(el);

const shownControls = (scope) => [...scope.querySelectorAll(CONTROLS)].filter(isStop);

// The first or the last shown control in `scope`, looked for from that end
// (a Tab press reads no more of a long list than it must).
function endControl(scope, last) {
  const all = scope.querySelectorAll(CONTROLS);
  for (let i = 0; i < all.length; i++) {
    const el = all[last ? all.length - 1 - i : i];
    if (isStop(el)) return el;
  }
  return null;
}

export function focusFirst(scope) {
  const first = endControl(scope, false);
  if (first) moveFocus(first, { focusVisible: true });
}

let held = null; // the element that last took the focus
let trail = []; // its ancestors then, nearest first: where it stood once it is gone
let byPointer = false;
let resting = null; // a row or heading made focusable to hold the focus

// Focuses `el`; one that Tab does not stop on becomes focusable for as long
// as it holds the focus.
function give(el) {
  if (!isStop(el) && !el.hasAttribute("tabindex")) {
    el.tabIndex = -1;
    resting = el;
  }
  moveFocus(el, { focusVisible: true });
}

// The first shown control after `lost` in the closest ancestor that has one,
// or that ancestor's first (the scope's order goes round at its end).
function replacement(lost, ancestors) {
  const anchor = [lost, ...ancestors].find((el) => el.isConnected);
  for (const scope of ancestors) {
    if (!isShown(scope)) continue;
    const controls = shownControls(scope);
    if (!controls.length) continue;
    const after = anchor && anchor !== scope && !anchor.contains(scope)
      ? controls.find((el) => !anchor.contains(el) && anchor.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)
      : undefined;
    return after ?? controls[0];
  }
  return null;
}

// The neighbours each node had in `list` when it left (from the mutation
// records of the batch that removed it).
function neighboursAtRemoval(list, records) {
  const around = new Map();
  for (const record of records) {
    if (record.type !== "childList" || record.target !== list) continue;
    for (const node of record.removedNodes) {
      around.set(node, { prev: record.previousSibling, next: record.nextSibling });
    }
  }
  return around;
}

// The nearest neighbour of `row` in `side` ("next" or "prev") that is still
// in the list, passing over those that left with it.
function survivor(row, list, around, side) {
  const seen = new Set();
  for (let node = around.get(row)?.[side]; node && !seen.has(node); node = around.get(node)?.[side]) {
    seen.add(node);
    if (node.parentNode === list && node instanceof Element && isShown(node)) return node;
  }
  return null;
}

// The last heading shown before `list`, in the closest ancestor that has one.
function headingOf(list, ancestors) {
  for (const scope of ancestors) {
    const headings = [...scope.querySelectorAll(HEADINGS)].filter((h) =>
      list.compareDocumentPosition(h) & Node.DOCUMENT_POSITION_PRECEDING && isShown(h));
    if (headings.length) return headings.at(-1);
  }
  return null;
}

// Where the focus goes when it was in a keyed row (see the top); null when
// `lost` was in none.
function inItsPlace(lost, ancestors, records) {
  const chain = [lost, ...ancestors];
  const at = chain.findIndex((el) => el.dataset?.item !== undefined);
  const row = chain[at];
  const list = chain[at + 1];
  if (at < 0 || !list) return null;
  if (isShown(list)) {
    const key = row.dataset.item;
    const again = [...list.children].find((el) => el.dataset.item === key && isShown(el));
    if (again) {
      const action = lost === row ? undefined : lost.dataset.action;
      const same = action === undefined ? null
        : [...again.querySelectorAll("[data-action]")].find((el) => el.dataset.action === action && isStop(el));
      return same ?? again;
    }
    const around = neighboursAtRemoval(list, records);
    const took = survivor(row, list, around, "next") ?? survivor(row, list, around, "prev")
      ?? [...list.children].find(isShown);
    if (took) return took;
  }
  return headingOf(list, ancestors.slice(at));
}

const wasMoved = (el, records) => records.some((record) => record.type === "childList"
  && [...record.removedNodes].some((node) => node === el || node.contains(el)));

function checkHeld(records) {
  if (!held) return;
  const active = document.activeElement;
  if (active && active !== held && active !== document.body) return;
  if (isShown(held)) {
    // Moved: taken out and put back, it lost the focus to the body.
    if (active === document.body && wasMoved(held, records)) held.focus({ focusVisible: !byPointer });
    return;
  }
  const lost = held;
  held = null;
  if (byPointer) return;
  const target = inItsPlace(lost, trail, records) ?? replacement(lost, trail);
  if (target) give(target);
}

// The focused control stays in sight when a redraw of its list moves it
// (rows arriving above it, the list in another order): its own scrolled box
// follows it, as far as the box's scroll padding (its row and ring). Only
// scrolled boxes hold the page's lists; the frame around them never scrolls
// (frame.css), so nothing else moves.
function scrolledBox(el) {
  for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
    const overflow = getComputedStyle(up).overflowY;
    if (overflow === "auto" || overflow === "scroll") return up;
  }
  return null;
}

function keepInSight(records) {
  const el = document.activeElement;
  if (!el || el === document.body || !isShown(el)) return;
  const box = scrolledBox(el);
  if (box && records.some((record) => record.type === "childList" && box.contains(record.target))) {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
}

// Tab, also as the X keyboard sends it with Shift held: ISO_Left_Tab, which
// the window's web view hands on with the key unnamed ("Unidentified") but
// with Tab's key code.
export const isTab = (event) => event.key === "Tab" || (event.key === "Unidentified" && event.keyCode === 9);

// Tab after the last control goes round to the first, Shift+Tab before the
// first to the last: the window's web view would hand the focus to the
// window around it, where one press shows nothing. The focus may also stand
// on a row held as a whole, which is no stop itself.
function goRound(event, root) {
  if (!isTab(event) || event.altKey || event.ctrlKey || event.metaKey) return;
  const active = document.activeElement;
  if (!active || active === document.body) return;
  const back = event.shiftKey;
  const end = endControl(root, !back);
  if (end && active !== end) {
    const position = active.compareDocumentPosition(end);
    if (position & (back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING)) return;
  }
  event.preventDefault();
  endControl(root, back)?.focus({ focusVisible: true });
}

// A control busy while its command runs is not disabled (press.js `whileBusy`):
// it keeps the focus, and Enter works again as soon as it does.
export function watchFocus(root) {
  document.addEventListener("focusin", (event) => {
    held = event.target instanceof Element ? event.target : null;
    trail = [];
    for (let el = held?.parentElement; el && el !== document.body; el = el.parentElement) trail.push(el);
  });
  document.addEventListener("focusout", (event) => {
    if (event.target !== resting) return;
    resting.removeAttribute("tabindex");
    resting = null;
  });
  window.addEventListener("keydown", (event) => {
    byPointer = false;
    goRound(event, root);
  }, true);
  window.addEventListener("pointerdown", () => { byPointer = true; }, true);
  new MutationObserver((records) => {
    checkHeld(records);
    keepInSight(records);
  }).observe(root, {
    subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "inert"],
  });
}
