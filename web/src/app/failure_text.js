// What the page tells the player of a failed command. The launcher's answer
// text stays as it is (its first part is the launcher's German, the rest is
// often the server's or the network's own English); the page puts a German
// sentence in front where it knows the case and keeps the technical text
// for the small print. Nothing here touches the document.

// The launcher's beginnings of a request that got no answer at all; the
// network's own reason follows them.
const NO_ANSWER = [
  /^Verbindung zu Nakama fehlgeschlagen: /,
  /^RPC \S+ fehlgeschlagen: /,
  /^Benachrichtigungen nicht erreichbar: /,
  /^Profilbild konnte nicht gespeichert werden: /,
  /^Loeschen fehlgeschlagen: /,
];

export const SERVER_AWAY_TEXT = "Der Spielserver ist gerade nicht erreichbar.";

// The game server's answers to an e-mail sign-in, as it words them.
const SIGN_IN_ANSWERS = [
  ["Invalid credentials.", "E-Mail-Adresse oder Passwort stimmt nicht."],
  ["User account not found.", "Zu dieser E-Mail-Adresse gibt es kein Konto. Neue Konten entstehen auf der Webseite."],
  ["User account banned.", "Dieses Konto ist gesperrt."],
  ["Invalid email address format.", "Bitte eine gültige E-Mail-Adresse eingeben."],
  ["Invalid email address, no spaces or control characters allowed.",
    "Die E-Mail-Adresse darf keine Leer- oder Steuerzeichen enthalten."],
  ["Invalid email address, must be 10-255 bytes.", "Die E-Mail-Adresse muss 10 bis 255 Zeichen lang sein."],
  ["Password must be at least 8 characters long.", "Das Passwort muss mindestens 8 Zeichen lang sein."],
  ["Email address and password is required.", "Bitte E-Mail-Adresse und Passwort eingeben."],
];

export const isServerAway = (text) => NO_ANSWER.some((start) => start.test(String(text)));

// A sign-in answer that is neither one the page knows nor the launcher's own
// German beginning is the server's bare reply to a failure on its side (a
// 500 "Internal Server Error", or just its status code).
const SIGN_IN_SERVER_FAULT = "Der Spielserver konnte die Anmeldung gerade nicht ausführen. Bitte versuche es später noch einmal.";

// { text, detail }: the line to show and the small print under it ("" for
// none). A sign-in answer the page does not know shows its German beginning,
// the cause after the first ": " going to the small print.
export function explainFailure(failure, { signIn = false } = {}) {
  const raw = String(failure);
  if (isServerAway(raw)) return { text: `${SERVER_AWAY_TEXT} Bitte versuche es gleich noch einmal.`, detail: raw };
  if (!signIn) return { text: raw, detail: "" };
  const known = SIGN_IN_ANSWERS.find(([message]) => raw.includes(message));
  if (known) return { text: known[1], detail: raw };
  const colon = raw.indexOf(": ");
  if (colon > 0) return { text: raw.slice(0, colon), detail: raw.slice(colon + 2) };
  return { text: SIGN_IN_SERVER_FAULT, detail: raw };
}
