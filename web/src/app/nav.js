// Navigation between the four pages and the outside links: what every page
// may call without reaching into the frame.
import { $ } from "./dom.js";
import { callCommand, errorText } from "./backend.js";
import { UiState } from "./state.js";
import { showToast } from "./ui.js";
import { updateNightTarget } from "../effects/night.js";

export function showPage(id) {
  if (id === UiState.page) return;
  UiState.page = id;
  $("app").dataset.page = id;
  for (const btn of document.querySelectorAll(".rail-btn[data-nav]")) {
    btn.classList.toggle("is-active", btn.dataset.nav === id);
  }
  for (const section of document.querySelectorAll("section.page")) {
    section.classList.toggle("is-active", section.dataset.page === id);
  }
  updateNightTarget();
  if (id === "news") $("news-dot").hidden = true;
}

// Which addresses may open is decided natively by open_external.
export function openLink(url) {
  callCommand("open_external", { url }).catch((err) => showToast(errorText(err), true));
}
