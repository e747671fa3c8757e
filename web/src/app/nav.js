// Navigation between the four pages and the outside links: what every page
// may call without reaching into the frame. The pages not shown are inert,
// so Tab never stops inside one (focus.js moves a focus left behind on one).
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
    const shown = section.dataset.page === id;
    section.classList.toggle("is-active", shown);
    section.inert = !shown;
  }
  updateNightTarget();
  if (id === "news") $("news-dot").hidden = true;
}

// Which addresses may open is decided natively by open_external.
export function openLink(url) {
  return callCommand("open_external", { url }).catch((err) => showToast(errorText(err), true));
}
