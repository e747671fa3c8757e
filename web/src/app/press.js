// A press acts once, and on what the player aimed at.
//
// A control whose command runs is busy, not disabled: the browser takes the
// keyboard's focus from a disabled control, so the ring would vanish and the
// next key would start from nowhere. A busy control keeps the focus, looks as
// a disabled one does (the styles read `aria-disabled` as `:disabled`), and a
// press on it does nothing. It stays busy until its command is done and at
// least SETTLE_MS from the press, so the second half of a double press finds
// it busy however fast the answer came. The busy state belongs to what the
// control does, not to its element: a row's control is known by the row's
// key and its action (`data-item`, `data-action`), so a row drawn anew while
// its command runs is busy as well.
//
// A press also does nothing within SETTLE_MS of the page changing what the
// pressed control is to the player: the page has just moved the keyboard's
// focus onto it, or another control has come under the pointer since the
// last click at that spot. Nobody reacts to a change that fast: such a press
// is the second half of a double press, aimed at what was there before.
export const SETTLE_MS = 400;

// How far apart two clicks may land and still count as pressed at one spot.
const SAME_SPOT_PX = 4;
const CONTROLS = "button, a[href], input, select, textarea, [data-action]";

const busy = new Map(); // identity -> { since, freed }: busy since, and the promise of its end once asked for
const movedAt = new Map(); // identity -> when the page last moved the focus onto it

// What a control does: its row's key and its action, or the control itself.
function identity(control) {
  const action = control.dataset?.action;
  const item = action === undefined ? undefined : control.closest("[data-item]")?.dataset.item;
  return item === undefined ? control : `${item}\n${action}`;
}

function paint(id, on) {
  let controls = [id];
  if (typeof id === "string") {
    const [item, action] = id.split("\n");
    controls = document.querySelectorAll(`[data-item="${CSS.escape(item)}"] [data-action="${CSS.escape(action)}"]`);
  }
  for (const el of controls) {
    if (on) el.setAttribute("aria-disabled", "true");
    else el.removeAttribute("aria-disabled");
  }
}

// Ends a busy state, SETTLE_MS after it began at the earliest; answers when.
function free(id) {
  const entry = busy.get(id);
  if (!entry) return Promise.resolve();
  const end = () => {
    if (busy.get(id) !== entry) return;
    busy.delete(id);
    paint(id, false);
  };
  const left = entry.since + SETTLE_MS - performance.now();
  if (left <= 0) {
    end();
    return Promise.resolve();
  }
  entry.freed ??= new Promise((resolve) => {
    setTimeout(() => {
      end();
      resolve();
    }, left);
  });
  return entry.freed;
}

export function setBusy(control, on) {
  const id = identity(control);
  if (!on) {
    free(id);
    return;
  }
  const entry = busy.get(id);
  if (!entry || entry.freed) busy.set(id, { since: entry?.since ?? performance.now(), freed: null });
  paint(id, true);
}

export const isBusy = (control) => busy.has(identity(control));

// Runs `work` with `control` busy; a press meanwhile starts nothing.
export async function whileBusy(control, work) {
  const id = identity(control);
  if (busy.has(id)) return;
  setBusy(control, true);
  try {
    await work();
  } finally {
    await free(id);
  }
}

// `work` runs at each press of `control`, the control busy meanwhile.
export function onPress(control, work) {
  control.addEventListener("click", (event) => whileBusy(control, () => work(event)));
}

// Marks the busy controls of a row just drawn.
export function markBusyIn(row) {
  if (busy.size === 0) return;
  for (const el of row.querySelectorAll("[data-action]")) {
    if (busy.has(identity(el))) el.setAttribute("aria-disabled", "true");
  }
}

// The page moves the keyboard's focus onto `el`. Onto the same action of
// the same row drawn anew, nothing changed for the player; and once the
// player moves the focus there (Tab, an arrow, the pointer), the control is
// the player's choice again.
let focusedId = null;
let moving = false;

export function moveFocus(el, options) {
  const id = identity(el);
  if (id !== focusedId) {
    const now = performance.now();
    for (const [old, at] of movedAt) if (now - at >= SETTLE_MS) movedAt.delete(old);
    movedAt.set(id, now);
  }
  moving = true;
  try {
    el.focus(options);
  } finally {
    moving = false;
  }
}

function onFocusIn(event) {
  focusedId = event.target instanceof Element ? identity(event.target) : null;
  if (!moving) movedAt.delete(focusedId);
}

const settling = (id, now) => now - (movedAt.get(id) ?? -Infinity) < SETTLE_MS;

let lastClick = null; // { x, y, id, at } of the last click by the pointer on a control

// Every click reaches the page through this check first, whether the
// pointer, Enter, Space or a form's implicit submission made it. A click
// made by a key (detail 0) also does nothing while the focused element
// settles: Enter in a field submits through the form's button.
function checkPress(event) {
  const control = event.target instanceof Element ? event.target.closest(CONTROLS) : null;
  if (!control) return;
  const now = performance.now();
  const id = identity(control);
  let refuse = busy.has(id) || settling(id, now);
  if (event.detail === 0) {
    const focused = document.activeElement;
    if (focused instanceof Element && focused !== control && settling(identity(focused), now)) refuse = true;
  } else {
    const last = lastClick;
    lastClick = { x: event.clientX, y: event.clientY, id, at: now };
    if (last && last.id !== id && now - last.at < SETTLE_MS
      && Math.abs(last.x - event.clientX) <= SAME_SPOT_PX && Math.abs(last.y - event.clientY) <= SAME_SPOT_PX) {
      refuse = true;
    }
  }
  if (refuse) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}

export function guardPresses() {
  window.addEventListener("click", checkPress, true);
  document.addEventListener("focusin", onFocusIn);
}
