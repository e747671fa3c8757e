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
// Only a loss after the keyboard moves the focus: after a click the player
// goes on with the pointer, and the page keeps the look it had.

const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";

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
  endControl(scope, false)?.focus({ focusVisible: true });
}

let held = null; // the element that last took the focus
let trail = []; // its ancestors then, nearest first: where it stood once it is gone
let byPointer = false;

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

function checkHeld() {
  if (!held) return;
  const active = document.activeElement;
  if (active && active !== held && active !== document.body) return;
  if (isShown(held)) return;
  const lost = held;
  held = null;
  if (byPointer) return;
  replacement(lost, trail)?.focus({ focusVisible: true });
}

// Tab on the last control goes round to the first, Shift+Tab on the first to
// the last: the window's web view would hand the focus to the window around
// it, where one press shows nothing.
function goRound(event, root) {
  if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
  const active = document.activeElement;
  if (!active || active === document.body) return;
  if (active !== endControl(root, !event.shiftKey)) return;
  event.preventDefault();
  endControl(root, event.shiftKey)?.focus({ focusVisible: true });
}

// A disabled control keeps its place: it is back once its operation ends, and
// Tab goes on from where it stands.
export function watchFocus(root) {
  document.addEventListener("focusin", (event) => {
    held = event.target instanceof Element ? event.target : null;
    trail = [];
    for (let el = held?.parentElement; el && el !== document.body; el = el.parentElement) trail.push(el);
  });
  window.addEventListener("keydown", (event) => {
    byPointer = false;
    goRound(event, root);
  }, true);
  window.addEventListener("pointerdown", () => { byPointer = true; }, true);
  new MutationObserver(checkHeld).observe(root, {
    subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "inert"],
  });
}
