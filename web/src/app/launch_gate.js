// One launch at a time in the window: "Spielen", a friend's and an
// invitation's "Beitreten" and the join by room code all start the game (or
// hand it a join), and they share this gate. A launch pressed while another
// holds it does nothing. Once a game was asked for, the gate stays closed a
// while longer: a game just started has not yet opened the channel through
// which a second launch would reach it, so that launch would start a second
// game.
import { UiState } from "./state.js";

export const LAUNCH_HOLD_MS = 2400;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the play dock shows of the gate, handed in by the dock.
let hooks = { taken() {}, released() {} };

export function watchLaunchGate(dockHooks) {
  hooks = dockHooks;
}

// Runs `work` holding the gate, or does nothing while another launch holds
// it. `work` answers whether it asked for a game (whatever the answer was);
// then the gate stays closed LAUNCH_HOLD_MS after it.
export async function launchOnce(work) {
  if (UiState.launching) return;
  UiState.launching = true;
  hooks.taken();
  try {
    if (await work()) await sleep(LAUNCH_HOLD_MS);
  } finally {
    UiState.launching = false;
    hooks.released();
  }
}
