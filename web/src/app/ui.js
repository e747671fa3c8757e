// Small pieces of the frame that every page uses: the toast, status lines
// and the server pill.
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

export function setServerPill(kind, text) {
  const pill = $("server-pill");
  const pillClass = `presence is-${kind}`;
  if (pill.className !== pillClass) pill.className = pillClass;
  setText(pill.querySelector(".status-text"), text);
}
