// Small pieces of the frame that every page uses: the toast, status lines,
// the server pill and the busy state of a control whose command runs.
import { $, element, setText } from "./dom.js";
import { explainFailure, isServerAway } from "./failure_text.js";

const TOAST_MS = 3200;

let toastTimer = 0;

export function showToast(text, isError = false) {
  const toast = $("toast");
  toast.textContent = text;
  toast.classList.toggle("is-error", isError);
  toast.classList.add("is-shown");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove("is-shown"), TOAST_MS);
}

// The status lines that say the server did not answer: they go once it
// answers again (clearAwayLines).
const awayLines = new Set();

// `detail`, when given, follows the text in small print (the technical
// cause behind a German sentence).
export function setStatus(el, text, isError = false, detail = "") {
  if (!el) return;
  awayLines.delete(el);
  el.textContent = text;
  if (detail) el.append(element("small", "status-detail", detail));
  el.classList.toggle("is-error", isError);
}

// A failed command's answer in a status line: the German sentence the page
// knows for it, the launcher's own text in small print.
export function showFailure(el, failure) {
  const { text, detail } = explainFailure(failure);
  setStatus(el, text, true, detail);
  if (el && isServerAway(failure)) awayLines.add(el);
}

export function clearAwayLines() {
  for (const el of [...awayLines]) setStatus(el, "");
}

// A control whose command runs is busy, not disabled: the browser takes the
// keyboard's focus from a disabled control, so the ring would vanish and the
// next key would start from nowhere. A busy control keeps the focus, looks
// as a disabled one does (the styles read `aria-disabled` as `:disabled`),
// and a press on it does nothing until its command is done.
export function setBusy(control, busy) {
  if (busy) control.setAttribute("aria-disabled", "true");
  else control.removeAttribute("aria-disabled");
}

export const isBusy = (control) => control.getAttribute("aria-disabled") === "true";

// Runs `work` with `control` busy; a press while it runs starts nothing.
export async function whileBusy(control, work) {
  if (isBusy(control)) return;
  setBusy(control, true);
  try {
    await work();
  } finally {
    setBusy(control, false);
  }
}

export function setServerPill(kind, text) {
  const pill = $("server-pill");
  const pillClass = `presence is-${kind}`;
  if (pill.className !== pillClass) pill.className = pillClass;
  setText(pill.querySelector(".status-text"), text);
}
