// The page's single state record, shared by every part of the page.
import { loadPrefs } from "./prefs.js";

export const UiState = {
  page: "home",
  session: null,
  friends: [],
  notifications: [],
  wsConnected: false,
  // The friends' presence in `friends` is current: false from a loss of the
  // realtime connection until the lists are read again with it standing.
  presenceCurrent: true,
  // The last request found the game server not answering at all; the next
  // answer clears it.
  serverAway: false,
  // A stored session waits for the server to answer: the launcher signs in
  // by itself then.
  signInWaits: false,
  gameStatus: null,
  versions: [],
  selected: 0,
  slide: 0,
  launching: false,
  updating: false,
  running: false,
  prefs: loadPrefs(),
};

export const isSignedIn = () => UiState.session?.logged_in === true;
