// The admin cards at the foot of the profile card: giving a player a role,
// banning and unbanning, and the server's security log. The page only shows
// them to admins; the game server decides what a caller may do.
import { $, element } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { UiState } from "../app/state.js";
import { isBusy, onPress, whileBusy } from "../app/press.js";
import { setStatus } from "../app/ui.js";
import { roleKey, roleLabels } from "./account_model.js";
import { renderSession } from "./account_view.js";
import { refreshSocial } from "./social.js";

// "[severity] KIND · UID 123". The launcher's log entries name the account by
// its user id only; that stands in for a player number it does not carry.
export function securityEventHead(entry) {
  const who = entry.uid ? `UID ${entry.uid}` : entry.user_id || "UID ?";
  return `[${entry.severity || "info"}] ${entry.kind ?? ""} · ${who}`;
}

async function setRole(event) {
  event.preventDefault();
  const button = $("admin-role-submit");
  if (isBusy(button)) return;
  const status = $("admin-role-status");
  const input = $("admin-target-uid");
  const target = input.value.trim();
  const role = $("admin-role-select").value;
  if (!target) {
    setStatus(status, "Bitte UID oder Namen angeben.", true);
    return;
  }
  await whileBusy(button, async () => {
    setStatus(status, "Aktualisiere Rolle…");
    try {
      UiState.session = await callCommand("admin_set_role", { target, role });
      setStatus(status, `Rolle von ${target} ist jetzt ${roleLabels[roleKey(role)]}.`);
      input.value = "";
      renderSession();
      await refreshSocial();
    } catch (err) {
      setStatus(status, errorText(err), true);
    }
  });
}

async function banAction(banned) {
  const status = $("admin-security-status");
  const target = $("admin-ban-target").value.trim();
  const reason = $("admin-ban-reason").value.trim();
  if (!target) {
    setStatus(status, "Bitte Spieler-ID oder User-ID angeben.", true);
    return;
  }
  try {
    await callCommand("admin_set_ban", { target, banned, reason });
    setStatus(status, banned ? `${target} wurde gesperrt.` : `${target} wurde entsperrt.`);
    await refreshSocial();
  } catch (err) {
    setStatus(status, errorText(err), true);
  }
}

async function loadSecurityLog() {
  const status = $("admin-security-status");
  setStatus(status, "Lade Security-Events…");
  try {
    const answer = await callCommand("admin_list_security_events");
    const entries = Array.isArray(answer) ? answer : [];
    const list = $("admin-events-list");
    list.replaceChildren(...entries.map((entry) => {
      const item = element("li", "admin-item");
      item.append(element("span", "admin-item-head", securityEventHead(entry)),
        element("span", "admin-item-detail", entry.detail ?? ""));
      return item;
    }));
    list.hidden = entries.length === 0;
    setStatus(status, `${entries.length} Security-Events geladen.`);
  } catch (err) {
    setStatus(status, errorText(err), true);
  }
}

export function wireAdmin() {
  $("admin-role-form").addEventListener("submit", setRole);
  onPress($("admin-ban-btn"), () => banAction(true));
  onPress($("admin-unban-btn"), () => banAction(false));
  onPress($("admin-events-btn"), loadSecurityLog);
}
